// File-transfer records.
//   "fe" v1  CZTFileEvent  file number u32 | name wstr(256) | 3 x u32 | direction u8
//   "fp" v1  CZTFilePath   path wstr(260)
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

// The state of one file of a transfer, as the file sessions report its progress.
struct CZTFileEvent : Record<CZTFileEvent, SectionTag('f', 'e')> {
    uint32_t fileNumber = 0;  // within its transfer
    CZTFixedString<256> fileName;
    uint32_t transferValue1 = 0;
    uint32_t transferValue2 = 0;
    uint32_t transferValue3 = 0;
    uint8_t direction = 0;  // 0 being received, 1 being sent

    using S = CZTFileEvent;
    static constexpr auto fields = wire::fields(&S::fileNumber, &S::fileName, &S::transferValue1,
                                                &S::transferValue2, &S::transferValue3, &S::direction);
};

struct CZTFilePath : Record<CZTFilePath, SectionTag('f', 'p')> {
    CZTFixedString<260> path;

    using S = CZTFilePath;
    static constexpr auto fields = wire::fields(&S::path);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTFileEvent);
QUOR_RECORD_INSTANCE(CZTFilePath);
