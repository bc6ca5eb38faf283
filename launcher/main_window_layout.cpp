/*
 * Cuts a window around an inner rectangle: kBrowserRect in 727 x 486 leaves bands 44 high above,
 * 10 and 7 wide beside, 42 high below.
 */
#include "launcher/main_window_layout.h"

std::array<WindowRect, 4> BandsAround(const WindowRect& inner, int width, int height) {
    return {{
        {0, 0, width, inner.y},
        {0, inner.y, inner.x, inner.height},
        {inner.right(), inner.y, width - inner.right(), inner.height},
        {0, inner.bottom(), width, height - inner.bottom()},
    }};
}
