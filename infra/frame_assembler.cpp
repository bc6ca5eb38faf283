/*
 * Bytes enter at end_ through FreeSpace and Commit and leave at begin_ through Peek and Pop. A
 * caller pops frames until Peek wants more and only then asks for space, because FreeSpace may
 * move the bytes a view points at.
 */
#include "infra/frame_assembler.h"

#include <cstring>

void PutFrameHeader(uint8_t* out, uint32_t bodyLength, uint32_t code) {
    out[0] = uint8_t(bodyLength >> 8);
    out[1] = uint8_t(bodyLength);
    out[2] = uint8_t(code >> 8);
    out[3] = uint8_t(code);
}

CFrameAssembler::CFrameAssembler() : buffer_(new uint8_t[kFrameReadCapacity]) {}

std::span<uint8_t> CFrameAssembler::FreeSpace() {
    // True from begin_ = 196610 on, where 65534 bytes remain, one short of the largest frame.
    if (begin_ > 0 && kFrameReadCapacity - begin_ < kFrameBufferSize) {
        // Move the partial frame to the front, so a whole frame of any allowed size fits behind it.
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return {buffer_.get() + end_, kFrameReadCapacity - end_};
}

void CFrameAssembler::Commit(std::size_t n) {
    const std::size_t room = kFrameReadCapacity - end_;
    end_ += n < room ? n : room;
}

CFrameAssembler::Status CFrameAssembler::Peek(FrameView& out) const {
    const std::size_t have = end_ - begin_;
    if (have < kFrameHeaderSize) return Status::NeedMore;
    const uint8_t* p = buffer_.get() + begin_;
    const uint32_t bodyLength = uint32_t(p[0]) << 8 | p[1];
    // Tested before the wait for the body, so a bad length is refused after four bytes instead of
    // asking for more.
    if (bodyLength > kMaxFrameBody) return Status::Oversize;
    if (have < kFrameHeaderSize + bodyLength) return Status::NeedMore;
    out.code = uint16_t(uint32_t(p[2]) << 8 | p[3]);
    out.body = {p + kFrameHeaderSize, bodyLength};
    return Status::Frame;
}

void CFrameAssembler::Pop() {
    FrameView f;
    if (Peek(f) != Status::Frame) return;
    begin_ += kFrameHeaderSize + f.body.size();
    if (begin_ == end_) begin_ = end_ = 0;
}
