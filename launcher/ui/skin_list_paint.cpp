/*
 * Paints the list in two buffered passes, first the background and rows, then the header band on
 * top. Both passes start at minus the horizontal scroll offset and advance by the same column
 * widths, which keeps titles above their cells.
 */
#include "launcher/ui/skin_list_paint.h"

#include <algorithm>

#include "launcher/cairo_image.h"
#include "launcher/ui/mem_dc.h"

namespace {

constexpr double kHeaderFontSize = 8;
constexpr double kRowFontSize = 10;
constexpr int kCellPadding = 6;
constexpr char kHeaderFont[] = "Sevenet 7";

}  // namespace

void CSkinHeaderCtrl::OnPaint(cairo_t* cr) const {
    const WindowRect band{0, 0, list_.width(), kSkinHeaderHeight};
    Upgrade::CMemDC buffer(cr, band);
    cairo_t* dc = buffer.dc();
    if (!dc) return;
    FillRect(dc, band, kSkinListBackground);
    int x = -list_.scrollX();
    for (const SkinColumn& column : list_.columns()) {
        // The title keeps 2 pixels free on each side: a 100 pixel column at x 0 gets text from 2
        // to 98.
        const WindowRect text{x + 2, 2, column.width - 4, kSkinHeaderHeight - 4};
        DrawTextCentred(dc, column.text, text, kHeaderFontSize, kSkinText, false, true, kHeaderFont);
        x += column.width;
    }
}

void PaintSkinList(cairo_t* cr, CSkinListCtrl& list) {
    list.verticalBar().UpdateThumbPosition();
    list.horizontalBar().UpdateThumbPosition();
    const WindowRect client{0, 0, list.width(), list.height()};
    {
        Upgrade::CMemDC buffer(cr, client);
        cairo_t* dc = buffer.dc();
        // Leaves the whole function, so a list without a size gets no header either.
        if (!dc) return;
        FillRect(dc, client, kSkinListBackground);
        // Each row's colours are decided for that row alone, while it is drawn.
        const int rows = std::min(list.VisibleRows() + 1, list.rowCount() - list.topRow());
        // One row beyond VisibleRows() is drawn for a partly visible last line, but none past the
        // end: with 20 rows, the top at 17 and 5 visible, min(6, 3) gives 3.
        for (int i = 0; i < rows; ++i) {
            const int row = list.topRow() + i;
            const RowColours colours = list.ColoursOf(row);
            const int y = kSkinHeaderHeight + i * kSkinRowHeight;
            // The fill spans the list's full width, so the row's colour also covers the space
            // right of the last column.
            FillRect(dc, {0, y, list.width(), kSkinRowHeight}, colours.background);
            int x = -list.scrollX();
            for (std::size_t c = 0; c < list.columns().size(); ++c) {
                const int w = list.columns()[c].width;
                // The clip cuts long text at the cell's edge. Clips only ever shrink by
                // intersection, so without the restore below the next cell would have nothing left
                // to draw in.
                cairo_save(dc);
                cairo_rectangle(dc, x, y, w, kSkinRowHeight);
                cairo_clip(dc);
                cairo_select_font_face(dc, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(dc, kRowFontSize);
                cairo_set_source_rgb(dc, GetRValue(colours.text) / 255.0, GetGValue(colours.text) / 255.0,
                                     GetBValue(colours.text) / 255.0);
                // Cairo places text by its baseline, here 3 pixels above the row's bottom.
                cairo_move_to(dc, x + kCellPadding, y + kSkinRowHeight - 3);
                cairo_show_text(dc, list.ItemText(row, static_cast<int>(c)).c_str());
                cairo_restore(dc);
                x += w;
            }
        }
    }
    // Must follow the closed scope above: that buffer reaches the target in its destructor and
    // covers the header band too.
    CSkinHeaderCtrl(list).OnPaint(cr);
}
