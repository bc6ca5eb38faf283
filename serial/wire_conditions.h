// Fields that travel only while a member the object already holds (read before them on the wire)
// passes a test of its value:
//
//     wire::when(&S::kind, wire::is(1, 9), &S::nickname)             kinds 1 and 9 carry the nickname
//     wire::when(&S::version, wire::at_least(5), &S::number)          an optional tail from version 5
//     wire::when(&S::version, wire::is(3) || wire::at_least(5), &S::message)
//     wire::either(&S::kind, wire::is(10), wire::fields(&S::text), wire::fields(&S::a, &S::data))
//
// The test is taken once, before the first field of the group, so a group may read the member it
// tests (a version word on the wire) and the fields after the group go by the value read. Random
// filling steers the member to a passing value half the time, so that round-trip tests cover the
// fields behind rare values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "serial/wire.h"

namespace wire {

template <class P>
concept ValueTest = requires { typename P::IsValueTest; };

// The value equals one of the listed ones.
template <size_t N>
struct OneOf {
    using IsValueTest = void;
    std::array<uint64_t, N> values;

    constexpr bool Passes(uint64_t v) const { return std::find(values.begin(), values.end(), v) != values.end(); }
    template <class G>
    uint64_t Pick(G& random) const { return values[random() % N]; }
};

// The value lies in [low, high].
struct InRange {
    using IsValueTest = void;
    uint64_t low, high;

    constexpr bool Passes(uint64_t v) const { return low <= v && v <= high; }
    template <class G>
    uint64_t Pick(G& random) const { return low + random() % (std::min<uint64_t>(high - low, 7) + 1); }
};

template <class A, class B>
struct EitherTest {
    using IsValueTest = void;
    A a;
    B b;

    constexpr bool Passes(uint64_t v) const { return a.Passes(v) || b.Passes(v); }
    template <class G>
    uint64_t Pick(G& random) const { return random() & 1 ? a.Pick(random) : b.Pick(random); }
};

template <class... V>
constexpr auto is(V... values) {
    static_assert(sizeof...(V) > 0);
    return OneOf<sizeof...(V)>{{uint64_t(values)...}};
}
constexpr InRange at_least(uint64_t low) { return {low, UINT64_MAX}; }
constexpr InRange between(uint64_t low, uint64_t high) { return {low, high}; }

template <ValueTest A, ValueTest B>
constexpr EitherTest<A, B> operator||(A a, B b) {
    return {a, b};
}

// The test of a Choice: the member's value passes.
template <class S, class M, class P>
struct MemberPasses {
    M S::*member;
    P test;

    bool operator()(const S& o) const { return test.Passes(uint64_t(o.*member)); }
    template <class G>
    void Steer(S& o, G& random) const {
        if (random() & 1) o.*member = M(test.Pick(random));
    }
};

// A Choice whose random filling may first steer its test's member.
template <class Test, class Then, class Else>
struct SteeredChoice : Choice<Test, Then, Else> {
    template <class O, class G>
    void Fill(O& o, G& random) const {
        this->test.Steer(o, random);
        Choice<Test, Then, Else>::Fill(o, random);
    }
};

template <class S, class M, ValueTest P, class... Fs>
constexpr auto when(M S::*member, P test, Fs... fs) {
    using Group = decltype(fields(fs...));
    return SteeredChoice<MemberPasses<S, M, P>, Group, FieldList<>>{{{member, test}, fields(fs...), {}}};
}

// `then` (a field list) while the member passes, `otherwise` (another) while it does not.
template <class S, class M, ValueTest P, class Then, class Else>
constexpr auto either(M S::*member, P test, Then then, Else otherwise) {
    return SteeredChoice<MemberPasses<S, M, P>, decltype(AsKind(then)), decltype(AsKind(otherwise))>{
        {{member, test}, AsKind(then), AsKind(otherwise)}};
}

}  // namespace wire
