// CHalvornCombo: the main window's language box, a drop-down list whose closed face and entries
// are PNG pictures with alpha under a white three-letter code. Entries keep the order in which
// they were added (the list never sorts), so a list position is a position in the codes.
//
// Pictures by index: 0 closed, 1 closed under the mouse, 2 closed while the list is open (117 x 24),
// 3 entry selected, 4 entry not selected (117 x 20). Positions are in the owner's coordinates for
// the closed box and in the list's own coordinates for the open list.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "launcher/cairo_image.h"
#include "launcher/rect.h"
#include "launcher/resources.h"
#include "launcher/services.h"

inline constexpr char kPngMissingText[] = "fail to loading IDB_LANGUAGE_SELECTION image";
inline constexpr int kLanguageBoxImageCount = 5;
inline constexpr int kClosedImage = 0, kClosedHoverImage = 1, kClosedOpenImage = 2, kEntrySelectedImage = 3,
                     kEntryImage = 4;
inline constexpr int kLanguageItemHeight = 17;
inline constexpr COLORREF kLanguageListBackground = RGB(0x2C, 0x2C, 0x2C);
inline constexpr COLORREF kLanguageTextColour = RGB(255, 255, 255);

// The PNG resource `id`; when it is missing, says so (with the same text for every id) and gives null.
CairoSurface LoadPngResource(int id, MessagePresenter& messages, ResourceFinder find = BuiltInResource);

class CHalvornCombo {
public:
    void SetItemImage(int index, int pngId, MessagePresenter& messages, ResourceFinder find = BuiltInResource);
    cairo_surface_t* image(int index) const { return images_[static_cast<std::size_t>(index)].get(); }

    // Appends an entry; its position.
    int AddCode(std::string code);
    // The code at `position`, or null for a negative position or one past the end.
    const std::string* GetItemCode(int position) const;
    int GetCount() const { return static_cast<int>(codes_.size()); }
    int GetCurSel() const { return selection_; }
    void SetCurSel(int position) { selection_ = position >= 0 && position < GetCount() ? position : -1; }
    // Null does nothing; otherwise the closed box shows the code.
    void SetDisplayedText(const std::string* code);
    const std::string& displayedText() const { return displayed_; }

    void MoveWindow(int x, int y, int width, int height) { rect_ = {x, y, width, height}; }
    const WindowRect& rect() const { return rect_; }

    // Hover over the closed box; true when its face changed.
    bool OnMouseMove(int x, int y);
    bool OnMouseLeave();
    bool hover() const { return hover_; }

    // The open list: shown below the box, one entry per code; the entry under the pointer (at first
    // the selected one) is drawn as selected.
    void ShowDropDown(bool show);
    bool dropped() const { return dropped_; }
    int hotItem() const { return hot_; }
    // True when the highlighted entry changed.
    bool SetHotItem(int position);
    WindowRect ListRect() const;  // in the owner's coordinates
    WindowRect EntryRect(int position) const;  // in the list's coordinates
    int EntryAt(int x, int y) const;  // -1 for none

    int ClosedImage() const;
    // The closed box into the owner's picture, at the box's place.
    void DrawClosed(cairo_t* cr) const;
    // The whole open list into a picture of ListRect's size.
    void DrawList(cairo_t* cr) const;
    // One entry of the open list into `rect` (list coordinates).
    void DrawItem(cairo_t* cr, int position, const WindowRect& rect, bool selected) const;

private:
    std::array<CairoSurface, kLanguageBoxImageCount> images_;
    std::vector<std::string> codes_;
    std::string displayed_;
    WindowRect rect_;
    int selection_ = -1;
    int hot_ = -1;
    bool hover_ = false;
    bool dropped_ = false;
};
