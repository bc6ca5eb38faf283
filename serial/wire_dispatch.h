// Typed dispatch to a side: the code that runs some classes of a factory's list (a client library,
// a service, an event router). A side is a class with one `void On(T&)` member per class T it runs
// and, when it leaves classes of the list to others, `using NotServed = WireList<...>` naming them:
//
//     struct ServiceCalls {
//         using NotServed = WireList<CZTRegisterCallbackFunc>;  // answered inside the client library
//         void On(CZTLoginAuthFunc& call);
//         ...
//     };
//     DispatchCall(service, *decoded.call);   // DispatchToSide<CallFactory> (calls/call_factory.h)
//
// Dispatching to a side checks it against the whole list at compile time: a class with neither an
// On overload of exactly that type nor a NotServed entry, one with both, and a NotServed entry that
// is not a class of the list each break the build, naming the class. Handlers receive the concrete
// type; the one cast is here, after a check that the object is of its code's class.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "serial/wire_factory.h"

template <class T, class List>
inline constexpr bool kInWireList = false;
template <class T, class... Ts>
inline constexpr bool kInWireList<T, WireList<Ts...>> = (std::is_same_v<T, Ts> || ...);

enum class DispatchFate {
    kHandled,
    kNotServed,        // the side names the class in NotServed
    kUnknownCode,      // no class of the list has the object's code
    kMismatchedClass,  // the object is not of the class its code names: not handed on
};

namespace wire_dispatch {

template <class Side>
struct NotServedOf {
    using type = WireList<>;
};
template <class Side>
    requires requires { typename Side::NotServed; }
struct NotServedOf<Side> {
    using type = typename Side::NotServed;
};

// An overload of exactly On(T&), not one that takes T through a base or a conversion.
template <class Side, class T>
concept HandlesExactly = requires { static_cast<void (Side::*)(T&)>(&Side::On); } ||
                         requires { static_cast<void (Side::*)(T&) const>(&Side::On); };

template <class Side, class T>
inline constexpr bool kNotServed = kInWireList<T, typename NotServedOf<Side>::type>;

template <class Side, class T>
inline constexpr bool kAnswered = HandlesExactly<Side, T> || kNotServed<Side, T>;
template <class Side, class T>
inline constexpr bool kAnsweredTwice = HandlesExactly<Side, T> && kNotServed<Side, T>;

// One check each, so that the compiler's note on a failure names the fault, the side and the class.
template <class Side, class T>
struct HandledOrNotServed {
    static_assert(kAnswered<Side, T>,
                  "the side has no On overload for this class of the list and does not name it in NotServed");
};

template <class Side, class T>
struct NotBothHandledAndNotServed {
    static_assert(!kAnsweredTwice<Side, T>,
                  "the side has an On overload for this class and also names it in NotServed");
};

template <class List, class T>
struct NotServedClassOfTheList {
    static_assert(kInWireList<T, List>, "a NotServed entry of the side is not a class of the list");
};

// A check as a base of its own, so that a class named twice in NotServed is no repeated base.
template <size_t I, class Check>
struct CheckAt : Check {};

template <class Side, class List, class NotServed, class ListIndexes, class NotServedIndexes>
struct ChecksOf;
template <class Side, class... Ts, class... Us, size_t... I, size_t... J>
struct ChecksOf<Side, WireList<Ts...>, WireList<Us...>, std::index_sequence<I...>, std::index_sequence<J...>>
    : CheckAt<I, HandledOrNotServed<Side, Ts>>...,
      CheckAt<I, NotBothHandledAndNotServed<Side, Ts>>...,
      CheckAt<J, NotServedClassOfTheList<WireList<Ts...>, Us>>... {
    // The same verdict without errors, so that a failed side stops at its messages.
    static constexpr bool kPassed = ((kAnswered<Side, Ts> && !kAnsweredTwice<Side, Ts>) && ...) &&
                                    (kInWireList<Us, WireList<Ts...>> && ...);
};

// Completing the checks runs every static_assert: each fault is its own error, all in one build.
template <class Side, class List, class NotServed>
struct Checks;
template <class Side, class... Ts, class... Us>
struct Checks<Side, WireList<Ts...>, WireList<Us...>>
    : ChecksOf<Side, WireList<Ts...>, WireList<Us...>, std::index_sequence_for<Ts...>,
               std::index_sequence_for<Us...>> {};

}  // namespace wire_dispatch

// Hands the object to the side's On overload for its class, chosen by the object's code.
template <class Factory, class Side>
DispatchFate DispatchToSide(Side& side, typename Factory::BaseType& object) {
    using Checks = wire_dispatch::Checks<Side, typename Factory::Classes,
                                         typename wire_dispatch::NotServedOf<Side>::type>;
    DispatchFate fate = DispatchFate::kUnknownCode;
    if constexpr (Checks::kPassed) {
        Factory::Visit(typename Factory::CodeType(object.code), [&]<class T>() {
            if constexpr (wire_dispatch::kNotServed<Side, T>) {
                fate = DispatchFate::kNotServed;
            } else if (typeid(object) != typeid(T)) {
                fate = DispatchFate::kMismatchedClass;
            } else {
                side.On(static_cast<T&>(object));
                fate = DispatchFate::kHandled;
            }
        });
    }
    return fate;
}
