// Painting of the gradient progress bar and the transparent picture control with cairo.
#pragma once

#include <cairo.h>

#include "launcher/bitmap.h"
#include "launcher/gradient_progress.h"

// The bar into a client area of `width` x `height` at (0, 0): the gradient double-buffered, then
// the percentage over it.
void PaintGradientProgress(cairo_t* cr, const CGradientProgressCtrl& bar, int width, int height);

// The picture control that draws the bitmap it holds (none: null) with magenta as see-through.
class CTransparentImage {
public:
    explicit CTransparentImage(const Bitmap* bitmap) : bitmap_(bitmap) {}

    // The bitmap at (0, 0) with its magenta pixels left out; what the bitmap does not cover of the
    // `width` x `height` control stays as it was. Nothing without a bitmap.
    void OnPaint(cairo_t* cr, int width, int height) const;

private:
    const Bitmap* bitmap_;
};
