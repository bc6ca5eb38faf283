// Device-independent bitmaps as the launcher's pictures and window shapes use them, and the reader
// of the BMP files they are kept in.
//
// BMP layout (little-endian): "BM", u32 file size, u32 0, u32 offset of the pixels; an info header
// of at least 40 bytes: u32 its size, i32 width, i32 height (negative: top row first), u16 planes 1,
// u16 bits per pixel (8, 16, 24 or 32), u32 compression (0 plain, or 3 bit fields for 16 and 32),
// ... then rows padded to 4 bytes, bottom row first unless the height is negative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A colour as the original platform packs it: red in the low byte, then green, then blue.
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<uint32_t>(b) << 16); }
constexpr uint8_t GetRValue(COLORREF c) { return c & 0xFF; }
constexpr uint8_t GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr uint8_t GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

inline constexpr COLORREF kKeyColour = RGB(255, 0, 255);
inline constexpr uint16_t kKeyColour565 = 0xF81F;

struct Bitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::size_t bytesPerRow = 0;  // a multiple of 4
    // Rows top first, each as stored: 24 and 32 bits blue, green, red (and one unused byte), 16 bits
    // one little-endian word, 8 bits a palette index.
    std::vector<uint8_t> pixels;

    const uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    // The colour of a 24- or 32-bit pixel.
    COLORREF ColourAt(int x, int y) const;
};

// An empty bitmap of the given format, every byte 0.
Bitmap MakeBitmap(int width, int height, int bitsPerPixel);

// Reads the `size` bytes at `data` as a BMP file; nothing when they are not one this reader takes
// (compressed, a palette format other than 8 bits, sizes beyond 16384, or pixels cut short).
std::optional<Bitmap> ReadBmp(const uint8_t* data, std::size_t size);
