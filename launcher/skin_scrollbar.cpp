/*
 * Turns mouse and timer events on a scroll bar into scroll requests to its list, and the list's
 * position back into a thumb place. Arrows and paging go through Step, which reads the list's
 * position again after each request, while a drag moves the thumb first and scrolls the list by
 * the difference. No timer is started here: the handlers return a TimerChange for the window to
 * carry out.
 */
#include "launcher/skin_scrollbar.h"

namespace {

constexpr int kArrow = 26, kThumb = 26;
constexpr int kHorizontalHeight = 20, kVerticalWidth = 12;
constexpr int kUpArrowTop = 11;
// The run of the thumb: the bar less both arrows and the thumb itself.
constexpr int kHorizontalSpare = 75, kVerticalSpare = 98;
constexpr int kRowPixels = 13;

}  // namespace

WindowRect CSkinScrollbar::BackArrow() const {
    return vertical_ ? WindowRect{0, kUpArrowTop, kVerticalWidth, kArrow} : WindowRect{0, 0, kArrow, kHorizontalHeight};
}

WindowRect CSkinScrollbar::ForwardArrow() const {
    return vertical_ ? WindowRect{0, length_ - 37, kVerticalWidth, kArrow}
                     : WindowRect{length_ - kArrow, 0, kArrow, kHorizontalHeight};
}

WindowRect CSkinScrollbar::Thumb() const {
    return vertical_ ? WindowRect{0, thumb_, kVerticalWidth, kThumb} : WindowRect{thumb_, 0, kThumb, kHorizontalHeight};
}

// With H = 298 and a scroll limit of 100 the vertical thumb has 298 - 98 = 200 pixels to run, so
// the ratio is 2.
double CSkinScrollbar::Ratio() const {
    const int limit = list_ ? list_->GetScrollLimit(vertical_) : 0;
    if (limit <= 0) return 0;
    return static_cast<double>(length_ - (vertical_ ? kVerticalSpare : kHorizontalSpare)) / limit;
}

void CSkinScrollbar::LimitThumbPosition() {
    // The far end is checked first, so a bar too short for its thumb ends at First().
    if (thumb_ + kThumb > length_ - (vertical_ ? 37 : kArrow)) thumb_ = Last();
    if (thumb_ < First()) thumb_ = First();
}

void CSkinScrollbar::UpdateThumbPosition() {
    const double place = Ratio() * (list_ ? list_->GetScrollPos(vertical_) : 0);
    thumb_ = static_cast<int>(place) + First();
    fraction_ = vertical_ ? 0 : place - static_cast<int>(place);
    LimitThumbPosition();
}

void CSkinScrollbar::Step(int request) {
    if (!list_) return;
    list_->OnScroll(vertical_, request);
    UpdateThumbPosition();
}

TimerChange CSkinScrollbar::OnLButtonDown(int x, int y) {
    captured_ = true;
    if (Thumb().Contains(x, y)) {
        thumbPressed_ = true;
        return {};
    }
    // A press only marks the arrow and starts the delay; the scrolling comes from the release or
    // the repeat timer.
    if (ForwardArrow().Contains(x, y)) forwardPressed_ = true;
    else if (BackArrow().Contains(x, y)) backPressed_ = true;
    else return {};
    return {0, 0, kRepeatDelayTimer, kRepeatDelayMs};
}

TimerChange CSkinScrollbar::OnLButtonUp(int x, int y) {
    // Puts the thumb back where the list stands before the hit tests below use it.
    UpdateThumbPosition();
    captured_ = false;
    // The horizontal bar scrolls by an arrow released over it wherever the press was; the vertical
    // one only by the arrow that was pressed.
    if (BackArrow().Contains(x, y)) {
        if (!vertical_ || backPressed_) Step(SB_LINEUP);
    } else if (ForwardArrow().Contains(x, y)) {
        if (!vertical_ || forwardPressed_) Step(SB_LINEDOWN);
    } else if (!Thumb().Contains(x, y)) {
        Step(Along(x, y) <= thumb_ ? SB_PAGEUP : SB_PAGEDOWN);
    }
    backPressed_ = forwardPressed_ = thumbPressed_ = false;
    return {kRepeatTimer, kRepeatDelayTimer, 0, 0};
}

void CSkinScrollbar::OnMouseMove(int x, int y) {
    if (!thumbPressed_ || !list_) return;
    thumb_ = Along(x, y) - kThumb / 2;
    const double ratio = Ratio();
    if (ratio > 0) {
        // With a ratio of 2, a thumb dragged to 136 stands for row (136 - 36) / 2 = 50; from row
        // 40 the list scrolls 10 rows, or 130 pixels.
        const int wanted = static_cast<int>((thumb_ - First()) / ratio) - list_->GetScrollPos(vertical_);
        if (vertical_) list_->Scroll(0, wanted * kRowPixels);
        else list_->Scroll(wanted, 0);
    }
    LimitThumbPosition();
}

TimerChange CSkinScrollbar::OnTimer(int id) {
    if (id == kRepeatDelayTimer) {
        if (!backPressed_ && !forwardPressed_) return {kRepeatDelayTimer};
        // The delay runs once and hands over to the repeat, so the first repeated step comes about
        // 300 ms after the press.
        return {kRepeatDelayTimer, 0, kRepeatTimer, kRepeatMs};
    }
    if (id == kRepeatTimer) {
        if (forwardPressed_) Step(SB_LINEDOWN);
        else if (backPressed_) Step(SB_LINEUP);
        else return {kRepeatTimer};
    }
    return {};
}
