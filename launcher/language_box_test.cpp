/*
 * Checks the language box without a window, by drawing into cairo images in memory and comparing
 * pixels. The fixture places the box and loads its five pictures from the built-in resources,
 * while a fake presenter records the messages. The tests then drive the mouse, selection and list
 * calls and look at the returned flags, the chosen picture or the drawn result.
 */
#include "launcher/language_box.h"

#include <gtest/gtest.h>

#include <cstring>

#include "launcher/fake_services.h"

namespace {

// Finds nothing for any id, which makes each picture load fail.
std::string_view NoPictures(ResourceType, int) { return {}; }

bool SamePixels(cairo_surface_t* a, cairo_surface_t* b) {
    const int h = cairo_image_surface_get_height(a), stride = cairo_image_surface_get_stride(a);
    // Cairo may hold back drawing, so both surfaces are flushed before their bytes are read.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    // Height and stride are compared first, so memcmp runs only when both buffers have the same
    // size.
    return h == cairo_image_surface_get_height(b) && stride == cairo_image_surface_get_stride(b) &&
           std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       static_cast<std::size_t>(h) * static_cast<std::size_t>(stride)) == 0;
}

// Entry 0 alone on the list's background.
CairoSurface DrawnEntry(const CHalvornCombo& box, bool selected) {
    CairoSurface picture = NewImage(117, kLanguageItemHeight);
    CairoContext cr(cairo_create(picture.get()));
    // The same background as in DrawList: the entry pictures have alpha, and blended pixels match
    // only over equal colours.
    FillRect(cr.get(), {0, 0, 117, kLanguageItemHeight}, kLanguageListBackground);
    box.DrawItem(cr.get(), 0, box.EntryRect(0), selected);
    return picture;
}

class LanguageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box.MoveWindow(10, 10, 117, 17);
        for (int i = 0; i < kLanguageBoxImageCount; ++i) box.SetItemImage(i, kIds[i], messages);
    }
    CairoSurface DrawClosed() {
        // The box covers x 10 to 126 and y 10 to 26, which leaves an empty margin on each side.
        CairoSurface frame = NewImage(140, 40);
        CairoContext cr(cairo_create(frame.get()));
        box.DrawClosed(cr.get());
        return frame;
    }
    // Resource ids by picture index; 201, the selected entry, comes before 200, the plain one.
    static constexpr int kIds[] = {129, 199, 202, 201, 200};
    // Must stay above messages, which is initialised from it.
    qlaunch::CallLog log;
    qlaunch::FakeMessages messages{log};
    CHalvornCombo box;
};

TEST_F(LanguageBoxTest, KeepsTheOrderOfAdditionAndMapsPositionsToCodes) {
    // Not in alphabetical order, so a box that sorted its entries would fail here.
    for (const char* code : {"TUR", "ENG", "DEU"}) box.AddCode(code);
    EXPECT_EQ(*box.GetItemCode(0), "TUR");
    EXPECT_EQ(*box.GetItemCode(2), "DEU");
    EXPECT_EQ(box.GetItemCode(-1), nullptr);
    EXPECT_EQ(box.GetItemCode(3), nullptr);
    // Past the three entries, so the selection becomes none.
    box.SetCurSel(5);
    EXPECT_EQ(box.GetCurSel(), -1);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LanguageBoxTest, ClosedFaceFollowsHoverAndTheOpenList) {
    box.AddCode("ENG");
    EXPECT_EQ(box.ClosedImage(), kClosedImage);
    EXPECT_TRUE(box.OnMouseMove(20, 15));
    // Still inside, so the face stays the same and no change is reported.
    EXPECT_FALSE(box.OnMouseMove(21, 15));
    EXPECT_EQ(box.ClosedImage(), kClosedHoverImage);
    // Hover is still set here, which shows that the open list takes precedence.
    box.ShowDropDown(true);
    EXPECT_EQ(box.ClosedImage(), kClosedOpenImage);
    box.ShowDropDown(false);
    EXPECT_TRUE(box.OnMouseMove(200, 15));
    EXPECT_EQ(box.ClosedImage(), kClosedImage);
    // The face is its picture, blended where the box lies.
    CairoSurface frame = DrawClosed();
    // Frame pixel (60, 11) is picture pixel (50, 1) with the box at (10, 10). Row 1 lies above the
    // text area, which starts at row 4.
    EXPECT_EQ(PixelAt(frame.get(), 60, 11), PixelAt(box.image(kClosedImage), 50, 1));
    EXPECT_EQ(PixelAt(frame.get(), 9, 11), 0u);
}

