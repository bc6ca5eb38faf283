// Double-buffered painting: a picture of the area being painted, drawn into first and put onto the
// target in one piece when the buffer ends (so a control never shows half its paint).
#pragma once

#include <cairo.h>

#include "launcher/cairo_image.h"
#include "launcher/rect.h"

namespace Upgrade {

class CMemDC {
public:
    // Buffers `area` of `target` (in the target's coordinates).
    CMemDC(cairo_t* target, const WindowRect& area);
    // Buffers what `target` may paint now: its clip extents.
    explicit CMemDC(cairo_t* target);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Draws in the target's coordinates; null when no buffer could be made.
    cairo_t* dc() const { return context_.get(); }

private:
    cairo_t* target_;
    WindowRect area_;
    CairoSurface picture_;
    CairoContext context_;
};

}  // namespace Upgrade
