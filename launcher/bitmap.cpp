/*
 * Turns the bytes of a BMP file into a Bitmap whose rows run top first, whichever way the file
 * stores them. ReadBmp checks the headers, then that the pixels are all present, and only then
 * lets MakeBitmap allocate. Both take the row size from RowBytes, so the length checked is the
 * length copied.
 */
#include "launcher/bitmap.h"

#include <cstring>

namespace {

constexpr int kMaxSide = 16384;

// The top byte is widened before its shift, as 0x80 or more shifted by 24 would not fit an int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Rounds up to whole 32-bit words: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 = 2 words, 8
// bytes.
std::size_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

}  // namespace

// Takes x and y inside the bitmap and does not check them.
COLORREF Bitmap::ColourAt(int x, int y) const {
    const uint8_t* p = Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bitsPerPixel / 8);
    return RGB(p[2], p[1], p[0]);
}

Bitmap MakeBitmap(int width, int height, int bitsPerPixel) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bitsPerPixel = bitsPerPixel;
    b.bytesPerRow = RowBytes(width, bitsPerPixel);
    b.pixels.assign(b.bytesPerRow * static_cast<std::size_t>(height), 0);
    return b;
}

std::optional<Bitmap> ReadBmp(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    if (!data || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const uint32_t offset = U32(data + 10);
    const uint8_t* info = data + kFileHeader;
    const uint32_t infoSize = U32(info);
    if (infoSize < kInfoHeader || infoSize > size - kFileHeader) return std::nullopt;
    const auto width = static_cast<int32_t>(U32(info + 4));
    const auto rawHeight = static_cast<int32_t>(U32(info + 8));
    const uint16_t planes = U16(info + 12), bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    const bool topDown = rawHeight < 0;
    // Must come before the negation below, which would overflow for this value.
    if (rawHeight == INT32_MIN) return std::nullopt;
    const int height = topDown ? -rawHeight : rawHeight;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return std::nullopt;

    // The pixels must all be there before anything is made for them.
    const std::size_t needed = RowBytes(width, bits) * static_cast<std::size_t>(height);
    // offset is compared with size before the subtraction, which would otherwise wrap to a huge
    // number and pass.
    if (offset < kFileHeader + infoSize || offset > size || size - offset < needed) return std::nullopt;
    Bitmap b = MakeBitmap(width, height, bits);
    for (int y = 0; y < height; ++y) {
        // For a bottom-up file of 2 rows, y 0 reads stored row 1 and y 1 reads stored row 0.
        const int from = topDown ? y : height - 1 - y;
        std::memcpy(b.Row(y), data + offset + static_cast<std::size_t>(from) * b.bytesPerRow, b.bytesPerRow);
    }
    return b;
}
