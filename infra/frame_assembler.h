// Reassembly of packet frames from a TCP byte stream. A frame is
//   [u16 big-endian body length][u16 big-endian packet code][body]
// and must fit, header included, in 65535 bytes, so a body is at most 65531 bytes; a header that
// announces more is refused (the connection is then closed), and nothing is ever written past the
// buffer. Senders hold to the same limit: a packet whose body is longer is never framed.
// Bytes are read straight into the free space of one fixed buffer of several frames' size, so a bulk
// transfer takes several frames per read; a partial frame moves to the front only when a whole frame
// might no longer fit behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

inline constexpr uint32_t kFrameHeaderSize = 4;
inline constexpr uint32_t kFrameBufferSize = 65535;
// The buffer reads go into. Pages that no read reaches are never touched.
inline constexpr uint32_t kFrameReadCapacity = 256 * 1024;
// The longest body a frame may carry, sent or received.
inline constexpr uint32_t kMaxFrameBody = kFrameBufferSize - kFrameHeaderSize;

// Writes a frame header for `bodyLength` and `code` (both as their low 16 bits) into `out`.
void PutFrameHeader(uint8_t* out, uint32_t bodyLength, uint32_t code);

struct FrameView {
    uint16_t code = 0;
    std::span<const uint8_t> body;  // inside the assembler's buffer, valid until the next Pop/FreeSpace
};

class CFrameAssembler {
public:
    enum class Status { Frame, NeedMore, Oversize };

    CFrameAssembler();

    // Where the next read may put bytes; never empty unless a complete frame waits to be popped.
    std::span<uint8_t> FreeSpace();
    // `n` bytes (at most FreeSpace().size()) were written at the start of FreeSpace().
    void Commit(std::size_t n);
    // The frame at the front, when it is complete.
    Status Peek(FrameView& out) const;
    // Drops the frame Peek returned.
    void Pop();
    void Clear() { begin_ = end_ = 0; }
    std::size_t Buffered() const { return end_ - begin_; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t begin_ = 0;  // first byte of the front frame
    std::size_t end_ = 0;    // end of the bytes received
};
