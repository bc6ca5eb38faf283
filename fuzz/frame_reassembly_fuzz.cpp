// Frame reassembly of bytes from the network. The first input byte picks how the rest is cut into
// reads; whatever the cut, the frames must be those of parsing the whole input at once, the buffer is
// never overrun (ASan) and an oversize header is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "infra/frame_assembler.h"

namespace {

struct Frame {
    uint16_t code;
    std::vector<uint8_t> body;
    bool operator==(const Frame&) const = default;
};

// Straight parse of the whole stream: the frames, and whether it ends at an oversize header.
std::vector<Frame> Reference(const uint8_t* data, size_t size, bool& oversize) {
    std::vector<Frame> out;
    oversize = false;
    size_t at = 0;
    while (size - at >= kFrameHeaderSize) {
        const uint32_t len = uint32_t(data[at]) << 8 | data[at + 1];
        if (len > kMaxFrameBody) {
            oversize = true;
            break;
        }
        if (size - at < kFrameHeaderSize + len) break;
        out.push_back({uint16_t(data[at + 2] << 8 | data[at + 3]),
                       std::vector<uint8_t>(data + at + 4, data + at + 4 + len)});
        at += kFrameHeaderSize + len;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned cut = data[0];
    ++data, --size;

    bool refOversize = false;
    const std::vector<Frame> expected = Reference(data, size, refOversize);

    CFrameAssembler a;
    std::vector<Frame> got;
    bool oversize = false;
    size_t at = 0;
    unsigned round = 0;
    for (;;) {
        FrameView f;
        const auto st = a.Peek(f);
        if (st == CFrameAssembler::Status::Oversize) {
            oversize = true;
            break;
        }
        if (st == CFrameAssembler::Status::Frame) {
            got.push_back({f.code, std::vector<uint8_t>(f.body.begin(), f.body.end())});
            a.Pop();
            continue;
        }
        if (at == size) break;
        const auto space = a.FreeSpace();
        if (space.empty()) std::abort();  // a partial frame always leaves room
        // Read sizes vary with the cut byte and the round: 1, small, or all that fits.
        size_t n = cut == 0 ? space.size() : 1 + (cut * (round + 1)) % 97;
        n = std::min({n, space.size(), size - at});
        std::memcpy(space.data(), data + at, n);
        a.Commit(n);
        at += n;
        ++round;
    }
    if (got != expected || oversize != refOversize) std::abort();
    return 0;
}