TEST_F(LanguageBoxTest, ShowsTheFirstThreeCharactersInWhite) {
    const std::string longText = "ENGLISH", shortText = "ENG";
    box.SetDisplayedText(&longText);
    CairoSurface withLong = DrawClosed();
    box.SetDisplayedText(nullptr);
    EXPECT_EQ(box.displayedText(), longText) << "null changes nothing";
    box.SetDisplayedText(&shortText);
    CairoSurface withShort = DrawClosed();
    // Equal frames show that nothing after the third character is drawn.
    EXPECT_TRUE(SamePixels(withLong.get(), withShort.get()));
    int white = 0;
    // Scans the columns of the text area, 10 to 114, over the height of the box. The bound of ten
    // is loose, as the exact count depends on the font.
    for (int y = 10; y < 27; ++y)
        for (int x = 10; x < 115; ++x) white += PixelAt(withShort.get(), x, y) == 0xFFFFFFFFu;
    EXPECT_GT(white, 10);
}

TEST_F(LanguageBoxTest, OpenListHighlightsTheEntryUnderThePointer) {
    for (const char* code : {"ENG", "DEU", "TUR"}) box.AddCode(code);
    box.SetCurSel(1);
    box.ShowDropDown(true);
    EXPECT_EQ(box.hotItem(), 1) << "the selection at first";
    EXPECT_EQ(box.ListRect(), (WindowRect{10, 27, 117, 3 * kLanguageItemHeight}));
    // y is 37, and 37 / 17 gives 2; the next check uses 51, the first row below the last entry.
    EXPECT_EQ(box.EntryAt(5, 2 * kLanguageItemHeight + 3), 2);
    EXPECT_EQ(box.EntryAt(5, 3 * kLanguageItemHeight), -1);
    EXPECT_EQ(box.EntryAt(-1, 3), -1);
    EXPECT_TRUE(box.SetHotItem(0));
    EXPECT_FALSE(box.SetHotItem(0));

    const WindowRect list = box.ListRect();
    CairoSurface picture = NewImage(list.width, list.height);
    CairoContext cr(cairo_create(picture.get()));
    box.DrawList(cr.get());
    cr.reset();
    // Left of the text, the hot entry shows the selected-entry picture, the others the plain one.
    EXPECT_EQ(PixelAt(picture.get(), 8, 8), PixelAt(DrawnEntry(box, true).get(), 8, 8));
    // Row 25 of the list is row 8 of the second entry, away from the edges where neighbouring
    // entries overlap.
    EXPECT_EQ(PixelAt(picture.get(), 8, kLanguageItemHeight + 8), PixelAt(DrawnEntry(box, false).get(), 8, 8));
    // Without this difference the two checks above would pass whichever picture was drawn.
    EXPECT_NE(PixelAt(DrawnEntry(box, true).get(), 8, 8), PixelAt(DrawnEntry(box, false).get(), 8, 8));
}

TEST_F(LanguageBoxTest, MissingPicturesAreReportedOneByOne) {
    // A new box, because the fixture's own already holds its pictures.
    CHalvornCombo bare;
    for (int i = 0; i < kLanguageBoxImageCount; ++i) bare.SetItemImage(i, kIds[i], messages, NoPictures);
    ASSERT_EQ(messages.shown.size(), 5u);
    for (const LauncherMessage& m : messages.shown) {
        EXPECT_EQ(m.text, kPngMissingText);
        EXPECT_EQ(m.caption, "Halvorn");
        EXPECT_EQ(m.icon, MessageIcon::Error);
    }
    bare.MoveWindow(0, 0, 117, 17);
    const std::string code = "ENG";
    bare.SetDisplayedText(&code);
    CairoSurface frame = NewImage(117, 17);
    CairoContext cr(cairo_create(frame.get()));
    bare.DrawClosed(cr.get());
    cr.reset();
    EXPECT_EQ(PixelAt(frame.get(), 2, 2), 0u) << "no face, only the text";
}

}  // namespace
