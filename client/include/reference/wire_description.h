// Describes a wire class's field list as lines of text: each field's member name, its kind and
// capacity, in wire order. Read from the same declaration the codec runs on, so the reference a
// host developer reads cannot drift from the bytes. The kinds arrive as template arguments (they
// are structural values), which lets the compiler name each member pointer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "serial/type_name.h"
#include "serial/wire.h"

namespace reference {

// The nesting is flattened in reading order: a line's children follow it directly at a greater
// depth, so the order of the vector matters as much as the depth. A line that only states a
// condition has an empty name.
struct FieldLine {
    int depth = 0;     // 0 for a field of the class itself, 1 for one inside a group, ...
    std::string name;  // the member, or what stands in for it ("(zero)")
    std::string kind;  // "u32", "text(32)", "record CZTSessionInfo", "list of ..."
};

namespace detail {

// The text comes from a string literal with static storage, so the views MemberName cuts from it
// stay valid. M must be a template argument, because only those are spelled out in the signature.
template <auto M>
constexpr std::string_view MemberSignature() {
    return __PRETTY_FUNCTION__;  // "... [M = &Class::member]" (clang) or "... [with auto M = &Class::member]" (gcc)
}

// The member a member-pointer constant names, without its class. (Callers copy a kind's member
// into a constexpr local first: gcc takes no member of a template argument object as an argument.)
template <auto M>
std::string MemberName() {
    const std::string_view signature = MemberSignature<M>();
    // Both spellings contain "M = ", and the + 4 skips it. From "[M = &Room::title]" this leaves
    // "&Room::title]", the cut at the bracket "&Room::title", and the cut after the last scope
    // "title".
    const size_t start = signature.find("M = ");
    if (start == std::string_view::npos) return "?";
    std::string_view named = signature.substr(start + 4);
    // gcc can list further names after a semicolon, so the first of the two characters ends the
    // argument. With neither present, find_first_of gives npos and substr keeps the rest.
    named = named.substr(0, named.find_first_of(";]"));
    const size_t scope = named.rfind("::");
    if (scope != std::string_view::npos) named = named.substr(scope + 2);
    while (!named.empty() && (named.back() == ')' || named.back() == ' ')) named.remove_suffix(1);
    return std::string(named);
}

// Each UTF-16 unit is narrowed to one char, so only ASCII class names come through unchanged. The
// loop relies on the terminating zero unit.
template <class T>
std::string NameOf() {
    const char16_t* wide = TypeName<T>();
    std::string out;
    for (; *wide; ++wide) out += char(*wide);
    return out;
}

// Width is taken from sizeof, so uint16_t gives "u16". Types other than int64_t get the "u"
// prefix, signed ones included.
template <class T>
std::string IntName() {
    if constexpr (std::is_same_v<T, int64_t>) return "i64 (a 32-bit value sign-extended to 8 bytes)";
    else return "u" + std::to_string(8 * sizeof(T));
}

// Left undefined on purpose of the dispatch: a kind with no specialization stops the build in
// Describe instead of dropping out of the text.
template <class K>
struct KindOf;  // the description of kind K, by partial specialization below

// Declared ahead of its definition because the helpers below call it for the kinds they contain,
// and it reaches them again through KindOf.
template <auto K>
void Describe(std::vector<FieldLine>& out, int depth);

// K can be a field kind or the test of a Choice; it only needs a `member` that holds a member
// pointer.
template <auto K>
std::string NameOfMember() {
    constexpr auto member = K.member;
    return MemberName<member>();
}

// The element is fetched into a constexpr local so that it can itself be a template argument of
// Describe.
template <auto List, size_t I>
void DescribeAt(std::vector<FieldLine>& out, int depth) {
    constexpr auto kind = wire::Get<I>(List.kinds);
    Describe<kind>(out, depth);
}

// The comma fold runs left to right, which keeps the lines in wire order. For an empty list it
// expands to nothing and leaves both parameters unused, hence the attributes.
template <auto List, size_t... I>
void DescribeEach([[maybe_unused]] std::vector<FieldLine>& out, [[maybe_unused]] int depth, std::index_sequence<I...>) {
    (DescribeAt<List, I>(out, depth), ...);
}

// Writes a heading such as "bit 4:" (the value in decimal) and puts the gate's field one level
// below it.
template <auto Gates, size_t I>
void DescribeGate(std::vector<FieldLine>& out, int depth, const char* opens) {
    constexpr auto gate = wire::Get<I>(Gates);
    constexpr auto field = gate.field;
    out.push_back({depth, "", std::string(opens) + " " + std::to_string(gate.value) + ":"});
    Describe<field>(out, depth + 1);
}

template <auto Gates, size_t... I>
void DescribeGates(std::vector<FieldLine>& out, int depth, const char* opens, std::index_sequence<I...>) {
    (DescribeGate<Gates, I>(out, depth, opens), ...);
}

// std::to_string takes no scoped enum, so enums are converted to uint64_t first.
template <class T>
std::string ValueName(T value) {
    if constexpr (std::is_enum_v<T>) return std::to_string(uint64_t(value));
    else return std::to_string(value);
}

// A record is only named, on a single line. Another class has no section of its own on the wire,
// so its fields are opened one level deeper.
template <class T, auto K>
void DescribeHeld(std::vector<FieldLine>& out, int depth, std::string name) {
    if constexpr (wire::RecordClass<T>) {
        out.push_back({depth, std::move(name), "record " + NameOf<T>()});
    } else {
        out.push_back({depth, std::move(name), "inline " + NameOf<T>() + ":"});
        Describe<wire::Kinds<T>()>(out, depth + 1);
    }
}

// The type of K selects the specialization, while K itself travels on as a value so that Put can
// read its member pointers and limits.
template <auto K>
void Describe(std::vector<FieldLine>& out, int depth) {
    using Kind = std::remove_cvref_t<decltype(K)>;
    KindOf<Kind>::template Put<K>(out, depth);
}

// The width shown is that of Travel, not Held, so the two may differ without misleading a reader
// of the bytes.
template <class S, class Held, class Travel>
struct KindOf<wire::Int<S, Held, Travel>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, NameOfMember<K>(), IntName<Travel>()});
    }
};

