/*
 * Tests the button from its pure helpers up to whole pictures. The first tests check face choice,
 * derived colours and the result codes; the ButtonTest fixture then sends pointer events to a
 * small button and checks the reported changes, the current face or pixels of a drawn frame. Each
 * face has one colour with a key pixel in its corner, so a single pixel tells which face was drawn
 * and another whether the owner shows through. A fake shell records the addresses it is asked to
 * open.
 */
#include "launcher/skin_button.h"

#include <gtest/gtest.h>

#include "launcher/fake_services.h"

namespace {

// The first three serve as the over, normal and pressed faces of the fixture, in FaceSlot order.
constexpr COLORREF kFaceColours[] = {RGB(200, 40, 40), RGB(40, 200, 40), RGB(40, 40, 200), RGB(90, 90, 90)};

// A 4 x 3 face of one colour whose top-left pixel is the key colour.
Bitmap Face(COLORREF colour, int bits = 24) {
    Bitmap b = MakeBitmap(4, 3, bits);
    const int step = bits / 8;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const COLORREF c = x == 0 && y == 0 ? kKeyColour : colour;
            uint8_t* p = b.Row(y) + x * step;
            // The 16-bit form gives all pixels the same two bytes and ignores `colour`, since it
            // is used only to have its depth refused.
            if (bits == 16) {
                p[0] = 0x1F, p[1] = 0xF8;
                continue;
            }
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    }
    return b;
}

TEST(ChooseFace, FollowsTheStateAndFallsBackToTheOverFace) {
    using F = FaceSlot;
    // `launcher` lacks just the disabled face, and `overOnly` sends each state to the fallback.
    const std::array<bool, 4> all{true, true, true, true}, launcher{true, true, true, false},
        overOnly{true, false, false, false}, none{false, false, false, false};
    const struct {
        bool disabled, pressed, over;
        std::array<bool, 4> available;
        FaceSlot face;
    } cases[] = {
        {false, false, false, all, F::Normal},      {false, false, true, all, F::Over},
        {false, true, true, all, F::Pressed},       {false, true, false, all, F::Pressed},
        {true, false, true, all, F::Disabled},      {true, true, true, all, F::Disabled},
        {true, false, false, launcher, F::Over},    {false, true, true, launcher, F::Pressed},
        {false, false, false, launcher, F::Normal}, {false, false, false, overOnly, F::Over},
        {false, true, false, overOnly, F::Over},    {true, false, false, overOnly, F::Over},
        {false, false, false, none, F::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseFace(c.disabled, c.pressed, c.over, c.available), c.face)
            << c.disabled << c.pressed << c.over << c.available[1] << c.available[2] << c.available[3];
}

TEST(DerivedFaces, KeepTheKeyPixels) {
    const Bitmap b = Face(RGB(200, 100, 40));
    const Bitmap darker = DarkerCopy(b, kKeyColour), grey = GreyCopy(b, kKeyColour);
    EXPECT_EQ(darker.ColourAt(0, 0), kKeyColour);
    EXPECT_EQ(grey.ColourAt(0, 0), kKeyColour);
    // Three quarters of each channel: 200, 100, 40 become 150, 75, 30.
    EXPECT_EQ(darker.ColourAt(1, 0), RGB(150, 75, 30));
    // Adding 0.5 and cutting off rounds positive values as lround does: 59.8 + 58.7 + 4.56 =
    // 123.06.
    const int lum = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 40 + 0.5);  // 123
    EXPECT_EQ(grey.ColourAt(2, 1), RGB(lum, lum, lum));
}

