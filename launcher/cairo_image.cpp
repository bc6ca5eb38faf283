/*
 * Makes cairo surfaces from bitmaps and PNG bytes, reads single pixels back, and draws text and
 * filled rectangles. Surfaces travel in owning pointers, and a failed one becomes null here, so
 * callers need no cairo status. Code that touches pixel memory directly flushes the surface first
 * and marks it dirty after writing. The drawing functions save and restore the context, so clip,
 * font and colour don't leak to the caller.
 */
#include "launcher/cairo_image.h"

#include <cstring>
#include <string>

namespace {

struct PngSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    // offset never passes the size, so the subtraction can't wrap. A request for more than is left
    // fails as a whole, which makes a cut-off PNG an error.
    if (source->bytes.size() - source->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->offset, length);
    source->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's create functions report failure through a surface in an error state and not through
// null, so the status has to be asked.
bool Usable(cairo_surface_t* s) { return s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }

}  // namespace

CairoSurface NewImage(int width, int height) {
    CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!Usable(s.get())) return nullptr;
    return s;
}

CairoSurface SurfaceFromBitmap(const Bitmap& b, std::optional<COLORREF> key) {
    if (b.bitsPerPixel != 16 && b.bitsPerPixel != 24 && b.bitsPerPixel != 32) return nullptr;
    // The loop below trusts width, height and bytesPerRow; this refuses a bitmap whose buffer is
    // shorter than its rows claim.
    if (b.pixels.size() < b.bytesPerRow * static_cast<std::size_t>(b.height)) return nullptr;
    CairoSurface s = NewImage(b.width, b.height);
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < b.height; ++y) {
        const uint8_t* in = b.Row(y);
        // Cairo picks the stride, so rows are stepped by it and not by width times 4.
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
        for (int x = 0; x < b.width; ++x) {
            uint32_t argb;
            bool keyed;
            if (b.bitsPerPixel == 16) {
                const uint16_t w = static_cast<uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
                // Only the key's low 16 bits count, so 16-bit pictures need the key as a 5-6-5
                // word: kKeyColour would be cut to 0x00FF and miss magenta, which is 0xF81F.
                keyed = key && w == static_cast<uint16_t>(*key);
                const uint32_t r = (w >> 11) & 0x1F, g = (w >> 5) & 0x3F, bl = w & 0x1F;
                // The top bits are repeated in the low ones to reach the full range: a red of 31
                // becomes 248 | 7 = 255, and 0 stays 0.
                argb = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((bl << 3) | (bl >> 2));
            } else {
                const uint8_t* p = in + static_cast<std::size_t>(x) * static_cast<std::size_t>(b.bitsPerPixel / 8);
                keyed = key && RGB(p[2], p[1], p[0]) == *key;
                argb = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
            }
            // A transparent premultiplied pixel has to be 0 in its colours too. Opaque ones are
            // the same with or without premultiplying.
            out[x] = keyed ? 0 : argb;
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

CairoSurface LoadPng(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    PngSource source{bytes};
    // Cairo reads the whole stream during this call, so a source on the stack is enough.
    CairoSurface s(cairo_image_surface_create_from_png_stream(ReadPng, &source));
    if (!Usable(s.get())) return nullptr;
    return s;
}

uint32_t PixelAt(cairo_surface_t* image, int x, int y) {
    // The 0 given here can't be told from a transparent pixel.
    if (!image || x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) ||
        y >= cairo_image_surface_get_height(image))
        return 0;
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) +
                               static_cast<std::size_t>(y) * static_cast<std::size_t>(cairo_image_surface_get_stride(image));
    uint32_t pixel;
    std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(x), 4);
    return pixel;
}

void DrawTextCentred(cairo_t* cr, std::string_view text, const WindowRect& rect, double size, COLORREF colour, bool bold,
                     bool ellipsis, const char* face) {
    if (text.empty() || rect.width <= 0 || rect.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    // A string_view need not end in a zero, which cairo's text calls require.
    std::string line(text);
    cairo_text_extents_t e;
    cairo_text_extents(cr, line.c_str(), &e);
    if (ellipsis && e.x_advance > rect.width) {
        // Each try is measured with the dots on, so `e` ends up describing the text that is drawn.
        // If nothing fits, the dots alone remain and the clip cuts them.
        while (!line.empty()) {
            line.pop_back();
            cairo_text_extents(cr, (line + "...").c_str(), &e);
            if (e.x_advance <= rect.width) break;
        }
        line += "...";
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double x = rect.x + (rect.width - e.x_advance) / 2;
    // Uses the font's height and not this text's, so the baseline stays put whatever the letters:
    // height 20, ascent 12 and descent 4 put it 2 + 12 = 14 below the top.
    const double y = rect.y + (rect.height - (fe.ascent + fe.descent)) / 2 + fe.ascent;
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, line.c_str());
    cairo_restore(cr);
}

void FillRect(cairo_t* cr, const WindowRect& rect, COLORREF colour) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_restore(cr);
}
