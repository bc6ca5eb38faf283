#include "launcher/gradient_progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void CGradientProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    position_ = lower;
}

ProgressPaint CGradientProgressCtrl::Paint(int width, int height) const {
    ProgressPaint paint;
    const WindowRect client{0, 0, width, height};
    if (position_ <= lower_ || position_ >= upper_) {
        paint.fills.push_back({client, kButtonFaceColour});
        return paint;
    }
    // Single precision, as the bar always computed it.
    // An upper bound of 0 with a position below it (a range of negatives) has no share to fill.
    const float share = upper_ != 0 ? static_cast<float>(position_) / static_cast<float>(upper_) : 0.0f;
    const int filled = static_cast<int>(std::clamp(share, -1.0f, 2.0f) * static_cast<float>(width));
    const int start[3] = {GetRValue(colours_.start), GetGValue(colours_.start), GetBValue(colours_.start)};
    const int end[3] = {GetRValue(colours_.end), GetGValue(colours_.end), GetBValue(colours_.end)};
    int steps = 0;
    for (int c = 0; c < 3; ++c) steps = std::max(steps, std::abs(end[c] - start[c]));
    int edge = 0;
    bool passed = false;
    if (steps == 0) {
        // One colour: the filled part in it, as a gradient of a single step.
        edge = filled;
        paint.fills.push_back({{0, 0, filled, height}, colours_.start});
        passed = true;
    } else {
        const float stepWidth = static_cast<float>(width) / static_cast<float>(steps);
        float increment[3];
        for (int c = 0; c < 3; ++c) increment[c] = static_cast<float>(end[c] - start[c]) / static_cast<float>(steps);
        for (int i = 0; i < steps; ++i) {
            const int left = static_cast<int>(static_cast<float>(i) * stepWidth);
            edge = static_cast<int>(static_cast<float>(i + 1) * stepWidth);
            uint8_t channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(start[c]) +
                                                                   static_cast<float>(i) * increment[c]) & 255);
            paint.fills.push_back({{left, 0, edge - left, height + 1}, RGB(channel[0], channel[1], channel[2])});
            if (edge > filled) {
                passed = true;
                break;
            }
        }
    }
    if (passed && edge < width) paint.fills.push_back({{edge, 0, width - edge, height}, colours_.background});
    if (colours_.showPercentage) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(share) * 100.0);
        paint.text = text;
    }
    return paint;
}
