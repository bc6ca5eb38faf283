// File-transfer records.
//   "fe" v1  CZTFileEvent  file number u32 | name wstr(256) | 3 x u32 | direction u8
//   "fp" v1  CZTFilePath   path wstr(260)
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

namespace filetransfer {

// The states of a file of a transfer (CZTFileEvent's transferValue1).
enum FileState : uint32_t {
    kOffered = 1,  // upload: waiting for the partner's request
    kSending = 2,
    kSent = 3,
    kOfferedByPartner = 4,  // download: not accepted yet
    kReceiving = 5,
    kReceived = 6,
    kOpenFailed = 100,
    kReadFailed = 101,
    kWriteFailed = 102,      // also more data than announced, or data out of place
    kPartnerFull = 104,      // the partner holds as many files as a transfer may
    kPartnerNoClient = 105,  // no client process of the partner handles files
    kCancelledByUser = 200,
    // any other value: the reason of the partner's cancel
};

}  // namespace filetransfer

// The state of one file of a transfer, as the file sessions report its progress.
struct CZTFileEvent : Record<CZTFileEvent, SectionTag('f', 'e')> {
    uint32_t fileNumber = 0;  // within its transfer
    CZTFixedString<256> fileName;
    uint32_t transferValue1 = 0;  // a filetransfer::FileState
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
