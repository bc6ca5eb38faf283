/*
 * Tests the list alone and then together with its two scroll bars. SkinListTest fills a list whose
 * limits are easy to work out and checks scrolling, hit testing and colours. BarTest gives the
 * bars lengths with simple pixel-to-row ratios, sends them mouse and timer events and reads the
 * result from the list's position and the thumb. List scrolling does not move a thumb by itself,
 * so tests call UpdateThumbPosition where they need it.
 */
#include "launcher/skin_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A list of `rows` rows, 5 of them visible, two columns 300 wide in a 200-pixel client.
class SkinListTest : public ::testing::Test {
protected:
    void Fill(int rows) {
        list.InsertColumn("Name", 300);
        list.InsertColumn("Level", 300);
        // InsertItem returns the new row's index, which goes straight into SetItemText.
        for (int i = 0; i < rows; ++i) list.SetItemText(list.InsertItem("row " + std::to_string(i)), 1, "x");
        // Init follows the filling so that the bars place their thumbs by the final limits. The
        // height is 18 + 5 * 13 = 83.
        list.Init(200, kSkinHeaderHeight + 5 * kSkinRowHeight);
    }
    CSkinListCtrl list;
};

TEST_F(SkinListTest, ScrollsByRowsAndPixelsWithinItsLimits) {
    Fill(12);
    // 12 rows less 5 visible leave 7; columns of 600 less a client of 200 leave 400.
    EXPECT_EQ(list.GetScrollLimit(true), 7);
    EXPECT_EQ(list.GetScrollLimit(false), 400);
    // The steps build on each other: a page is 5 rows or 200 pixels, so 6 + 5 stops at 7 and 208 +
    // 200 stops at 400.
    const struct {
        bool vertical;
        int request, expected;
    } steps[] = {
        {true, SB_LINEDOWN, 1}, {true, SB_PAGEDOWN, 6}, {true, SB_PAGEDOWN, 7}, {true, SB_LINEUP, 6},
        {true, SB_PAGEUP, 1},   {true, SB_PAGEUP, 0},   {false, SB_LINERIGHT, kSkinLineScrollPixels},
        {false, SB_PAGERIGHT, 208}, {false, SB_PAGERIGHT, 400}, {false, SB_LINELEFT, 392},
    };
    for (const auto& s : steps) {
        list.OnScroll(s.vertical, s.request);
        EXPECT_EQ(list.GetScrollPos(s.vertical), s.expected) << s.vertical << " " << s.request;
    }
    // From row 0, 44 pixels make 3 rows, the remaining 5 being dropped; the large negative dx
    // stops at 0.
    list.Scroll(-1000, 3 * kSkinRowHeight + 5);
    EXPECT_EQ(list.scrollX(), 0);
    EXPECT_EQ(list.topRow(), 3) << "whole rows";
    // y is 45, so (45 - 18) / 13 = 2 rows below the top row 3.
    EXPECT_EQ(list.HitTest(10, kSkinHeaderHeight + 2 * kSkinRowHeight + 1), 5);
    EXPECT_EQ(list.HitTest(10, 3), -1) << "the header";
}

TEST_F(SkinListTest, SelectedRowsAreLightOnBlue) {
    Fill(3);
    list.SetItemSelected(1, true);
    EXPECT_TRUE(list.IsItemSelected(1));
    EXPECT_FALSE(list.IsItemSelected(0));
    // Row 9 does not exist and counts as unselected.
    EXPECT_FALSE(list.IsItemSelected(9));
    EXPECT_EQ(list.ColoursOf(1).text, RGB(229, 229, 229));
    EXPECT_EQ(list.ColoursOf(1).background, RGB(115, 123, 165));
    EXPECT_EQ(list.ColoursOf(0).background, RGB(76, 85, 118));
}

TEST(SkinBars, ArePlacedBesideTheListInItsParent) {
    // A list at 100,50 (screen), 200 x 120, in a parent with a 3-pixel frame and a 20-pixel caption.
    const SkinBarPlacement p = PlaceSkinBars({100, 50, 200, 120}, 3, 20);
    // x = 300 - 3 and y = 50 - 3 - 20 - 1.
    EXPECT_EQ(p.vertical, (WindowRect{297, 26, 12, 120 + 12}));
    // y = 170 - 3 - 20 - 1, and x = 100 - 3.
    EXPECT_EQ(p.horizontal, (WindowRect{97, 146, 201, 12}));
}

// The bars' thumb follows the list; their arrows, pages and drags scroll it.
class BarTest : public SkinListTest {
protected:
    void SetUp() override {
        // 102 rows less the 5 visible ones.
        Fill(102);  // 97 rows to scroll
        list.SetClientSize(200, kSkinHeaderHeight + 5 * kSkinRowHeight);
        vertical().SetClientSize(295);       // (295 - 98) / 97 = 2.03 pixels a row
        horizontal().SetClientSize(475);     // (475 - 75) / 400 = 1 pixel a pixel
    }
    CSkinScrollbar& vertical() { return list.verticalBar(); }
    CSkinScrollbar& horizontal() { return list.horizontalBar(); }
};