template <class S, uint32_t N>
struct KindOf<wire::Text<S, N>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, NameOfMember<K>(), "text(" + std::to_string(N) + ")"});
    }
};

template <class S>
struct KindOf<wire::WideText<S>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, NameOfMember<K>(), "text"});
    }
};

// Two members make up this field, and both are named: the line stands under the data member and
// mentions the one holding the length.
template <class S, class Byte, size_t N, class Length>
struct KindOf<wire::Blob<S, wire::ArrayBytes<S, Byte, N, Length>, N>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        constexpr auto data = K.storage.data;
        constexpr auto length = K.storage.length;
        out.push_back({depth, MemberName<data>(), "blob(" + std::to_string(N) + "), its length in " + MemberName<length>()});
    }
};

template <class S, class Byte, size_t N>
struct KindOf<wire::Blob<S, wire::VectorBytes<S, Byte, N>, N>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        constexpr auto bytes = K.storage.bytes;
        out.push_back({depth, MemberName<bytes>(), "blob(" + std::to_string(N) + ")"});
    }
};

// No member stands behind these bytes, so K goes unnamed and a placeholder is printed. Two
// uint32_t give "2 x u32, written 0, read past".
template <class Travel, uint32_t Count>
struct KindOf<wire::Zeros<Travel, Count>> {
    template <auto>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, "(zero)", std::to_string(Count) + " x " + IntName<Travel>() + ", written 0, read past"});
    }
};

template <>
struct KindOf<wire::EmptyText> {
    template <auto>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, "(empty)", "text, written empty, read past"});
    }
};

template <class S, class E, size_t N>
struct KindOf<wire::IntArray<S, E, N>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, NameOfMember<K>(), std::to_string(N) + " x " + IntName<E>()});
    }
};

// The depth is passed on unchanged, so a list adds no level: its fields stand beside their
// neighbours, and those of the outermost list at 0.
template <class... Fs>
struct KindOf<wire::FieldList<Fs...>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        DescribeEach<K>(out, depth, std::index_sequence_for<Fs...>{});
    }
};

template <class S, class T>
struct KindOf<wire::Nested<S, T>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        DescribeHeld<T, K>(out, depth, NameOfMember<K>());
    }
};

// Gives the same line as Nested; the text does not show the difference between the two kinds.
template <class S, class T>
struct KindOf<wire::SkipRefused<S, T>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        DescribeHeld<T, K>(out, depth, NameOfMember<K>());
    }
};

