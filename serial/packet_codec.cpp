#include "serial/packet_codec.h"

namespace wire {

SmartBodyWriter::~SmartBodyWriter() = default;

void SmartBodyWriter::EncodeFrame(const CZTSerializable* const* records, size_t count) {
    if (frame_) {
        frame_->Rewind(true);
    } else {
        frame_.emplace();
    }
    bool encoded = true;
    for (size_t i = 0; encoded && i < count; ++i) encoded = records[i]->Encode(*frame_) == 1;
    // A fresh stream that found no memory for its first page holds no buffer and gives no frame.
    const uint8_t* frame = encoded ? frame_->GetFrame() : nullptr;
    if (!frame) {
        out_.SetFailed();
        return;
    }
    out_.WriteBlob(frame, frame_->GetFrameSize());
}

SmartBodyReader::~SmartBodyReader() = default;

char16_t* SmartBodyReader::DecodeStringW(char16_t* buffer, uint32_t capacity) {
    if (refused_) {
        if (buffer && capacity > 0) buffer[0] = 0;
    } else if (!in_.ReadString(buffer, capacity)) {
        refused_ = true;
    }
    return buffer;
}

void SmartBodyReader::DecodeStringW(std::u16string& text) {
    if (refused_) {
        text.clear();
    } else if (!in_.ReadString(text)) {
        refused_ = true;
    }
}

uint32_t SmartBodyReader::DecodeBinary(void* buffer, uint32_t maximum) {
    if (refused_) return 0;
    uint32_t length = maximum;
    if (!in_.ReadBlob(buffer, length)) {
        refused_ = true;
        return 0;
    }
    return length;
}

void SmartBodyReader::DecodeFrame(CZTSerializable* const* records, size_t count) {
    if (refused_) return;
    uint32_t length = UINT32_MAX;
    const uint8_t* bytes = in_.ReadBlob(nullptr, length);
    if (!frame_) frame_.emplace();
    // The frame is read where it lies in the stream, which outlives this reader's use of it.
    if (!bytes || frame_->SetFrame(bytes, length, true) != 1) {
        refused_ = true;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (records[i]->Decode(*frame_) != 1) {
            refused_ = true;
            return;
        }
    }
}

}  // namespace wire
