// PassportInfo: the fields of an auth passport text, tokens separated by ":" (a run of separators
// counts as one, leading ones are skipped):
//   "QS<version>" : user prefix [: server index, from version 12] : user OID
//   [: game code : token level, from version 20] : tail
// Below version 12 the server index is the OID's top byte. Numbers read like a C decimal conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PassportInfo {
    bool valid = false;
    uint8_t version = 0;
    std::u16string userPrefix;
    uint8_t serverIndex = 0;
    uint32_t userOid = 0;
    uint32_t gameCode = 0;
    uint32_t tokenLevel = 1;
    std::u16string tail;

    // Fills the fields from `text`; every field keeps its default when the text is not valid.
    void Parse(std::u16string_view text);
};
