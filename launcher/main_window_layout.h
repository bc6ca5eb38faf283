// Where everything of the main window lies, in pixels of its 727 x 486 picture, and the pictures
// each part shows (bitmap resources with the key colour magenta, PNG resources with alpha).
#pragma once

#include <array>

#include "launcher/rect.h"

inline constexpr int kMainBackgroundId = 180;     // bitmap, 727 x 486, 24 bits
inline constexpr int kLanguagePictureId = 185;    // PNG, 130 x 28
inline constexpr int kMainIconId = 136;
inline constexpr WindowRect kBrowserRect{10, 44, 710, 400};
inline constexpr WindowRect kLanguagePictureRect{288, 451, 130, 28};
inline constexpr WindowRect kLanguageBoxRect{419, 454, 117, 17};
inline constexpr std::array<int, 5> kLanguageBoxPictureIds = {129, 199, 202, 201, 200};

enum class MainButton { Quit, Start, Home, SignUp };
inline constexpr std::size_t kMainButtonCount = 4;

struct MainButtonLayout {
    MainButton button;
    int x, y;
    int normalId, overId, pressedId;  // none has a disabled picture
};
inline constexpr std::array<MainButtonLayout, kMainButtonCount> kMainButtons = {{
    {MainButton::Quit, 655, 0, 184, 183, 183},
    {MainButton::Start, 544, 445, 181, 191, 190},
    {MainButton::Home, 8, 456, 182, 188, 186},
    {MainButton::SignUp, 108, 456, 189, 187, 185},
}};

// The parts of a window of `width` x `height` that lie around `inner`: the band above it across the
// full width, the bands left and right of it, and the band below it. Painting them never paints over
// `inner`.
std::array<WindowRect, 4> BandsAround(const WindowRect& inner, int width, int height);
