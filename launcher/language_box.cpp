/*
 * Keeps the state of a drop-down language selector and draws it with cairo. Mouse and list calls
 * change only the hover, open and highlight fields and report whether anything changed; the const
 * draw methods turn that state into pictures and text. Entries have to be added before one can be
 * selected or highlighted, because positions are checked against the current count. A picture that
 * failed to load stays null and drawing skips it.
 */
#include "launcher/language_box.h"

#include "launcher/startup.h"

namespace {

constexpr std::size_t kShownCodeLength = 3;
constexpr double kCodeFontSize = 11;
// Where the closed box writes its code, in its own coordinates.
constexpr WindowRect kClosedTextRect{0, 4, 105, 16};
// What the list copies of an entry picture.
constexpr int kEntrySourceWidth = 117, kEntrySourceHeight = 17;

void PaintImage(cairo_t* cr, cairo_surface_t* image, double x, double y) {
    cairo_set_source_surface(cr, image, x, y);
    cairo_paint(cr);
}

}  // namespace

CairoSurface LoadPngResource(int id, MessagePresenter& messages, ResourceFinder find) {
    CairoSurface image = LoadPng(find(ResourceType::Png, id));
    // The framework's message box, captioned with the application's name.
    if (!image) messages.Show({kApplicationName, kPngMissingText, MessageIcon::Error});
    return image;
}

void CHalvornCombo::SetItemImage(int index, int pngId, MessagePresenter& messages, ResourceFinder find) {
    if (index < 0 || index >= kLanguageBoxImageCount) return;
    // A failed load stores null here, so it also drops a picture set earlier at this index.
    images_[static_cast<std::size_t>(index)] = LoadPngResource(pngId, messages, find);
}

int CHalvornCombo::AddCode(std::string code) {
    codes_.push_back(std::move(code));
    return GetCount() - 1;
}

const std::string* CHalvornCombo::GetItemCode(int position) const {
    if (position < 0 || position >= GetCount()) return nullptr;
    // The pointer goes into the vector, so a later AddCode may leave it dangling.
    return &codes_[static_cast<std::size_t>(position)];
}

void CHalvornCombo::SetDisplayedText(const std::string* code) {
    if (code) displayed_ = *code;
}

bool CHalvornCombo::OnMouseMove(int x, int y) {
    // Moving off the box counts as leaving it, so the owner gets true once for that move too.
    if (!rect_.Contains(x, y)) return OnMouseLeave();
    if (hover_) return false;
    hover_ = true;
    return true;
}

bool CHalvornCombo::OnMouseLeave() {
    if (!hover_) return false;
    hover_ = false;
    return true;
}

void CHalvornCombo::ShowDropDown(bool show) {
    dropped_ = show;
    // With nothing selected the list opens at -1, without a highlight.
    hot_ = show ? selection_ : -1;
}

bool CHalvornCombo::SetHotItem(int position) {
    // -1 is accepted and clears the highlight; with three entries 2 is the highest position taken.
    if (position < -1 || position >= GetCount() || position == hot_) return false;
    hot_ = position;
    return true;
}

WindowRect CHalvornCombo::ListRect() const {
    return {rect_.x, rect_.bottom(), rect_.width, kLanguageItemHeight * GetCount()};
}

WindowRect CHalvornCombo::EntryRect(int position) const {
    return {0, position * kLanguageItemHeight, rect_.width, kLanguageItemHeight};
}

int CHalvornCombo::EntryAt(int x, int y) const {
    // A negative y has to be refused before the division, which rounds towards zero: -5 / 17 is 0
    // and would hit the first entry.
    if (x < 0 || x >= rect_.width || y < 0) return -1;
    const int position = y / kLanguageItemHeight;
    return position < GetCount() ? position : -1;
}

int CHalvornCombo::ClosedImage() const {
    // The open list wins over hover.
    if (dropped_) return kClosedOpenImage;
    return hover_ ? kClosedHoverImage : kClosedImage;
}

void CHalvornCombo::DrawClosed(cairo_t* cr) const {
    cairo_save(cr);
    cairo_rectangle(cr, rect_.x, rect_.y, rect_.width, rect_.height);
    // The clip cuts off what is taller than the box: in a box 17 high, a 24-pixel face loses its
    // last 7 rows.
    cairo_clip(cr);
    if (cairo_surface_t* face = image(ClosedImage())) PaintImage(cr, face, rect_.x, rect_.y);
    const WindowRect text{rect_.x + kClosedTextRect.x, rect_.y + kClosedTextRect.y, kClosedTextRect.width,
                          kClosedTextRect.height};
    DrawTextCentred(cr, std::string_view(displayed_).substr(0, kShownCodeLength), text, kCodeFontSize,
                    kLanguageTextColour);
    cairo_restore(cr);
}

void CHalvornCombo::DrawList(cairo_t* cr) const {
    const WindowRect list = ListRect();
    FillRect(cr, {0, 0, list.width, list.height}, kLanguageListBackground);
    for (int i = 0; i < GetCount(); ++i) DrawItem(cr, i, EntryRect(i), i == hot_);
}

void CHalvornCombo::DrawItem(cairo_t* cr, int position, const WindowRect& rect, bool selected) const {
    const std::string* code = GetItemCode(position);
    if (!code) return;
    // The entry picture is stretched over the entry grown by a pixel to the left, top and right
    // (and, when not selected, downwards).
    const WindowRect dest{rect.x - 1, rect.y - 1, rect.width + 2, rect.height + (selected ? 1 : 2)};
    if (cairo_surface_t* picture = image(selected ? kEntrySelectedImage : kEntryImage)) {
        cairo_save(cr);
        cairo_rectangle(cr, dest.x, dest.y, dest.width, dest.height);
        cairo_clip(cr);
        // Moving before scaling keeps the offset in unscaled pixels. For a 117-wide entry, dest is
        // 119 wide and 18 or 19 high, filled from 117 x 17 source pixels.
        cairo_translate(cr, dest.x, dest.y);
        cairo_scale(cr, static_cast<double>(dest.width) / kEntrySourceWidth,
                    static_cast<double>(dest.height) / kEntrySourceHeight);
        cairo_set_source_surface(cr, picture, 0, 0);
        // Padding repeats the edge pixels, so the stretched border does not blend with
        // transparency. It applies to the current source and so must follow the call that sets it.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, kEntrySourceWidth, kEntrySourceHeight);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Outside the save and restore pair, so the text is not stretched with the picture.
    const WindowRect text{rect.x, rect.y - 1, rect.width, rect.height};
    DrawTextCentred(cr, std::string_view(*code).substr(0, kShownCodeLength), text, kCodeFontSize, kLanguageTextColour);
}
