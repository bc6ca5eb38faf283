// Painting of the gradient progress bar and the transparent picture control with cairo.
#pragma once

#include <cairo.h>

#include "launcher/bitmap.h"
#include "launcher/gradient_progress.h"

// The bar into a client area of `width` x `height` at (0, 0): the gradient double-buffered, then
// the percentage over it.
void PaintGradientProgress(cairo_t* cr, const CGradientProgressCtrl& bar, int width, int height);

// The control's bitmap at (0, 0) with its magenta pixels left out; what the bitmap does not cover of
// the `width` x `height` control stays as it was. Nothing without a bitmap.
void PaintTransparentImage(cairo_t* cr, const Bitmap* bitmap, int width, int height);
