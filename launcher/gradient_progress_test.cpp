#include "launcher/gradient_progress.h"

#include <gtest/gtest.h>

namespace {

int GradientEnd(const ProgressPaint& p) {
    int end = 0;
    for (const ProgressFill& f : p.fills)
        if (f.colour != kButtonFaceColour) end = std::max(end, f.rect.right());
    return end;
}

TEST(GradientProgress, FillsUpToTheStepThatPassesTheFilledWidth) {
    CGradientProgressCtrl bar;
    bar.SetPos(50);
    const ProgressPaint p = bar.Paint(200, 10);
    EXPECT_EQ(GradientEnd(p), 101) << "the step past 100 ends at 101";
    ASSERT_GE(p.fills.size(), 2u);
    EXPECT_EQ(p.fills.back().rect, (WindowRect{101, 0, 99, 10}));
    EXPECT_EQ(p.fills.back().colour, kButtonFaceColour);
    EXPECT_EQ(p.fills.front().colour, RGB(255, 0, 0));
    EXPECT_EQ(p.fills.front().rect.height, 11) << "one below the client";
    EXPECT_EQ(p.fills[1].colour, RGB(254, 0, 1));
    EXPECT_EQ(p.fills.size(), 129u + 1);
    EXPECT_TRUE(p.text.empty());
}

TEST(GradientProgress, AtTheBoundsTheBarIsEmpty) {
    CGradientProgressCtrl bar;
    for (int position : {0, 100, -5, 150}) {
        bar.SetPos(position);
        const ProgressPaint p = bar.Paint(200, 10);
        ASSERT_EQ(p.fills.size(), 1u) << position;
        EXPECT_EQ(p.fills[0].rect, (WindowRect{0, 0, 200, 10}));
        EXPECT_EQ(p.fills[0].colour, kButtonFaceColour);
    }
}

TEST(GradientProgress, TheLowerBoundIsNotSubtracted) {
    CGradientProgressCtrl bar;
    bar.SetRange(50, 150);
    EXPECT_EQ(bar.position(), 50);
    bar.SetPos(100);
    EXPECT_GE(GradientEnd(bar.Paint(300, 10)), 200) << "two thirds, not half";
    EXPECT_LE(GradientEnd(bar.Paint(300, 10)), 202);
    bar.SetStep(25);
    bar.StepIt();
    EXPECT_EQ(bar.position(), 125);
}

TEST(GradientProgress, OneColourFillsTheShareAndPercentShows) {
    CGradientProgressCtrl bar({RGB(9, 9, 9), RGB(9, 9, 9), kButtonFaceColour, RGB(255, 255, 255), true});
    bar.SetPos(25);
    const ProgressPaint p = bar.Paint(200, 10);
    ASSERT_EQ(p.fills.size(), 2u);
    EXPECT_EQ(p.fills[0].rect, (WindowRect{0, 0, 50, 10}));
    EXPECT_EQ(p.fills[1].rect, (WindowRect{50, 0, 150, 10}));
    EXPECT_EQ(p.text, "25%");
    CGradientProgressCtrl negative;
    negative.SetRange(-10, 0);
    negative.SetPos(-5);
    EXPECT_FALSE(negative.Paint(100, 10).fills.empty()) << "an upper bound of 0 divides nothing";
}

}  // namespace
