// The shape of a window cut from its background bitmap: every pixel whose colour differs from a key
// colour belongs to the window, so the key-coloured corners are neither drawn nor hit by the mouse.
// The region is kept as rectangles: each row's runs of window pixels, and rows whose runs equal the
// row above joined into one taller rectangle. Its union is exactly the set of non-key pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/bitmap.h"
#include "launcher/rect.h"

struct WindowRegion {
    std::vector<WindowRect> rects;  // disjoint, top to bottom, left to right

    bool Contains(int x, int y) const;
};

class CRegionCreator {
public:
    virtual ~CRegionCreator() = default;
    // The region of `bitmap`'s non-key pixels: 24 and 32 bits compare the stored colour with
    // `keyColour`, 16 bits the stored word with `key16`. Nothing for a null bitmap, another pixel
    // size, or a bitmap that is all key colour.
    std::optional<WindowRegion> CreateRegion(const Bitmap* bitmap, COLORREF keyColour, uint16_t key16) const;
};
