/*
 * Checks the BMP reader, the change from bitmap to cairo surface, and the pictures built into the
 * launcher. The first tests make small BMP files in memory through Bmp, so size, depth,
 * compression and stored rows can each be varied. The last test runs the real resources through
 * the same readers and compares their sizes with a table.
 */
#include "launcher/bitmap.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/cairo_image.h"
#include "launcher/resources.h"

namespace {

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
// Low half first, and Put16 writes the low byte first, which gives the little-endian order of the
// file.
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A BMP file of `rows` (as stored, bottom row first unless `height` < 0).
std::string Bmp(int width, int height, int bits, const std::string& rows, uint32_t compression = 0) {
    // The file header takes 14 bytes and the info header 40, hence the pixel offset of 54. `rows`
    // goes in unpadded and unchecked, so a test can pass too few bytes.
    std::string s = "BM";
    Put32(s, 54 + static_cast<uint32_t>(rows.size()));
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(width));
    Put32(s, static_cast<uint32_t>(height));
    Put16(s, 1);
    Put16(s, static_cast<uint32_t>(bits));
    Put32(s, compression);
    // Five zero fields fill the info header: 20 bytes are written up to the compression, and 20
    // more make 40.
    for (int i = 0; i < 5; ++i) Put32(s, 0);
    return s + rows;
}

std::optional<Bitmap> Read(const std::string& file) {
    return ReadBmp(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

TEST(ReadBmp, RowsComeTopFirstWhicheverWayTheyAreStored) {
    // 2 x 2 at 24 bits: each row 6 bytes plus 2 of padding.
    const std::string bottom = std::string("\x01\x02\x03\x04\x05\x06", 6) + std::string(2, '\0');
    const std::string top = std::string("\x11\x12\x13\x14\x15\x16", 6) + std::string(2, '\0');
    // The height's sign and the order of the rows change together, so both files describe the same
    // picture and must give the same pixels.
    for (const bool topDown : {false, true}) {
        const auto b = Read(Bmp(2, topDown ? -2 : 2, 24, topDown ? top + bottom : bottom + top));
        ASSERT_TRUE(b) << topDown;
        EXPECT_EQ(b->bytesPerRow, 8u);
        EXPECT_EQ(b->ColourAt(0, 0), RGB(0x13, 0x12, 0x11));
        // The bottom row's second pixel is stored as 04 05 06, blue first, so red is 06.
        EXPECT_EQ(b->ColourAt(1, 1), RGB(0x06, 0x05, 0x04));
    }
}

TEST(ReadBmp, RefusesWhatItCannotTakeOrWhatIsCutShort) {
    // 2 pixels of 24 bits take 6 bytes, padded to 8: one full row. The sound file is read first,
    // to show that the refusals below come from what each case changes.
    const std::string row(8, '\x7F');
    EXPECT_TRUE(Read(Bmp(2, 1, 24, row)));
    const struct {
        const char* why;
        std::string file;
    } cases[] = {
        {"pixels cut short", Bmp(2, 2, 24, row)},
        {"run-length compressed", Bmp(2, 1, 8, row, 1)},
        {"4 bits per pixel", Bmp(2, 1, 4, row)},
        {"zero width", Bmp(0, 1, 24, row)},
        {"too wide", Bmp(20000, 1, 24, row)},
        {"most negative height", Bmp(2, INT32_MIN, 24, row)},
        {"not a bitmap", "PK" + Bmp(2, 1, 24, row).substr(2)},
        {"header only", Bmp(2, 1, 24, row).substr(0, 30)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Read(c.file)) << c.why;
    EXPECT_FALSE(ReadBmp(nullptr, 0));
}

TEST(SurfaceFromBitmap, KeyPixelsBecomeTransparent) {
    Bitmap b = MakeBitmap(2, 1, 24);
    uint8_t* p = b.Row(0);
    // Pixels are stored blue, green, red; magenta reads the same both ways, so the second pixel is
    // the one that would show a swap of red and blue.
    p[0] = 0xFF, p[1] = 0x00, p[2] = 0xFF;  // magenta
    p[3] = 0x30, p[4] = 0x20, p[5] = 0x10;
    const CairoSurface keyed = SurfaceFromBitmap(b, kKeyColour);
    EXPECT_EQ(PixelAt(keyed.get(), 0, 0), 0u);
    EXPECT_EQ(PixelAt(keyed.get(), 1, 0), OpaquePixel(RGB(0x10, 0x20, 0x30)));
    const CairoSurface plain = SurfaceFromBitmap(b);
    // Without a key the same magenta stays an opaque colour.
    EXPECT_EQ(PixelAt(plain.get(), 0, 0), OpaquePixel(kKeyColour));
    // 8-bit pixels are palette indexes, and the Bitmap has no palette to turn them into colours.
    EXPECT_FALSE(SurfaceFromBitmap(MakeBitmap(2, 1, 8)));
}

// The type is part of a resource's identity: 185 is both a bitmap and a PNG, of different sizes.
TEST(BuiltInPictures, HaveTheSizesTheWindowsExpect) {
    const struct {
        ResourceType type;
        int id, width, height;
    } cases[] = {
        {ResourceType::Bitmap, 194, 534, 94}, {ResourceType::Bitmap, 180, 727, 486}, {ResourceType::Bitmap, 184, 72, 17},
        {ResourceType::Bitmap, 183, 72, 17},  {ResourceType::Bitmap, 181, 177, 37},  {ResourceType::Bitmap, 191, 177, 37},
        {ResourceType::Bitmap, 190, 177, 37}, {ResourceType::Bitmap, 182, 95, 20},   {ResourceType::Bitmap, 188, 95, 20},
        {ResourceType::Bitmap, 186, 95, 20},  {ResourceType::Bitmap, 189, 95, 20},   {ResourceType::Bitmap, 187, 95, 20},
        {ResourceType::Bitmap, 185, 95, 20},  {ResourceType::Png, 185, 130, 28},     {ResourceType::Png, 129, 117, 24},
        {ResourceType::Png, 199, 117, 24},    {ResourceType::Png, 202, 117, 24},     {ResourceType::Png, 201, 117, 20},
        {ResourceType::Png, 200, 117, 20},    {ResourceType::Icon, 136, 32, 32},
    };
    for (const auto& c : cases) {
        const std::string_view bytes = BuiltInResource(c.type, c.id);
        // An ASSERT ends the whole test, so a missing picture is reported before its bytes are
        // read.
        ASSERT_FALSE(bytes.empty()) << c.id;
        if (c.type == ResourceType::Bitmap) {
            const auto b = ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ASSERT_TRUE(b) << c.id;
            EXPECT_EQ(b->bitsPerPixel, 24) << c.id;
            EXPECT_EQ(b->width, c.width) << c.id;
            EXPECT_EQ(b->height, c.height) << c.id;
        } else {
            // The icon takes this path too, so its bytes must be a PNG file.
            const CairoSurface png = LoadPng(bytes);
            ASSERT_TRUE(png) << c.id;
            // Cairo loads a PNG without alpha as RGB24, so this also checks that the picture has
            // an alpha channel.
            EXPECT_EQ(cairo_image_surface_get_format(png.get()), CAIRO_FORMAT_ARGB32) << c.id;
            EXPECT_EQ(cairo_image_surface_get_width(png.get()), c.width) << c.id;
            EXPECT_EQ(cairo_image_surface_get_height(png.get()), c.height) << c.id;
        }
    }
    // 180 exists as a bitmap, and must not be found under another type.
    EXPECT_TRUE(BuiltInResource(ResourceType::Png, 180).empty());
}

}  // namespace