TEST_F(BarTest, ThumbStandsForThePositionWithinTheArrows) {
    vertical().UpdateThumbPosition();
    EXPECT_EQ(vertical().thumbPosition(), 36);
    list.Scroll(0, 97 * kSkinRowHeight);
    vertical().UpdateThumbPosition();
    EXPECT_EQ(vertical().thumbPosition(), 295 - 62) << "held above the down arrow";
    list.Scroll(150, 0);
    horizontal().UpdateThumbPosition();
    // The thumb starts at 25 and moves one pixel for each pixel scrolled: 25 + 150.
    EXPECT_EQ(horizontal().thumbPosition(), 175);
    EXPECT_EQ(horizontal().Thumb(), (WindowRect{175, 0, 26, 20}));
    EXPECT_EQ(horizontal().ForwardArrow(), (WindowRect{449, 0, 26, 20}));
    EXPECT_EQ(vertical().ForwardArrow(), (WindowRect{0, 258, 12, 26}));
}

TEST_F(BarTest, NothingToScrollNeverDividesByZero) {
    CSkinListCtrl empty;
    empty.Init(200, 100);
    CSkinScrollbar& bar = empty.verticalBar();
    bar.UpdateThumbPosition();
    EXPECT_EQ(bar.thumbPosition(), 36);
    // Presses on the thumb, which stands at 36, and drags it; with a limit of 0 the list has to
    // stay at row 0.
    bar.OnLButtonDown(5, 40);
    bar.OnMouseMove(5, 80);
    EXPECT_EQ(empty.topRow(), 0);
    bar.OnLButtonUp(5, 80);
    empty.horizontalBar().UpdateThumbPosition();
    EXPECT_EQ(empty.horizontalBar().thumbPosition(), 25);
}

TEST_F(BarTest, ArrowsScrollOnReleaseTheVerticalOneOnlyWhenPressedThere) {
    // Horizontal: pressed on the track, released on the right arrow: one line.
    horizontal().OnLButtonDown(300, 5);
    horizontal().OnLButtonUp(460, 5);
    EXPECT_EQ(list.scrollX(), kSkinLineScrollPixels);
    // Vertical: pressed on the track, released on the down arrow: nothing.
    vertical().OnLButtonDown(5, 150);
    vertical().OnLButtonUp(5, 270);
    EXPECT_EQ(list.topRow(), 0);
    const TimerChange down = vertical().OnLButtonDown(5, 270);
    EXPECT_EQ(down.set, kRepeatDelayTimer);
    EXPECT_EQ(down.ms, 250);
    // The first timer is a one-time delay that hands over to the faster repeat; it scrolls nothing
    // itself, as the count of 2 after two repeats shows.
    const TimerChange repeat = vertical().OnTimer(kRepeatDelayTimer);
    EXPECT_EQ(repeat.kill, kRepeatDelayTimer);
    EXPECT_EQ(repeat.set, kRepeatTimer);
    EXPECT_EQ(repeat.ms, 50);
    vertical().OnTimer(kRepeatTimer);
    vertical().OnTimer(kRepeatTimer);
    EXPECT_EQ(list.topRow(), 2);
    const TimerChange up = vertical().OnLButtonUp(5, 270);
    EXPECT_EQ(up.kill, kRepeatTimer);
    // The release adds its own line to the two repeated ones.
    EXPECT_EQ(list.topRow(), 3);
    EXPECT_EQ(vertical().OnTimer(kRepeatTimer).kill, kRepeatTimer) << "a stray repeat stops itself";
}

TEST_F(BarTest, TrackPagesAndTheThumbDrags) {
    vertical().UpdateThumbPosition();
    vertical().OnLButtonDown(5, 200);
    vertical().OnLButtonUp(5, 200);
    EXPECT_EQ(list.topRow(), 5) << "a page down, below the thumb";
    // 36 + 5 * 2.03 = 46.15, cut to 46.
    EXPECT_EQ(vertical().thumbPosition(), 46);
    vertical().OnLButtonDown(5, 50);
    vertical().OnLButtonUp(5, 50);
    EXPECT_EQ(list.topRow(), 5) << "on the thumb";
    // The thumb's top is at 46, so y 40 lies on the track between the arrow and the thumb.
    vertical().OnLButtonDown(5, 40);
    vertical().OnLButtonUp(5, 40);
    EXPECT_EQ(list.topRow(), 0) << "a page up, above the thumb";
    // Dragging the thumb's middle to y 113 puts its top at 100: row (100 - 36) / 2.03 = 31.
    vertical().OnLButtonDown(5, vertical().thumbPosition() + 3);
    vertical().OnMouseMove(5, 113);
    EXPECT_EQ(list.topRow(), 31);
    EXPECT_EQ(vertical().thumbPosition(), 100);
    horizontal().OnLButtonDown(30, 5);
    horizontal().OnMouseMove(138, 5);
    // 138 less half the thumb, 13, puts its start at 125, which is 100 past the resting place at
    // 25.
    EXPECT_EQ(list.scrollX(), 100);
}

}  // namespace
