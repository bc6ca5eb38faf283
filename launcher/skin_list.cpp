/*
 * Holds the rows, columns, selection and scroll position of a report list and answers questions
 * about them; it does no drawing. The vertical position and limit count rows, the horizontal ones
 * pixels. OnScroll, Scroll and SetClientSize all finish in Clamp, which keeps both positions
 * within GetScrollLimit. The two bars reach the list through the ScrollTarget overrides.
 */
#include "launcher/skin_list.h"

#include <algorithm>

namespace {

// ItemText returns a reference, so its empty answer needs an object that outlives the call.
const std::string kNoText;

}  // namespace

// Subtracting frame and caption turns screen positions into the parent's own. The sums reduce to a
// vertical bar 12 longer than the list and a horizontal one 1 longer, the same lengths Init gives
// the bars.
SkinBarPlacement PlaceSkinBars(const WindowRect& l, int frame, int caption) {
    const int right = l.right(), bottom = l.bottom();
    return {{right - frame, l.y - frame - caption - 1, 12, (bottom - frame - caption + 11) - (l.y - frame - caption - 1)},
            {l.x - frame, bottom - frame - caption - 1, (right - frame + 1) - (l.x - frame), 12}};
}

void CSkinListCtrl::Init(int clientWidth, int clientHeight) {
    // Sizes come first, since thumb positions depend on the scroll limits and bar lengths.
    SetClientSize(clientWidth, clientHeight);
    vertical_.SetClientSize(clientHeight + 12);
    horizontal_.SetClientSize(clientWidth + 1);
    vertical_.UpdateThumbPosition();
    horizontal_.UpdateThumbPosition();
}

void CSkinListCtrl::SetClientSize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    Clamp();
}

int CSkinListCtrl::InsertColumn(std::string text, int width) {
    columns_.push_back({std::move(text), std::max(0, width)});
    for (Row& r : rows_) r.texts.resize(columns_.size());
    return static_cast<int>(columns_.size()) - 1;
}

int CSkinListCtrl::InsertItem(std::string text) {
    Row row;
    // Even without columns a row gets one cell, because the next line writes to it.
    row.texts.resize(std::max<std::size_t>(1, columns_.size()));
    row.texts[0] = std::move(text);
    rows_.push_back(std::move(row));
    return rowCount() - 1;
}

void CSkinListCtrl::SetItemText(int row, int column, std::string text) {
    if (row < 0 || row >= rowCount() || column < 0) return;
    auto& texts = rows_[static_cast<std::size_t>(row)].texts;
    // A column past the row's end lengthens the row; a bad row or negative column is ignored.
    if (static_cast<std::size_t>(column) >= texts.size()) texts.resize(static_cast<std::size_t>(column) + 1);
    texts[static_cast<std::size_t>(column)] = std::move(text);
}

const std::string& CSkinListCtrl::ItemText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0) return kNoText;
    const auto& texts = rows_[static_cast<std::size_t>(row)].texts;
    return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : kNoText;
}

void CSkinListCtrl::SetItemSelected(int row, bool selected) {
    if (row >= 0 && row < rowCount()) rows_[static_cast<std::size_t>(row)].selected = selected;
}

bool CSkinListCtrl::IsItemSelected(int row) const {
    return row >= 0 && row < rowCount() && rows_[static_cast<std::size_t>(row)].selected;
}

// Counts whole rows only; a height below the header's gives 0.
int CSkinListCtrl::VisibleRows() const { return std::max(0, (height_ - kSkinHeaderHeight) / kSkinRowHeight); }

int CSkinListCtrl::HitTest(int x, int y) const {
    if (x < 0 || x >= width_ || y < kSkinHeaderHeight || y >= height_) return -1;
    const int row = top_ + (y - kSkinHeaderHeight) / kSkinRowHeight;
    return row < rowCount() ? row : -1;
}

RowColours CSkinListCtrl::ColoursOf(int row) const {
    return IsItemSelected(row) ? RowColours{kSkinSelectedText, kSkinSelectedBackground}
                               : RowColours{kSkinText, kSkinListBackground};
}

int CSkinListCtrl::GetScrollLimit(bool vertical) const {
    if (vertical) return std::max(0, rowCount() - VisibleRows());
    int total = 0;
    for (const SkinColumn& c : columns_) total += c.width;
    return std::max(0, total - width_);
}

void CSkinListCtrl::Clamp() {
    // Limits are at least 0, as std::clamp requires of its upper bound here.
    top_ = std::clamp(top_, 0, GetScrollLimit(true));
    left_ = std::clamp(left_, 0, GetScrollLimit(false));
}

void CSkinListCtrl::OnScroll(bool vertical, int request) {
    const int line = vertical ? 1 : kSkinLineScrollPixels;
    const int page = vertical ? std::max(1, VisibleRows()) : std::max(1, width_);
    int& pos = vertical ? top_ : left_;
    // Left and right requests have the same values as up and down in Windows, so these cases serve
    // both directions.
    switch (request) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    default: break;
    }
    Clamp();
}

void CSkinListCtrl::Scroll(int dx, int dy) {
    left_ += dx;
    // Pixels become whole rows, cut towards zero: 44 / 13 moves 3 rows, and less than 13 moves
    // none.
    top_ += dy / kSkinRowHeight;
    Clamp();
}
