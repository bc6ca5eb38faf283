// The skinned list, the gradient bar and the transparent picture drawn into images, without a display.
#include "launcher/ui/control_paint.h"

#include <gtest/gtest.h>

#include "launcher/cairo_image.h"
#include "launcher/ui/mem_dc.h"
#include "launcher/ui/skin_list_paint.h"

namespace {

// An image with a known fill and a context that draws on it, so a pixel that still has the fill
// proves nothing was painted there.
struct Canvas {
    Canvas(int w, int h, COLORREF fill) : image(NewImage(w, h)), cr(cairo_create(image.get())) {
        FillRect(cr.get(), {0, 0, w, h}, fill);
    }
    // Flushes first, so that drawing cairo still holds back is in the image when the pixel is
    // read.
    uint32_t At(int x, int y) {
        cairo_surface_flush(image.get());
        return PixelAt(image.get(), x, y);
    }
    // Declared before `cr`, which is created from it; members are destroyed in reverse, so the
    // context goes first.
    CairoSurface image;
    CairoContext cr;
};

TEST(SkinListPaint, HeaderRowsAndSelectionInTheirColours) {
    CSkinListCtrl list;
    list.InsertColumn("Name", 120);
    list.InsertColumn("A column title far too long for it", 60);
    for (int i = 0; i < 4; ++i) list.InsertItem("row " + std::to_string(i));
    // 180 is both columns together (120 + 60), so x = 190 on the canvas lies right of the list.
    // The height has room for the header and three of the four rows.
    list.Init(180, kSkinHeaderHeight + 3 * kSkinRowHeight);
    list.SetItemSelected(1, true);
    Canvas canvas(200, 100, RGB(1, 2, 3));
    PaintSkinList(canvas.cr.get(), list);
    const int row1 = kSkinHeaderHeight + kSkinRowHeight;
    EXPECT_EQ(canvas.At(1, 1), OpaquePixel(kSkinListBackground)) << "the header's band";
    EXPECT_EQ(canvas.At(100, kSkinHeaderHeight + 1), OpaquePixel(kSkinListBackground));
    EXPECT_EQ(canvas.At(100, row1 + 1), OpaquePixel(kSkinSelectedBackground));
    EXPECT_EQ(canvas.At(190, 50), OpaquePixel(RGB(1, 2, 3))) << "nothing outside the list";
    // Text pixels: nearer the text colour than the row's background.
    const auto nearer = [&](int x, int y, COLORREF text, COLORREF back) {
        // Sums the distances of the red, green and blue channels to each colour; an antialiased
        // pixel counts as text when the text colour is the closer one.
        const uint32_t p = canvas.At(x, y);
        int toText = 0, toBack = 0;
        for (int shift : {16, 8, 0}) {
            const int v = static_cast<int>((p >> shift) & 0xFF);
            toText += std::abs(v - static_cast<int>((OpaquePixel(text) >> shift) & 0xFF));
            toBack += std::abs(v - static_cast<int>((OpaquePixel(back) >> shift) & 0xFF));
        }
        return toText < toBack;
    };
    int light = 0, dark = 0;
    // Each true result adds 1, so this counts text pixels. x stays below 60, well inside the first
    // column's 120.
    for (int y = row1; y < row1 + kSkinRowHeight; ++y)
        for (int x = 0; x < 60; ++x) light += nearer(x, y, kSkinSelectedText, kSkinSelectedBackground);
    for (int y = kSkinHeaderHeight; y < row1; ++y)
        for (int x = 0; x < 60; ++x) dark += nearer(x, y, kSkinText, kSkinListBackground);
    EXPECT_GT(light, 5) << "the selected row's text";
    EXPECT_GT(dark, 5) << "another row's text";
    EXPECT_TRUE(list.IsItemSelected(1)) << "painting keeps the selection";
}

TEST(GradientPaint, GradientThenBackground) {
    CGradientProgressCtrl bar;
    // Half of 200 pixels puts the end of the gradient at 100: pixel 100 is still coloured and 101
    // is the first with the plain background.
    bar.SetPos(50);
    Canvas canvas(200, 10, RGB(0, 0, 0));
    PaintGradientProgress(canvas.cr.get(), bar, 200, 10);
    EXPECT_EQ(canvas.At(0, 5), OpaquePixel(RGB(254, 0, 1))) << "the first step is narrower than a pixel";
    EXPECT_NE(canvas.At(100, 5), OpaquePixel(kButtonFaceColour));
    EXPECT_EQ(canvas.At(101, 5), OpaquePixel(kButtonFaceColour));
    EXPECT_EQ(canvas.At(199, 9), OpaquePixel(kButtonFaceColour));
}

TEST(TransparentPicture, MagentaAndTheUncoveredPartShowWhatWasThere) {
    Bitmap picture = MakeBitmap(2, 2, 24);
    for (int y = 0; y < 2; ++y) {
        uint8_t* p = picture.Row(y);
        // A 24-bit pixel is stored blue, green, red, so these bytes are RGB(0x10, 0x20, 0x30). The
        // second pixel is FF 00 FF, the magenta that must be left out.
        p[0] = 0x30, p[1] = 0x20, p[2] = 0x10;
        p[3] = 0xFF, p[4] = 0x00, p[5] = 0xFF;
    }
    Canvas canvas(4, 4, RGB(7, 8, 9));
    CTransparentImage(&picture).OnPaint(canvas.cr.get(), 3, 3);
    EXPECT_EQ(canvas.At(0, 0), OpaquePixel(RGB(0x10, 0x20, 0x30)));
    EXPECT_EQ(canvas.At(1, 0), OpaquePixel(RGB(7, 8, 9))) << "magenta";
    EXPECT_EQ(canvas.At(2, 2), OpaquePixel(RGB(7, 8, 9))) << "not covered by the picture";
    // Without a bitmap nothing is drawn, so the pixel of the earlier paint must still be there.
    CTransparentImage(nullptr).OnPaint(canvas.cr.get(), 3, 3);
    EXPECT_EQ(canvas.At(0, 0), OpaquePixel(RGB(0x10, 0x20, 0x30)));
}

TEST(MemDC, PutsItsPictureOntoItsAreaOnly) {
    Canvas canvas(10, 10, RGB(0, 0, 0));
    {
        Upgrade::CMemDC buffer(canvas.cr.get(), {2, 2, 4, 4});
        // Deliberately larger than the buffer's area: (1, 1) and (6, 6) staying black show that
        // the area limits what is copied when the scope ends.
        FillRect(buffer.dc(), {0, 0, 10, 10}, RGB(200, 0, 0));
        EXPECT_EQ(canvas.At(3, 3), OpaquePixel(RGB(0, 0, 0))) << "not before the buffer ends";
    }
    EXPECT_EQ(canvas.At(3, 3), OpaquePixel(RGB(200, 0, 0)));
    EXPECT_EQ(canvas.At(1, 1), OpaquePixel(RGB(0, 0, 0)));
    EXPECT_EQ(canvas.At(6, 6), OpaquePixel(RGB(0, 0, 0)));
}

}  // namespace