template <class S, class T, class Form, bool kAppend, bool kFresh, class Count, uint32_t kMax>
struct KindOf<wire::List<S, T, Form, kAppend, kFresh, Count, kMax>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        using L = wire::List<S, T, Form, kAppend, kFresh, Count, kMax>;
        std::string kind = "list: " + IntName<Count>() + " count";
        // UINT32_MAX stands for no limit, and then no maximum is printed.
        if (L::kMost != UINT32_MAX) kind += " (at most " + std::to_string(L::kMost) + ")";
        // With OwnForm the element class decides: records are named, other classes have their
        // fields opened below. Any other form is carried by the field itself and is described from
        // K.elements.
        if constexpr (std::is_same_v<Form, wire::OwnForm>) {
            kind += wire::RecordClass<T> ? ", then records " : ", then inline ";
            out.push_back({depth, NameOfMember<K>(), kind + NameOf<T>()});
            if constexpr (!wire::RecordClass<T>) Describe<wire::Kinds<T>()>(out, depth + 1);
        } else {
            out.push_back({depth, NameOfMember<K>(), kind + ", then each " + NameOf<T>() + " as:"});
            constexpr auto form = K.elements.form;
            Describe<form>(out, depth + 1);
        }
    }
};

template <class S, class T, class List>
struct KindOf<wire::Within<S, T, List>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        out.push_back({depth, NameOfMember<K>(), "the parts of " + NameOf<T>() + ":"});
        constexpr auto list = K.list;
        Describe<list>(out, depth + 1);
    }
};

// Three levels result: the selector at depth, each gate's heading at depth + 1, and the gated
// field at depth + 2. Any Match other than MaskMatch is worded as a kind.
template <class S, class M, class Match, class... Gates>
struct KindOf<wire::Gated<S, M, Match, Gates...>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        constexpr bool kMask = std::is_same_v<Match, wire::MaskMatch>;
        constexpr auto selector = K.selector;
        out.push_back({depth, MemberName<selector>(),
                       kMask ? "u32 mask, then the fields of the bits it sets:" : "u32 kind, then the field of that kind:"});
        constexpr auto gates = K.gates;
        DescribeGates<gates>(out, depth + 1, kMask ? "bit" : "kind", std::index_sequence_for<Gates...>{});
    }
};

template <class Test, class Then, class Else>
struct KindOf<wire::Choice<Test, Then, Else>> {
    template <auto K>
    static void Put(std::vector<FieldLine>& out, int depth) {
        constexpr auto then = K.then;
        constexpr auto test = K.test;
        // The order of the tests matters. A test with a value also has a member, so it must be
        // caught before the member-only case, which would word it as "is not 0".
        if constexpr (std::is_same_v<Test, wire::VersionIs>) {
            out.push_back({depth, "", "only in version " + std::to_string(K.test.version) + " of the record:"});
        } else if constexpr (requires { K.test.value; }) {
            out.push_back({depth, "", "only while " + NameOfMember<test>() + " is " + ValueName(K.test.value) + ":"});
        } else if constexpr (requires { K.test.member; }) {
            out.push_back({depth, "", "only while " + NameOfMember<test>() + " is not 0:"});
        } else {
            // A new test type ends up here and fails the build until it is given a wording.
            static_assert(std::is_same_v<Test, wire::IsRequest>, "a choice this reference does not know");
            // Only this case has two sides to show, so it describes both and returns before the
            // shared line below would repeat the first.
            out.push_back({depth, "", "in a request:"});
            constexpr auto otherwise = K.otherwise;
            Describe<then>(out, depth + 1);
            out.push_back({depth, "", "in a reply:"});
            Describe<otherwise>(out, depth + 1);
            return;
        }
        Describe<then>(out, depth + 1);
    }
};

}  // namespace detail

// The lines of a field list (a `fields`, `request` or `reply` constant of a wire class).
template <auto List>
std::vector<FieldLine> DescribeFields() {
    // A list without fields gives an empty vector, which the caller has to word itself.
    std::vector<FieldLine> out;
    detail::Describe<List>(out, 0);
    return out;
}

template <class T>
std::string ClassName() {
    return detail::NameOf<T>();
}

}  // namespace reference
