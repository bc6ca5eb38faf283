// One row of a built-in text table: a number (a string id or a slot) and its UTF-16 text. The
// language tables are lists of these, one data file per language.
#pragma once

#include <cstdint>

struct TextRow {
    uint32_t id;
    const char16_t* text;
};
