/*
 * Holds a short text XORed with a random mask, gives it back on demand and overwrites its memory
 * afterwards.
 */
#include "service/net/login_secret.h"

#include <random>

namespace {

// Stores through a volatile pointer are not dropped as dead before the memory goes away.
void WipeUnits(char16_t* units, std::size_t count) {
    volatile char16_t* p = units;
    for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace

LoginSecret::LoginSecret() {
    std::random_device device;
    // Setting the lowest bit keeps the mask from being 0.
    mask_ = char16_t(device() | 1);
}

void LoginSecret::Store(std::u16string_view text) {
    // Clears what a longer earlier text would leave behind the new one.
    Wipe();
    length_ = std::min(text.size(), kMaxUnits);
    // The mask moves with the position: 0x0101 is followed by 0x0102.
    for (std::size_t i = 0; i < length_; ++i) masked_[i] = char16_t(text[i] ^ char16_t(mask_ + i));
}

std::u16string LoginSecret::Reveal() const {
    std::u16string clear(length_, u'\0');
    for (std::size_t i = 0; i < length_; ++i) clear[i] = char16_t(masked_[i] ^ char16_t(mask_ + i));
    return clear;
}

void LoginSecret::Wipe() {
    WipeUnits(masked_.data(), masked_.size());
    length_ = 0;
}

void WipeText(std::u16string& text) {
    // Must precede clear, after which size() is 0.
    WipeUnits(text.data(), text.size());
    text.clear();
}
