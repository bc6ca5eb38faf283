// Pictures as cairo image surfaces (32-bit, premultiplied alpha): owned surfaces, bitmaps with a key
// colour turned into transparent pixels, PNG files read from memory, and pixel reads for tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "launcher/bitmap.h"
#include "launcher/rect.h"

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoDeleter>;

// A transparent image of the size; null when it cannot be made.
CairoSurface NewImage(int width, int height);

// An opaque image of a 16-, 24- or 32-bit bitmap (16 bits read as 5-6-5); the pixels equal to `key`
// (compared as the stored colour, or as the stored word for 16 bits) become transparent. Null for
// other formats.
CairoSurface SurfaceFromBitmap(const Bitmap& bitmap, std::optional<COLORREF> key = std::nullopt);

// A PNG file's picture with its alpha; null when the bytes are not a PNG.
CairoSurface LoadPng(std::string_view bytes);

// The pixel at (x, y) as stored (0xAARRGGBB, premultiplied); 0 outside the image.
uint32_t PixelAt(cairo_surface_t* image, int x, int y);

// One line of text centred in `rect` (clipped to it) in `colour`, with the interface font at `size`
// pixels; `ellipsis` ends a text too wide for the rectangle with "...".
void DrawTextCentred(cairo_t* cr, std::string_view text, const WindowRect& rect, double size, COLORREF colour,
                     bool bold = true, bool ellipsis = false, const char* face = "Sans");

void FillRect(cairo_t* cr, const WindowRect& rect, COLORREF colour);

// 0xAARRGGBB of an opaque colour.
constexpr uint32_t OpaquePixel(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
