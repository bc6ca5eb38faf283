// CButtonST: the launcher's picture button. It keeps its state (mouse over, pressed, disabled) and up
// to four faces with a key colour (mouse over, which is also the fallback, normal, pressed,
// disabled), and draws its current face into its owner's picture at its own place: the owner's paint
// composes the faces, the button's own paint draws nothing. A click on a button with an address
// opens it in the desktop's browser. Pointer positions are in the owner's coordinates.
//
// Of the original control only what the launcher uses is here: no icons, title text, check-box
// mode, menu, tooltip, cursor or transparent background copy.
#pragma once

#include <array>
#include <string>
#include <variant>

#include "launcher/bitmap.h"
#include "launcher/cairo_image.h"
#include "launcher/resources.h"
#include "launcher/services.h"
#include "launcher/window_region.h"

enum class FaceSlot { Over, Normal, Pressed, Disabled, None };

// Which face a button shows: disabled shows the disabled face, pressed the pressed face, the mouse
// over it the over face, otherwise the normal face; each falls back to the over face when missing.
FaceSlot ChooseFace(bool disabled, bool pressed, bool over, const std::array<bool, 4>& available);

// Copies that keep the key-colour pixels: each channel lowered by 25 %, or the luminance
// 0.299 R + 0.587 G + 0.114 B in all three. For 24- and 32-bit bitmaps.
Bitmap DarkerCopy(const Bitmap& bitmap, COLORREF key);
Bitmap GreyCopy(const Bitmap& bitmap, COLORREF key);

struct FaceSource {
    const Bitmap* bitmap = nullptr;  // null: no face
    COLORREF key = kKeyColour;
};
// In place of a normal face: a copy of the over face.
enum class DerivedFace { Darker = -3, Grey = -2 };

inline constexpr int kNoBitmap = -1;
inline constexpr int kPressedStyleOffset = 0, kPressedStyleDown = 1, kPressedStyleNone = 2;

// What a pointer event did to the button.
struct ButtonChange {
    bool redraw = false;   // the face changed
    bool clicked = false;  // a click: the button was released over itself after a press on it
};

class CButtonST {
public:
    CButtonST() = default;
    CButtonST(const CButtonST&) = delete;
    CButtonST& operator=(const CButtonST&) = delete;

    // Loads the bitmap resources (over first, then normal, pressed, and disabled unless kNoBitmap)
    // and sets them with the key colour magenta. The result of the other form.
    int SetBitmaps(int normalId, int overId, int pressedId, int disabledId, ResourceFinder find = BuiltInResource);
    // 0 on success; 1 when the over face is missing or empty, 2 when a face's format cannot carry a
    // key colour (only 24 and 32 bits can). On a failure the button is left without faces.
    int SetBitmaps(FaceSource over, std::variant<FaceSource, DerivedFace> normal, FaceSource pressed, FaceSource disabled);
    // 0, or 6 for a style other than the three.
    int SetPressedStyle(int style);
    // The button takes the over face's size.
    void SizeToContent();
    void SetDrawBorder(bool draw) { drawBorder_ = draw; }
    // At most 259 characters of `text` (null: none).
    void SetURL(const char* text);
    const std::string& url() const { return url_; }

    void MoveWindow(int x, int y, int width, int height) { rect_ = {x, y, width, height}; }
    const WindowRect& rect() const { return rect_; }
    void EnableWindow(bool enable);
    bool disabled() const { return disabled_; }
    bool over() const { return over_; }

    // The pointer moved; `leftHeld` when the left button is down. A press that began elsewhere
    // does not light the button up.
    ButtonChange OnMouseMove(int x, int y, bool leftHeld);
    // The pointer left the owner (or the owner lost the mouse): the hover ends.
    ButtonChange CancelHover();
    // The left button went down at (x, y) over this button; the button holds the pointer until the
    // release. A double click counts as a press.
    ButtonChange OnLeftDown(int x, int y);
    ButtonChange OnLeftDoubleClick(int x, int y) { return OnLeftDown(x, y); }
    ButtonChange OnLeftUp(int x, int y);
    // What a click does of itself: a button with an address opens it. False when the address could
    // not be handed to the opener.
    bool OnClicked(LauncherShell& shell) const;

    FaceSlot CurrentFace() const;
    // The face's image (keyed pixels transparent), null when there is none.
    cairo_surface_t* FaceImage(FaceSlot slot) const;
    // Draws the current face into the owner's picture at the button's place.
    void DrawOnParentDC(cairo_t* cr) const;

private:
    struct Face {
        Bitmap bitmap;
        COLORREF key = kKeyColour;
        CairoSurface image;
    };
    static bool MakeFace(const Bitmap& bitmap, COLORREF key, Face& into);
    void FreeFaces();
    bool Pressed() const { return held_ && pointerInside_; }

    std::array<Face, 4> faces_;  // by FaceSlot: over, normal, pressed, disabled
    int faceWidth_ = 0, faceHeight_ = 0;
    WindowRect rect_;
    int pressedDx_ = 1, pressedDy_ = 1;
    bool showDisabledBitmap_ = true;
    bool drawBorder_ = true;
    bool over_ = false;
    bool held_ = false;           // the left button went down on the button and is not up yet
    bool pointerInside_ = false;  // while held
    bool disabled_ = false;
    std::string url_;
};
