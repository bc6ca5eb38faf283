// CSkinListCtrl: the launcher's skinned report list, without a toolkit: columns with a header, rows
// of texts, selection, scrolling by rows and pixels, and its two skinned bars (placed beside it in
// its parent). Selected rows are drawn light on blue, every other row on the list's dark blue.
#pragma once

#include <string>
#include <vector>

#include "launcher/bitmap.h"
#include "launcher/rect.h"
#include "launcher/skin_scrollbar.h"

inline constexpr COLORREF kSkinListBackground = RGB(76, 85, 118);
inline constexpr COLORREF kSkinSelectedText = RGB(229, 229, 229);
inline constexpr COLORREF kSkinSelectedBackground = RGB(115, 123, 165);
inline constexpr COLORREF kSkinText = RGB(0, 0, 0);
inline constexpr int kSkinRowHeight = 13;
inline constexpr int kSkinHeaderHeight = 18;
inline constexpr int kSkinLineScrollPixels = 8;

struct SkinColumn {
    std::string text;
    int width = 0;
};

struct RowColours {
    COLORREF text, background;
};

// Where the two bars go, from the list's rectangle on the screen and its parent's frame: `frame` is
// the dialog frame's size (plus one for a thick frame), `caption` the caption's height (0 without).
struct SkinBarPlacement {
    WindowRect vertical, horizontal;
};
SkinBarPlacement PlaceSkinBars(const WindowRect& listOnScreen, int frame, int caption);

class CSkinListCtrl final : public ScrollTarget {
public:
    CSkinListCtrl() : vertical_(this), horizontal_(this) {}

    // The list's own scroll bars are replaced by the two skinned ones.
    void Init(int clientWidth, int clientHeight);
    void SetClientSize(int width, int height);
    int InsertColumn(std::string text, int width);
    int InsertItem(std::string text);
    void SetItemText(int row, int column, std::string text);
    const std::string& ItemText(int row, int column) const;
    void SetItemSelected(int row, bool selected);
    bool IsItemSelected(int row) const;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<SkinColumn>& columns() const { return columns_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int VisibleRows() const;
    int topRow() const { return top_; }
    int scrollX() const { return left_; }
    // The row at a point of the client area, -1 for none (the header included).
    int HitTest(int x, int y) const;
    RowColours ColoursOf(int row) const;

    int GetScrollLimit(bool vertical) const override;
    int GetScrollPos(bool vertical) const override { return vertical ? top_ : left_; }
    void OnScroll(bool vertical, int request) override;
    void Scroll(int dx, int dy) override;

    CSkinVerticleScrollbar& verticalBar() { return vertical_; }
    CSkinHorizontalScrollbar& horizontalBar() { return horizontal_; }

private:
    struct Row {
        std::vector<std::string> texts;
        bool selected = false;
    };
    void Clamp();

    std::vector<SkinColumn> columns_;
    std::vector<Row> rows_;
    int width_ = 0, height_ = 0;
    int top_ = 0, left_ = 0;
    CSkinVerticleScrollbar vertical_;
    CSkinHorizontalScrollbar horizontal_;
};
