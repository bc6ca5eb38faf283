// The reader of the public C header (client/include/quorlink.h) over any bytes: as a reply whose body
// is walked as a friend list, as an event, and as nested sections of texts. No read leaves the bytes
// given, and a reader never stands past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/include/quorlink.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckReader(const quorlink_reader& r) { Check(r.at <= r.end); }

void ReadText(quorlink_reader& r) {
    char text[16];
    quorlink_get_text(&r, text, sizeof text);
    Check(std::memchr(text, 0, sizeof text) != nullptr);
    CheckReader(r);
}

// Sections inside sections, a text at each level, down to a bound.
void Walk(quorlink_reader& r, int depth) {
    while (!r.failed && r.at < r.end) {
        quorlink_reader body;
        if (depth < 8 && quorlink_get_section(&r, nullptr, nullptr, &body)) {
            CheckReader(body);
            Walk(body, depth + 1);
        } else {
            ReadText(r);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exactly sized: ASan sees reads past the end
    const uint32_t available = uint32_t(bytes.size());
    quorlink_reader body;
    uint32_t result = 0;
    if (quorlink_open_reply(bytes.data(), available, &result, &body)) {
        Check(body.end <= available);
        for (uint32_t c = quorlink_get_u32(&body); c > 0 && !body.failed; --c) {
            quorlink_reader category;
            if (!quorlink_get_section(&body, nullptr, nullptr, &category)) break;
            for (int i = 0; i < 3; ++i) quorlink_get_u32(&category);
            ReadText(category);
            for (uint32_t n = quorlink_get_u32(&category); n > 0 && !category.failed; --n) {
                quorlink_reader record;
                if (!quorlink_get_section(&category, nullptr, nullptr, &record)) break;
                ReadText(record);
                quorlink_get_u64(&record);
            }
        }
        CheckReader(body);
    }
    // An event frame is read by its own length word: only when the bytes hold it all.
    if (size >= QUORLINK_FRAME_OVERHEAD && quorlink_frame_bytes(bytes.data()) <= available &&
        quorlink_open_event(bytes.data(), &body)) {
        Walk(body, 0);
    }
    quorlink_reader frame;
    if (quorlink_open_frame(&frame, bytes.data(), available)) Walk(frame, 0);
    return 0;
}
