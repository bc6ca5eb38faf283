// BMP files as the launcher reads its pictures: the bitmap, its window region and its image.
#include <cstddef>
#include <cstdint>

#include "launcher/bitmap.h"
#include "launcher/cairo_image.h"
#include "launcher/window_region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bitmap = ReadBmp(data, size);
    if (!bitmap || static_cast<std::size_t>(bitmap->width) * bitmap->height > 1u << 20) return 0;
    CRegionCreator().CreateRegion(&*bitmap, kKeyColour, kKeyColour565);
    SurfaceFromBitmap(*bitmap, kKeyColour);
    return 0;
}
