// TypeName<T>(): the unqualified name of a class of the global namespace as a UTF-16 literal, taken
// from the compiler, so that a wire class's name is written once: in its declaration.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace wire_detail {

template <class T>
constexpr std::string_view FunctionSignature() {
    return __PRETTY_FUNCTION__;  // "... [T = Name]" (clang) or "... [with T = Name; ...]" (gcc)
}

template <class T>
constexpr std::string_view RawTypeName() {
    constexpr std::string_view signature = FunctionSignature<T>();
    constexpr size_t start = signature.find("T = ") + 4;
    constexpr size_t end = signature.find_first_of(";]", start);
    return signature.substr(start, end - start);
}

template <class T>
struct TypeNameText {
    static constexpr std::string_view raw = RawTypeName<T>();
    static constexpr std::array<char16_t, raw.size() + 1> value = [] {
        std::array<char16_t, raw.size() + 1> text{};
        for (size_t i = 0; i < raw.size(); ++i) text[i] = char16_t(raw[i]);
        return text;
    }();
};

}  // namespace wire_detail

template <class T>
constexpr const char16_t* TypeName() {
    return wire_detail::TypeNameText<T>::value.data();
}
