/*
 * Redirects drawing to an off-screen image: the constructor makes the image and its context,
 * callers draw through dc(), and the destructor copies the result to the target, which must
 * therefore outlive the buffer.
 */
#include "launcher/ui/mem_dc.h"

#include <cmath>

namespace Upgrade {

namespace {

WindowRect ClipArea(cairo_t* target) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(target, &x1, &y1, &x2, &y2);
    // Edges round outward so partly covered pixels are kept: a clip from 0.5 to 10.2 gives left 0
    // and width 11.
    const int left = static_cast<int>(std::floor(x1)), top = static_cast<int>(std::floor(y1));
    return {left, top, static_cast<int>(std::ceil(x2)) - left, static_cast<int>(std::ceil(y2)) - top};
}

}  // namespace

CMemDC::CMemDC(cairo_t* target, const WindowRect& area) : target_(target), area_(area) {
    if (area.width <= 0 || area.height <= 0) return;
    picture_ = NewImage(area.width, area.height);
    if (!picture_) return;
    context_.reset(cairo_create(picture_.get()));
    // With an area at (10, 20), drawing at (10, 20) lands on image pixel (0, 0).
    cairo_translate(context_.get(), -area.x, -area.y);
}

CMemDC::CMemDC(cairo_t* target) : CMemDC(target, ClipArea(target)) {}

CMemDC::~CMemDC() {
    if (!context_) return;
    context_.reset();
    cairo_save(target_);
    cairo_rectangle(target_, area_.x, area_.y, area_.width, area_.height);
    cairo_clip(target_);
    cairo_set_source_surface(target_, picture_.get(), area_.x, area_.y);
    // SOURCE replaces the target's pixels, alpha included, instead of blending; the clip above
    // confines that to the area.
    cairo_set_operator(target_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(target_);
    cairo_restore(target_);
}

}  // namespace Upgrade
