/*
 * Checks the region against small pictures drawn as text and against the launcher's built-in main
 * window bitmap. Fixture stores a drawing in the byte form of the wanted depth, and the tests
 * compare the resulting rectangles with the same drawing, pixel by pixel or by count. The real
 * picture is only sampled at chosen points.
 */
#include "launcher/window_region.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/resources.h"

namespace {

// A bitmap whose pixels at the 'k' marks of `rows` hold the key and all others a colour, in the
// stored form of its format.
Bitmap Fixture(int bits, const std::vector<std::string>& rows) {
    // The width comes from the first string, so all rows must be at least that long.
    Bitmap b = MakeBitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), bits);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const bool key = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == 'k';
            uint8_t* p = b.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
            if (bits == 16) {
                const uint16_t w = key ? kKeyColour565 : static_cast<uint16_t>(0x1234 + x);
                p[0] = w & 0xFF, p[1] = w >> 8;
            } else if (key) {
                // Blue 0xFF, green 0x00, red 0xFF: magenta in stored order.
                p[0] = 0xFF, p[1] = 0x00, p[2] = 0xFF;
            } else {
                // Red 0xFE is one step below the key's 0xFF, so these pixels differ from the key
                // whatever x and y put into the other two bytes.
                p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 0xFE;
            }
            if (bits == 32) p[3] = static_cast<uint8_t>(0x5A ^ x);  // the unused byte is not compared
        }
    }
    return b;
}

// From top to bottom the rows have 1, 1, 2, 2, 1 and 1 runs. The middle pair is joined, which
// leaves 1 + 1 + 2 + 1 + 1 = 6 rectangles covering 4 + 6 + 6 + 6 + 6 + 3 = 31 pixels.
const std::vector<std::string> kShape = {
    "kk....kk",
    "k......k",
    "...kk...",
    "...kk...",
    "k......k",
    "kk...kkk",
};

TEST(CreateRegion, IsExactlyTheNonKeyPixelsAtEveryDepth) {
    for (const int bits : {16, 24, 32}) {
        const Bitmap b = Fixture(bits, kShape);
        const auto region = CRegionCreator().CreateRegion(&b, kKeyColour, kKeyColour565);
        ASSERT_TRUE(region) << bits;
        // Contains cannot reveal a pixel covered twice, so the summed areas are compared with the
        // pixel count as well.
        int area = 0;
        for (const WindowRect& r : region->rects) area += r.width * r.height;
        int windowPixels = 0;
        for (int y = 0; y < b.height; ++y) {
            for (int x = 0; x < b.width; ++x) {
                const bool inside = kShape[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != 'k';
                windowPixels += inside;
                EXPECT_EQ(region->Contains(x, y), inside) << bits << " bits at " << x << "," << y;
            }
        }
        EXPECT_EQ(area, windowPixels) << bits << ": the rectangles overlap";
        // The two middle rows share their runs and are joined.
        EXPECT_EQ(region->rects.size(), 6u) << bits;
    }
}

TEST(CreateRegion, FullRectangleWithoutKeyAndNothingForWhatCannotBeShaped) {
    const Bitmap plain = Fixture(24, {"....", "...."});
    const auto full = CRegionCreator().CreateRegion(&plain, kKeyColour, kKeyColour565);
    ASSERT_TRUE(full);
    // Both rows hold the single run from 0 of width 4, so the second only raises the height to 2.
    EXPECT_EQ(full->rects, (std::vector<WindowRect>{{0, 0, 4, 2}}));

    const Bitmap allKey = Fixture(24, {"kkk", "kkk"});
    // 8 bits make one byte per pixel, a size CreateRegion refuses before it looks at any pixel.
    const Bitmap indexed = MakeBitmap(4, 2, 8);
    EXPECT_FALSE(CRegionCreator().CreateRegion(&allKey, kKeyColour, kKeyColour565));
    EXPECT_FALSE(CRegionCreator().CreateRegion(&indexed, kKeyColour, kKeyColour565));
    EXPECT_FALSE(CRegionCreator().CreateRegion(nullptr, kKeyColour, kKeyColour565));
}

TEST(CreateRegion, KeyIsComparedInTheFormsOfItsDepth) {
    // The 24-bit key is not the 16-bit one: a 16-bit picture keyed with magenta as a colour keeps
    // every pixel.
    const Bitmap b = Fixture(16, {"kk", ".."});
    // At 16 bits only the last argument decides; the colour passed beside it is not consulted.
    const auto region = CRegionCreator().CreateRegion(&b, kKeyColour, 0x0001);
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->Contains(0, 0));
}

TEST(CreateRegion, MainWindowPictureLosesOnlyItsCorners) {
    const std::string_view bytes = BuiltInResource(ResourceType::Bitmap, 180);
    const auto b = ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(b);
    const auto region = CRegionCreator().CreateRegion(&*b, kKeyColour, kKeyColour565);
    ASSERT_TRUE(region);
    // Besides the four extreme corners, (1,1) shows that the cut goes deeper than a single pixel.
    for (const auto& [x, y] : {std::pair{0, 0}, {726, 0}, {0, 485}, {726, 485}, {1, 1}})
        EXPECT_FALSE(region->Contains(x, y)) << x << "," << y;
    // The centre and points on all four edges; (20,0) and (0,20) limit how far the top left cut
    // may reach along its edges.
    for (const auto& [x, y] : {std::pair{363, 243}, {20, 0}, {0, 20}, {726, 243}, {363, 485}})
        EXPECT_TRUE(region->Contains(x, y)) << x << "," << y;
    // The picture is at least 486 rows high, so a rectangle for each row would far exceed this
    // bound.
    EXPECT_LT(region->rects.size(), 40u) << "rows with equal runs are joined";
}

}  // namespace
