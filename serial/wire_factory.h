// Factories over one list of wire classes: WireFactory<Base, Code, WireList<T...>> maps each class's
// code (T::kCode, of type Code) to a new default-constructed T, and to T itself for typed code
// (Visit). The table is sorted and checked for repeated codes at compile time, so the list is the
// only place a class is registered.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "serial/type_name.h"

template <class... Ts>
struct WireList {};

namespace wire_detail {

template <class... Lists>
struct JoinLists;
template <>
struct JoinLists<> {
    using type = WireList<>;
};
template <class... Ts>
struct JoinLists<WireList<Ts...>> {
    using type = WireList<Ts...>;
};
template <class... As, class... Bs, class... Rest>
struct JoinLists<WireList<As...>, WireList<Bs...>, Rest...> : JoinLists<WireList<As..., Bs...>, Rest...> {};

}  // namespace wire_detail

// One list of the classes of several, in order (a factory over areas that each keep their own list).
template <class... Lists>
using WireListJoin = typename wire_detail::JoinLists<Lists...>::type;

namespace wire_detail {

template <class T, class F>
void VisitClass(F& f) {
    f.template operator()<T>();
}
// In list order, so that a position picks its class.
template <class F, class... Ts>
inline constexpr std::array<void (*)(F&), sizeof...(Ts)> kVisitors = {&VisitClass<Ts, F>...};

}  // namespace wire_detail

// Calls f.template operator()<T>() for the class T at `index` of the list, by one jump; false,
// without calling f, past the list's end.
template <class... Ts, class F>
bool VisitWireClassAt(WireList<Ts...>, size_t index, F&& f) {
    if (index >= sizeof...(Ts)) return false;
    wire_detail::kVisitors<std::remove_reference_t<F>, Ts...>[index](f);
    return true;
}

template <class Base, class Code, class List>
class WireFactory;

template <class Base, class Code, class... Ts>
class WireFactory<Base, Code, WireList<Ts...>> {
    static_assert((std::is_same_v<std::remove_cv_t<decltype(Ts::kCode)>, Code> && ...),
                  "every class of the list carries a code of the factory's type");
    static_assert((std::is_base_of_v<Base, Ts> && ...));

public:
    using BaseType = Base;
    using CodeType = Code;
    using Classes = WireList<Ts...>;

    struct Entry {
        Code code;
        const char16_t* name;
        size_t index;  // the class's position in the list
    };

    // A new object of the class registered for the code; null for a code without one (or no memory).
    // Constructing the classes makes their whole codec, so this is the one member that does: code
    // that only visits or dispatches compiles none of it.
    static std::unique_ptr<Base> Create(Code code) {
        Base* made = nullptr;
        Visit(code, [&]<class T>() { made = new (std::nothrow) T(); });
        return std::unique_ptr<Base>(made);
    }

    // Calls f.template operator()<T>() for the class T registered for the code: a binary search of
    // the table, then one jump. False, without calling f, for a code without a class.
    template <class F>
    static bool Visit(Code code, F&& f) {
        const Entry* entry = Find(code);
        return entry && VisitWireClassAt(Classes(), entry->index, f);
    }

    static constexpr const std::array<Entry, sizeof...(Ts)>& Table() { return kTable; }

    // Calls f.template operator()<T>() for every class of the list.
    template <class F>
    static void ForEachClass(F&& f) {
        (f.template operator()<Ts>(), ...);
    }

private:
    static const Entry* Find(Code code) {
        const auto at = std::lower_bound(kTable.begin(), kTable.end(), code,
                                         [](const Entry& e, Code c) { return e.code < c; });
        return at == kTable.end() || at->code != code ? nullptr : &*at;
    }

    static constexpr std::array<Entry, sizeof...(Ts)> Sorted() {
        std::array<Entry, sizeof...(Ts)> table = []<size_t... I>(std::index_sequence<I...>) {
            return std::array<Entry, sizeof...(Ts)>{Entry{Ts::kCode, TypeName<Ts>(), I}...};
        }(std::index_sequence_for<Ts...>());
        std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
        return table;
    }
    static constexpr bool Unique(const std::array<Entry, sizeof...(Ts)>& table) {
        for (size_t i = 1; i < table.size(); ++i) {
            if (table[i - 1].code == table[i].code) return false;
        }
        return true;
    }

    static constexpr std::array<Entry, sizeof...(Ts)> kTable = Sorted();
    static_assert(Unique(kTable), "two classes of the list share a code");
};
