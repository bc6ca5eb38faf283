// The skinned list's painting with cairo: the header on the list's blue with each column's title
// centred (cut with "..." when too long), then the visible rows, selected ones light on blue. The
// scroll bars draw nothing of their own.
#pragma once

#include <cairo.h>

#include "launcher/skin_list.h"

// The list's header: it keeps nothing of its own and paints the list's columns.
class CSkinHeaderCtrl {
public:
    explicit CSkinHeaderCtrl(const CSkinListCtrl& list) : list_(list) {}

    // The header into the list's top band.
    void OnPaint(cairo_t* cr) const;

private:
    const CSkinListCtrl& list_;
};
// The whole list (header included) at (0, 0), double-buffered; the thumbs are updated first.
void PaintSkinList(cairo_t* cr, CSkinListCtrl& list);
