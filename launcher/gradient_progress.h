// CGradientProgressCtrl: a progress bar whose filled part is a colour gradient, without a toolkit:
// the range, position and step, and what a paint of a bar of a given size fills with which colour.
//
// The filled width is position / upper bound of the width (the lower bound is not subtracted). The
// gradient has one step per unit of the largest channel difference of its two colours; its steps
// stop at the first one that passes the filled width, and the rest of the bar gets the background.
// A position at or outside the bounds shows the empty bar in the face colour.
#pragma once

#include <string>
#include <vector>

#include "launcher/bitmap.h"
#include "launcher/rect.h"

inline constexpr COLORREF kButtonFaceColour = RGB(240, 240, 240);

struct GradientColours {
    COLORREF start = RGB(255, 0, 0);
    COLORREF end = RGB(0, 0, 255);
    COLORREF background = kButtonFaceColour;
    COLORREF text = RGB(255, 255, 255);
    bool showPercentage = false;
};

struct ProgressFill {
    WindowRect rect;
    COLORREF colour;
};

struct ProgressPaint {
    std::vector<ProgressFill> fills;  // in order
    std::string text;                 // the percentage, centred in white; empty: none
};

class CGradientProgressCtrl {
public:
    explicit CGradientProgressCtrl(GradientColours colours = {}) : colours_(colours) {}

    void SetRange(int lower, int upper);
    void SetPos(int position) { position_ = position; }
    void SetStep(int step) { step_ = step; }
    void StepIt() { position_ += step_; }
    int position() const { return position_; }
    const GradientColours& colours() const { return colours_; }

    ProgressPaint Paint(int width, int height) const;

private:
    int lower_ = 0, upper_ = 100, step_ = 10, position_ = 0;
    GradientColours colours_;
};
