/*
 * Draws a gradient progress bar and a bitmap with a key colour through cairo, each within the
 * width and height given by the caller.
 */
#include "launcher/ui/control_paint.h"

#include "launcher/cairo_image.h"
#include "launcher/ui/mem_dc.h"

void PaintGradientProgress(cairo_t* cr, const CGradientProgressCtrl& bar, int width, int height) {
    const ProgressPaint paint = bar.Paint(width, height);
    {
        // The inner block ends the buffer before the caption is drawn straight on cr.
        Upgrade::CMemDC buffer(cr, {0, 0, width, height});
        if (cairo_t* dc = buffer.dc())
            for (const ProgressFill& fill : paint.fills) FillRect(dc, fill.rect, fill.colour);
    }
    if (!paint.text.empty()) DrawTextCentred(cr, paint.text, {0, 0, width, height}, 11, bar.colours().text, false);
}

void CTransparentImage::OnPaint(cairo_t* cr, int width, int height) const {
    if (!bitmap_) return;
    const CairoSurface image = SurfaceFromBitmap(*bitmap_, kKeyColour);
    if (!image) return;
    // Save and restore keep the clip and the source from reaching the caller's later drawing.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}
