// The password of a passport login between the call and the server's reply: kept masked, never in the
// clear longer than one copy into the login packet, and wiped once the reply (or the attempt's end)
// is in.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class LoginSecret {
public:
    static constexpr std::size_t kMaxUnits = 128;

    LoginSecret();
    ~LoginSecret() { Wipe(); }
    LoginSecret(const LoginSecret&) = delete;
    LoginSecret& operator=(const LoginSecret&) = delete;

    // Keeps the first kMaxUnits units of `text`, masked.
    void Store(std::u16string_view text);
    // The text in the clear, for the one copy the login packet needs.
    std::u16string Reveal() const;
    void Wipe();
    bool Empty() const { return length_ == 0; }

private:
    std::array<char16_t, kMaxUnits> masked_{};
    std::size_t length_ = 0;
    char16_t mask_ = 0;
};

// Overwrites the units of `text` so the compiler keeps the stores, then empties it.
void WipeText(std::u16string& text);
