/*
 * Runs a picture button in three stages: faces are turned into keyed images up front, pointer
 * events change a few flags, and painting picks a face from those flags. Both SetBitmaps forms
 * fill the slots through MakeFace, the resource form by calling the other. OnMouseMove, OnLeftDown
 * and OnLeftUp update the hover and press flags and report through ButtonChange; they neither draw
 * nor open an address, so the caller acts on the result. DrawOnParentDC gets its slot from
 * CurrentFace, which hands the flags and the filled slots to ChooseFace. SizeToContent has an
 * effect only after faces have been set.
 */
#include "launcher/skin_button.h"

#include <cmath>

namespace {

constexpr std::size_t kMaxUrl = 259;

// Applies `change` to a copy, pixel by pixel, and skips pixels equal to the key so that they still
// match it when an image is made later. Depths other than 24 and 32 bits come back as an unchanged
// copy.
template <typename Change>
Bitmap CopyKeeping(const Bitmap& b, COLORREF key, Change change) {
    Bitmap out = b;
    if (b.bitsPerPixel != 24 && b.bitsPerPixel != 32) return out;
    const int step = b.bitsPerPixel / 8;
    for (int y = 0; y < b.height; ++y) {
        // Starting again from Row(y) avoids assuming that rows follow each other without padding.
        // Bytes lie in the order blue, green, red; a fourth byte is left as it was.
        uint8_t* p = out.Row(y);
        for (int x = 0; x < b.width; ++x, p += step)
            if (RGB(p[2], p[1], p[0]) != key) change(p);
    }
    return out;
}

// The finder hands out a view of the bytes, which has to stay valid until ReadBmp returns.
std::optional<Bitmap> LoadBitmapResource(ResourceFinder find, int id) {
    const std::string_view bytes = find(ResourceType::Bitmap, id);
    return ReadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// The order of the tests is the priority: disabled beats pressed, pressed beats over. With the
// slots {true, true, true, false} a disabled button gets Over; with no over face a missing slot
// gives None.
FaceSlot ChooseFace(bool disabled, bool pressed, bool over, const std::array<bool, 4>& available) {
    const auto orOver = [&](FaceSlot slot) {
        if (available[static_cast<std::size_t>(slot)]) return slot;
        return available[0] ? FaceSlot::Over : FaceSlot::None;
    };
    if (disabled) return orOver(FaceSlot::Disabled);
    if (pressed) return orOver(FaceSlot::Pressed);
    if (over) return orOver(FaceSlot::Over);
    return orOver(FaceSlot::Normal);
}

Bitmap DarkerCopy(const Bitmap& b, COLORREF key) {
    return CopyKeeping(b, key, [](uint8_t* p) {
        // The product is computed as int, so 200 * 3 does not overflow a byte: 600 / 4 = 150.
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(p[i] * 3 / 4);
    });
}

Bitmap GreyCopy(const Bitmap& b, COLORREF key) {
    return CopyKeeping(b, key, [](uint8_t* p) {
        const double lum = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(lum));
    });
}

// Keeps the source bitmap and key beside the image, because DrawOnParentDC needs them to make a
// grey version. On failure `into` may be partly filled; SetBitmaps then frees the whole set.
bool CButtonST::MakeFace(const Bitmap& bitmap, COLORREF key, Face& into) {
    if (bitmap.bitsPerPixel != 24 && bitmap.bitsPerPixel != 32) return false;
    into.bitmap = bitmap;
    into.key = key;
    into.image = SurfaceFromBitmap(bitmap, key);
    return into.image != nullptr;
}

void CButtonST::FreeFaces() {
    for (Face& f : faces_) f = Face{};
    faceWidth_ = faceHeight_ = 0;
}

int CButtonST::SetBitmaps(int normalId, int overId, int pressedId, int disabledId, ResourceFinder find) {
    const std::optional<Bitmap> over = LoadBitmapResource(find, overId);
    const std::optional<Bitmap> normal = LoadBitmapResource(find, normalId);
    const std::optional<Bitmap> pressed = LoadBitmapResource(find, pressedId);
    std::optional<Bitmap> disabled;
    if (disabledId != kNoBitmap) disabled = LoadBitmapResource(find, disabledId);
    // The sources point into the optionals above, which live until the call below has returned. A
    // resource that gave no bitmap becomes a null source.
    const auto source = [](const std::optional<Bitmap>& b) { return FaceSource{b ? &*b : nullptr, kKeyColour}; };
    return SetBitmaps(source(over), source(normal), source(pressed), source(disabled));
}

int CButtonST::SetBitmaps(FaceSource over, std::variant<FaceSource, DerivedFace> normal, FaceSource pressed,
                          FaceSource disabled) {
    // Old faces go first, so each failure below leaves the button without faces rather than with a
    // mix of old and new.
    FreeFaces();
    if (!over.bitmap || over.bitmap->width <= 0 || over.bitmap->height <= 0) return 1;
    const auto set = [&](FaceSlot slot, const Bitmap& bitmap, COLORREF key) {
        return MakeFace(bitmap, key, faces_[static_cast<std::size_t>(slot)]);
    };
    bool ok = set(FaceSlot::Over, *over.bitmap, over.key);
    if (ok) {
        // A derived normal face is made from the over face and takes its key, as the key pixels
        // were kept. A null normal source leaves the slot empty, which is no error: ChooseFace
        // then falls back to the over face.
        if (const auto* derived = std::get_if<DerivedFace>(&normal)) {
            const Bitmap copy = *derived == DerivedFace::Darker ? DarkerCopy(*over.bitmap, over.key)
                                                                : GreyCopy(*over.bitmap, over.key);
            ok = set(FaceSlot::Normal, copy, over.key);
        } else if (const FaceSource& n = std::get<FaceSource>(normal); n.bitmap) {
            ok = set(FaceSlot::Normal, *n.bitmap, n.key);
        }
    }
    if (ok && pressed.bitmap) ok = set(FaceSlot::Pressed, *pressed.bitmap, pressed.key);
    if (ok && disabled.bitmap) ok = set(FaceSlot::Disabled, *disabled.bitmap, disabled.key);
    if (!ok) {
        FreeFaces();
        return 2;
    }
    // The over face's size stands for the whole set; faces of another size are still centred by
    // it.
    faceWidth_ = over.bitmap->width;
    faceHeight_ = over.bitmap->height;
    return 0;
}

int CButtonST::SetPressedStyle(int style) {
    switch (style) {
    case kPressedStyleOffset: pressedDx_ = 1, pressedDy_ = 1; return 0;
    case kPressedStyleDown: pressedDx_ = 0, pressedDy_ = 2; return 0;
    case kPressedStyleNone: pressedDx_ = 0, pressedDy_ = 0; return 0;
    // An unknown style leaves the earlier offsets in force.
    default: return 6;
    }
}

void CButtonST::SizeToContent() {
    if (faces_[0].image) rect_.width = faceWidth_, rect_.height = faceHeight_;
}

void CButtonST::SetURL(const char* text) {
    url_.clear();
    if (!text) return;
    // Longer text is cut at kMaxUrl bytes, not refused.
    url_.assign(text, std::min(std::char_traits<char>::length(text), kMaxUrl));
}

void CButtonST::EnableWindow(bool enable) {
    disabled_ = !enable;
    // A disabled button must not stay lit. The redraw result is not passed on, so the caller
    // repaints by itself.
    if (disabled_) CancelHover();
}

ButtonChange CButtonST::OnMouseMove(int x, int y, bool leftHeld) {
    const bool inside = rect_.Contains(x, y);
    // While held, the button follows the pointer both ways: leaving lifts the pressed look and the
    // hover, coming back restores both. Comparing Pressed() before and after limits redraws to
    // real changes.
    if (held_) {
        const bool was = Pressed();
        pointerInside_ = inside;
        ButtonChange change{was != Pressed()};
        if (!inside && over_) change.redraw |= CancelHover().redraw;
        if (inside && !over_) over_ = true, change.redraw = true;
        return change;
    }
    // The button is down but this control does not hold it, so the press began elsewhere. A hover
    // that is already on still passes, so that it can end below.
    if (leftHeld && !over_) return {};
    if (inside && !disabled_) {
        if (over_) return {};
        over_ = true;
        return {true};
    }
    return CancelHover();
}

ButtonChange CButtonST::CancelHover() {
    if (!over_) return {};
    over_ = false;
    return {true};
}

ButtonChange CButtonST::OnLeftDown(int x, int y) {
    if (disabled_ || !rect_.Contains(x, y)) return {};
    held_ = pointerInside_ = true;
    return {true};
}

ButtonChange CButtonST::OnLeftUp(int x, int y) {
    if (!held_) return {};
    // The release point itself decides the click, so the result is right even if no move came
    // before it. The test comes before the flags are cleared.
    const bool clicked = rect_.Contains(x, y) && !disabled_;
    held_ = pointerInside_ = false;
    return {true, clicked};
}

// With no address the shell is not called and the result is true, so false means only a failed
// opening.
bool CButtonST::OnClicked(LauncherShell& shell) const { return url_.empty() || shell.OpenUrl(url_); }

FaceSlot CButtonST::CurrentFace() const {
    std::array<bool, 4> available{};
    for (std::size_t i = 0; i < faces_.size(); ++i) available[i] = faces_[i].image != nullptr;
    return ChooseFace(disabled_, Pressed(), over_, available);
}

cairo_surface_t* CButtonST::FaceImage(FaceSlot slot) const {
    // None has no slot in the array and must not be used as an index. The returned image stays
    // owned by the button and goes away with its faces.
    if (slot == FaceSlot::None) return nullptr;
    return faces_[static_cast<std::size_t>(slot)].image.get();
}

void CButtonST::DrawOnParentDC(cairo_t* cr) const {
    const FaceSlot slot = CurrentFace();
    cairo_save(cr);
    cairo_rectangle(cr, rect_.x, rect_.y, rect_.width, rect_.height);
    // The clip cuts off a face that is larger than the button or shifted by the pressed offset;
    // the save and restore keep it from affecting the owner's later drawing.
    cairo_clip(cr);
    if (drawBorder_ && (Pressed() || over_)) {
        // A flat button's frame: sunk while pressed, raised under the mouse.
        const double light = Pressed() ? 0.5 : 1.0, dark = Pressed() ? 1.0 : 0.5;
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgb(cr, light, light, light);
        // A line of width 1 centred on a half coordinate covers exactly one row or column of
        // pixels, so the frame is not blurred over two.
        cairo_move_to(cr, rect_.x + 0.5, rect_.y + rect_.height);
        cairo_line_to(cr, rect_.x + 0.5, rect_.y + 0.5);
        cairo_line_to(cr, rect_.x + rect_.width, rect_.y + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, dark, dark, dark);
        cairo_move_to(cr, rect_.x + rect_.width - 0.5, rect_.y);
        cairo_line_to(cr, rect_.x + rect_.width - 0.5, rect_.y + rect_.height - 0.5);
        cairo_line_to(cr, rect_.x, rect_.y + rect_.height - 0.5);
        cairo_stroke(cr);
    }
    if (cairo_surface_t* face = FaceImage(slot)) {
        // The division is done in int, which keeps the face on whole pixels: 5 spare pixels give
        // an offset of 2, not 2.5.
        double x = rect_.x + (rect_.width - faceWidth_) / 2, y = rect_.y + (rect_.height - faceHeight_) / 2;
        if (Pressed()) x += pressedDx_, y += pressedDy_;
        // Declared outside the block below so that the grey image still exists when `face` is used
        // as the source.
        CairoSurface grey;
        if (disabled_ && slot != FaceSlot::Disabled && showDisabledBitmap_) {
            // No face of its own for the disabled look: the chosen face in grey.
            const Face& f = faces_[static_cast<std::size_t>(slot)];
            grey = SurfaceFromBitmap(GreyCopy(f.bitmap, f.key), f.key);
            if (grey) face = grey.get();
        }
        cairo_set_source_surface(cr, face, x, y);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}