TEST(SetBitmaps, ReportsMissingAndUnusableFaces) {
    const Bitmap over = Face(kFaceColours[0]), normal = Face(kFaceColours[1]), wide = Face(kFaceColours[1], 16);
    CButtonST b;
    EXPECT_EQ(b.SetBitmaps({nullptr}, FaceSource{&normal}, {}, {}), 1);
    // The over face has already been accepted when the 16-bit normal face fails, so the next check
    // proves that the set is undone as a whole.
    EXPECT_EQ(b.SetBitmaps({&over}, FaceSource{&wide}, {}, {}), 2);
    EXPECT_EQ(b.CurrentFace(), FaceSlot::None) << "a failure leaves no face";
    EXPECT_EQ(b.SetBitmaps({&over}, DerivedFace::Grey, {}, {}), 0);
    const int lum = static_cast<int>(0.299 * 200 + 0.587 * 40 + 0.114 * 40 + 0.5);
    // 59.8 + 23.48 + 4.56 = 87.84, rounded to 88 in all three channels.
    EXPECT_EQ(PixelAt(b.FaceImage(FaceSlot::Normal), 1, 1), OpaquePixel(RGB(lum, lum, lum)));
    // The key survived the grey copy, so this pixel is fully transparent in the image.
    EXPECT_EQ(PixelAt(b.FaceImage(FaceSlot::Normal), 0, 0), 0u);
    EXPECT_EQ(b.SetPressedStyle(3), 6);
    EXPECT_EQ(b.SetPressedStyle(kPressedStyleNone), 0);
}

// A button at 10,20 with over, normal and pressed faces but no disabled one, which leaves the
// greyed fallback to be tested. The border and pressed offset are off so that face pixels appear
// unshifted and uncovered.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(button.SetBitmaps({&faces[0]}, FaceSource{&faces[1]}, {&faces[2]}, {}), 0);
        // The size 1 x 1 is deliberately not the face's, so SizeToContent has to change it to 4 x
        // 3.
        button.MoveWindow(10, 20, 1, 1);
        button.SizeToContent();
        button.SetPressedStyle(kPressedStyleNone);
        button.SetDrawBorder(false);
    }
    // The owner's picture, the button drawn on a grey background.
    CairoSurface Draw() {
        CairoSurface frame = NewImage(30, 30);
        CairoContext cr(cairo_create(frame.get()));
        FillRect(cr.get(), {0, 0, 30, 30}, RGB(7, 7, 7));
        button.DrawOnParentDC(cr.get());
        // Lets go of the drawing context before the finished picture is handed out.
        cr.reset();
        return frame;
    }

    Bitmap faces[3] = {Face(kFaceColours[0]), Face(kFaceColours[1]), Face(kFaceColours[2])};
    CButtonST button;
    // `log` has to come before `shell`, which is built from it; members are initialised in the
    // order of declaration.
    qlaunch::CallLog log;
    qlaunch::FakeShell shell{log};
};

TEST_F(ButtonTest, DrawsItsFaceAtItsPlaceWithTheKeyShowingTheOwner) {
    EXPECT_EQ(button.rect(), (WindowRect{10, 20, 4, 3}));
    CairoSurface frame = Draw();
    // The button covers x 10 to 13 and y 20 to 22. The checks take a pixel beside the key, the
    // last corner, the key itself and the first pixel past the right edge.
    EXPECT_EQ(PixelAt(frame.get(), 11, 20), OpaquePixel(kFaceColours[1]));
    EXPECT_EQ(PixelAt(frame.get(), 13, 22), OpaquePixel(kFaceColours[1]));
    EXPECT_EQ(PixelAt(frame.get(), 10, 20), OpaquePixel(RGB(7, 7, 7))) << "the key pixel";
    EXPECT_EQ(PixelAt(frame.get(), 14, 20), OpaquePixel(RGB(7, 7, 7)));

    EXPECT_TRUE(button.OnMouseMove(11, 21, false).redraw);
    EXPECT_EQ(PixelAt(Draw().get(), 12, 21), OpaquePixel(kFaceColours[0]));
    button.OnLeftDown(11, 21);
    // The hover is still on here, so this also shows that pressed wins over it.
    EXPECT_EQ(PixelAt(Draw().get(), 12, 21), OpaquePixel(kFaceColours[2]));
}

TEST_F(ButtonTest, PressedStyleMovesThePressedFace) {
    ASSERT_EQ(button.SetPressedStyle(kPressedStyleOffset), 0);
    button.OnLeftDown(11, 21);
    CairoSurface frame = Draw();
    EXPECT_EQ(PixelAt(frame.get(), 11, 21), OpaquePixel(RGB(7, 7, 7))) << "the key pixel, one down and right";
    // Shifted by 1,1 the face would reach x 14 and y 23, but the clip ends at x 13 and y 22.
    EXPECT_EQ(PixelAt(frame.get(), 13, 22), OpaquePixel(kFaceColours[2])) << "the face is cut at the button's edge";
}

