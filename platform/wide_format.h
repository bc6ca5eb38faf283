// UTF-16 text from the Windows wide-printf formats the system's texts are written in, and from
// message texts with numbered inserts.
//
// FormatWide(u"%s: %08x", name, code) follows the wide printf of the Windows C runtime:
//   %[flags][width][.precision][length]conversion
//   flags - + space # 0; width and precision as digits or * (taken from the next argument);
//   length h hh l (32-bit, as long is there) ll I64 I32 I z j t (I, z, j, t: 64-bit) w;
//   conversions d i u o x X c s (and C S, taken as c and s) and %%.
// %s takes a wide text, %c a UTF-16 unit. An integer is read at the directive's width from the
// argument's value: %d of 0xFFFFFFFFu is -1, %I64u of -1 is 18446744073709551615.
//
// FormatInserts(u"%1!s! has %2!d! new", ...) follows message texts: %1 .. %99 with an optional
// !printf form! (default !s!; a * takes the inserts that follow), %n a line break (CR LF), %0 the
// end of the text, and %% %! %. %space for the character itself.
//
// Arguments are typed (FormatArg); a directive whose argument is missing or of the wrong kind (a
// number for %s, a text for %d) produces nothing, and a width or precision is held to kMaxWidth,
// so no format can read outside its arguments or grow without bound. A null text prints "(null)".
// A directive that is not one of the above is copied as written.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plat {

inline constexpr int kMaxWidth = 1 << 16;

class FormatArg {
public:
    enum class Kind : uint8_t { kNone, kSigned, kUnsigned, kUnit, kText };

    constexpr FormatArg() = default;

    // Every integer type but bool and the character types, which say what they are.
    template <typename T>
        requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>) &&
                 (!std::same_as<T, char8_t>) && (!std::same_as<T, char16_t>) && (!std::same_as<T, char32_t>) &&
                 (!std::same_as<T, wchar_t>)
    constexpr FormatArg(T value)  // NOLINT: implicit by design, as a printf argument
        : kind_(std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned),
          bits_(static_cast<uint64_t>(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value))) {}
    constexpr FormatArg(char16_t unit) : kind_(Kind::kUnit), bits_(unit) {}
    constexpr FormatArg(const char16_t* text)
        : kind_(Kind::kText), text_(text != nullptr ? std::u16string_view(text) : std::u16string_view()),
          null_(text == nullptr) {}
    constexpr FormatArg(std::u16string_view text) : kind_(Kind::kText), text_(text) {}
    FormatArg(const std::u16string& text) : kind_(Kind::kText), text_(text) {}

    constexpr Kind kind() const { return kind_; }
    // The value as 64 bits: sign-extended for signed arguments.
    constexpr uint64_t bits() const { return bits_; }
    constexpr std::u16string_view text() const { return text_; }
    constexpr bool isNullText() const { return null_; }

private:
    Kind kind_ = Kind::kNone;
    uint64_t bits_ = 0;
    std::u16string_view text_;
    bool null_ = false;
};

std::u16string FormatWideArgs(std::u16string_view format, std::span<const FormatArg> args);
std::u16string FormatInsertsArgs(std::u16string_view format, std::span<const FormatArg> args);

// Texts passed as arguments must outlive the call (temporaries in the call expression do).
template <typename... Args>
std::u16string FormatWide(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatWideArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

template <typename... Args>
std::u16string FormatInserts(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatInsertsArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace plat
