// A rectangle of pixels: left, top, width, height.
#pragma once

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const WindowRect&) const = default;
};
