/*
 * Scans a bitmap row by row, collects the runs of pixels that differ from the key, and turns them
 * into rectangles. A row with the same runs as the one above makes that row's rectangles taller;
 * another row starts new ones. Contains then answers hit tests by walking the list.
 */
#include "launcher/window_region.h"

namespace {

struct Run {
    int x, width;
    bool operator==(const Run&) const = default;
};

}  // namespace

bool WindowRegion::Contains(int x, int y) const {
    for (const WindowRect& r : rects)
        if (r.Contains(x, y)) return true;
    return false;
}

std::optional<WindowRegion> CRegionCreator::CreateRegion(const Bitmap* bitmap, COLORREF keyColour, uint16_t key16) const {
    if (!bitmap) return std::nullopt;
    const int bytesPerPixel = bitmap->bitsPerPixel / 8;
    if (bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 4) return std::nullopt;
    // Every row must be backed by stored bytes, since the scan below reads pixels without further
    // bounds checks.
    if (bitmap->pixels.size() < bitmap->bytesPerRow * static_cast<std::size_t>(bitmap->height)) return std::nullopt;

    const auto isKey = [&](const uint8_t* p) {
        if (bytesPerPixel == 2) return static_cast<uint16_t>(p[0] | (p[1] << 8)) == key16;
        // Pixels are stored blue, green, red; a fourth byte at 32 bits is ignored.
        return RGB(p[2], p[1], p[0]) == keyColour;
    };
    WindowRegion region;
    std::vector<Run> previous, runs;
    std::vector<std::size_t> open;  // for each run of the previous row, its rectangle
    for (int y = 0; y < bitmap->height; ++y) {
        runs.clear();
        const uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < bitmap->width;) {
            while (x < bitmap->width && isKey(row + static_cast<std::size_t>(x) * bytesPerPixel)) ++x;
            const int start = x;
            while (x < bitmap->width && !isKey(row + static_cast<std::size_t>(x) * bytesPerPixel)) ++x;
            if (x > start) runs.push_back({start, x - start});
        }
        if (!runs.empty() && runs == previous) {
            // Indices are kept, not pointers, because push_back may move the rectangles.
            for (std::size_t i : open) ++region.rects[i].height;
        } else {
            open.clear();
            for (const Run& r : runs) {
                open.push_back(region.rects.size());
                region.rects.push_back({r.x, y, r.width, 1});
            }
        }
        // Empty rows are remembered as well, so equal runs on either side of a gap stay separate
        // rectangles.
        previous.swap(runs);
    }
    if (region.rects.empty()) return std::nullopt;
    return region;
}
