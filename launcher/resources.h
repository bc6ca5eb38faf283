// The pictures built into the launcher, found by kind and number as the program's resources are.
// Bitmaps and PNG pictures are numbered apart: bitmap 185 and PNG 185 are different pictures.
#pragma once

#include <string_view>

enum class ResourceType { Bitmap, Png, Icon };

// The bytes of a resource (a BMP file, a PNG file, or the icon as PNG); empty when there is none.
std::string_view BuiltInResource(ResourceType type, int id);

// Where a window finds its resources; tests give one that lacks some.
using ResourceFinder = std::string_view (*)(ResourceType type, int id);
