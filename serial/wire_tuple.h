// A plain tuple for the field kinds of a wire class: indexed leaves and nothing else. The codec builds
// one for every class in every translation unit that uses the class, and std::tuple's constrained
// constructors and traits cost several times the leaves themselves to instantiate.
#pragma once

#include <cstddef>
#include <utility>

namespace wire {

template <size_t I, class T>
struct TupleLeaf {
    T value;
};

template <class Indices, class... Ts>
struct TupleOf;

template <size_t... Is, class... Ts>
struct TupleOf<std::index_sequence<Is...>, Ts...> : TupleLeaf<Is, Ts>... {
    constexpr TupleOf(Ts... values) : TupleLeaf<Is, Ts>{values}... {}

    // f(element...), in order.
    template <class F>
    constexpr decltype(auto) Apply(F&& f) const {
        return std::forward<F>(f)(static_cast<const TupleLeaf<Is, Ts>&>(*this).value...);
    }
};

template <class... Ts>
using Tuple = TupleOf<std::index_sequence_for<Ts...>, Ts...>;

// As std::apply.
template <class F, class Tup>
constexpr decltype(auto) Apply(F&& f, const Tup& tuple) {
    return tuple.Apply(std::forward<F>(f));
}

template <size_t I, class T>
constexpr const T& Get(const TupleLeaf<I, T>& leaf) {
    return leaf.value;
}

// The type of element I.
template <size_t I, class T>
T ElementOf(const TupleLeaf<I, T>&);
template <size_t I, class Tup>
using TupleElement = decltype(ElementOf<I>(std::declval<const Tup&>()));

}  // namespace wire