TEST_F(ButtonTest, HoverEndsWhenThePointerLeaves) {
    EXPECT_TRUE(button.OnMouseMove(12, 21, false).redraw);
    EXPECT_FALSE(button.OnMouseMove(13, 21, false).redraw) << "once";
    EXPECT_TRUE(button.OnMouseMove(2, 2, false).redraw);
    EXPECT_EQ(button.CurrentFace(), FaceSlot::Normal);
    button.OnMouseMove(12, 21, false);
    // CancelHover needs no position, so it ends the hover even though the last move was inside.
    EXPECT_TRUE(button.CancelHover().redraw);
    EXPECT_EQ(button.CurrentFace(), FaceSlot::Normal);
    EXPECT_FALSE(button.OnMouseMove(12, 21, true).redraw) << "a press that began elsewhere lights nothing";
}

TEST_F(ButtonTest, ClickNeedsThePressAndTheReleaseOnTheButton) {
    button.OnLeftDown(11, 21);
    EXPECT_TRUE(button.OnLeftUp(12, 22).clicked);

    button.OnLeftDown(11, 21);
    // Leaving while held ends both the pressed look and the hover, which is why the normal face
    // shows and not the over face.
    button.OnMouseMove(25, 25, true);
    EXPECT_EQ(button.CurrentFace(), FaceSlot::Normal) << "not pressed while the pointer is away";
    button.OnMouseMove(11, 21, true);
    EXPECT_EQ(button.CurrentFace(), FaceSlot::Pressed);
    button.OnMouseMove(25, 25, true);
    // The press was on the button and had been shown again, yet the release point outside decides
    // against a click.
    EXPECT_FALSE(button.OnLeftUp(25, 25).clicked);

    EXPECT_FALSE(button.OnLeftUp(11, 21).clicked) << "a release without a press";
    // A press outside does not take hold, so the release on the button that follows it is no
    // click.
    EXPECT_FALSE(button.OnLeftDown(2, 2).redraw);
    EXPECT_FALSE(button.OnLeftUp(11, 21).clicked);
}

TEST_F(ButtonTest, DoubleClickIsTwoClicks) {
    int clicks = 0;
    // The comma operator runs the press before the release and yields the release's result, so
    // each pair adds 0 or 1.
    clicks += (button.OnLeftDown(11, 21), button.OnLeftUp(11, 21).clicked);
    clicks += (button.OnLeftDoubleClick(11, 21), button.OnLeftUp(11, 21).clicked);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, ClickOpensTheAddressOnce) {
    // True here means that nothing failed, not that something was opened.
    EXPECT_TRUE(button.OnClicked(shell));
    EXPECT_TRUE(shell.opened.empty()) << "no address";
    button.SetURL("https://www.halvorn.example/?lang=en");
    EXPECT_TRUE(button.OnClicked(shell));
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://www.halvorn.example/?lang=en"}));
    shell.opens = false;
    EXPECT_FALSE(button.OnClicked(shell)) << "an opener that did not start";
    // 300 characters are cut to the limit of 259.
    button.SetURL(std::string(300, 'x').c_str());
    EXPECT_EQ(button.url().size(), 259u);
    button.SetURL(nullptr);
    EXPECT_TRUE(button.url().empty());
}

TEST_F(ButtonTest, DisabledButtonShowsTheOverFaceGreyedAndTakesNoPress) {
    button.EnableWindow(false);
    // The face chosen is the plain over face; the grey is put on only during drawing, as the pixel
    // check below shows: 87.84 rounds to 88.
    EXPECT_EQ(button.CurrentFace(), FaceSlot::Over);
    const int lum = static_cast<int>(0.299 * 200 + 0.587 * 40 + 0.114 * 40 + 0.5);
    EXPECT_EQ(PixelAt(Draw().get(), 12, 21), OpaquePixel(RGB(lum, lum, lum)));
    EXPECT_FALSE(button.OnLeftDown(11, 21).redraw);
    EXPECT_FALSE(button.OnMouseMove(11, 21, false).redraw);
}

}  // namespace
