// The skinned list's two home-made scroll bars, without a toolkit: where their arrows and thumb lie,
// where the thumb stands for the list's scroll position, and what a press, a release, a drag and the
// repeat timers make the list do. A list with nothing to scroll (a scroll limit of 0) keeps the
// thumb at its first place and is never scrolled by a drag.
//
// Horizontal bar (client width W, 20 high): left arrow x 0..26, right arrow W-26..W, thumb 26 wide
// from x 25 to W-51. Vertical bar (client height H, 12 wide): up arrow y 11..37, down arrow
// H-37..H-11, thumb 26 high from y 36 to H-62.
#pragma once

#include "launcher/rect.h"

// Scroll requests as the list takes them.
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3;
inline constexpr int SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3;

// What a bar scrolls.
class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    virtual int GetScrollLimit(bool vertical) const = 0;
    virtual int GetScrollPos(bool vertical) const = 0;
    virtual void OnScroll(bool vertical, int request) = 0;
    // By pixels; the vertical distance in whole rows.
    virtual void Scroll(int dx, int dy) = 0;
};

inline constexpr int kRepeatDelayTimer = 2, kRepeatTimer = 1;
inline constexpr int kRepeatDelayMs = 250, kRepeatMs = 50;

// Timers a bar asks its window to start or stop (0: none).
struct TimerChange {
    int kill = 0;
    int kill2 = 0;
    int set = 0;
    int ms = 0;
};

class CSkinScrollbar {
public:
    // `vertical` picks the geometry; the bar scrolls `list`.
    CSkinScrollbar(bool vertical, ScrollTarget* list) : vertical_(vertical), list_(list), thumb_(vertical ? 36 : 25) {}
    void SetClientSize(int length) { length_ = length; }  // W or H

    WindowRect BackArrow() const;     // left or up
    WindowRect ForwardArrow() const;  // right or down
    WindowRect Thumb() const;
    int thumbPosition() const { return thumb_; }
    double thumbFraction() const { return fraction_; }

    void UpdateThumbPosition();
    void LimitThumbPosition();

    TimerChange OnLButtonDown(int x, int y);
    TimerChange OnLButtonUp(int x, int y);
    void OnMouseMove(int x, int y);
    TimerChange OnTimer(int id);
    bool captured() const { return captured_; }

private:
    int Along(int x, int y) const { return vertical_ ? y : x; }
    int First() const { return vertical_ ? 36 : 25; }
    int Last() const { return vertical_ ? length_ - 62 : length_ - 51; }
    double Ratio() const;  // pixels per scroll unit, 0 with nothing to scroll
    void Step(int request);

    bool vertical_;
    ScrollTarget* list_;
    int length_ = 0;
    int thumb_;
    double fraction_ = 0;
    bool backPressed_ = false, forwardPressed_ = false, thumbPressed_ = false;
    bool captured_ = false;
};

// The two bars by their names in the control set.
class CSkinHorizontalScrollbar : public CSkinScrollbar {
public:
    explicit CSkinHorizontalScrollbar(ScrollTarget* list = nullptr) : CSkinScrollbar(false, list) {}
};
class CSkinVerticleScrollbar : public CSkinScrollbar {
public:
    explicit CSkinVerticleScrollbar(ScrollTarget* list = nullptr) : CSkinScrollbar(true, list) {}
};
