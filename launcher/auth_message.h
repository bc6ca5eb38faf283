// CMsge: one message of the launcher's auth-message protocol, a key/value text in a small frame.
//
// Frame (little-endian): u32 message type | u32 body length in bytes (0 to 4096) | body.
// Body of a key/value message: UTF-16LE "key" U+0001 "value" U+0001 for each pair, no terminator.
// A raw message carries any bytes as its body.
//
// Pairs added with AddValue are written into the frame by Build (which uses them up); Parse splits
// a received body back into pairs, which GetValue looks up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMsge {
public:
    static constexpr uint32_t kMaxBodyBytes = 4096;
    static constexpr uint32_t kHeaderBytes = 8;
    static constexpr char16_t kSeparator = u'\x0001';

    void SetType(uint32_t type) { type_ = type; }
    uint32_t GetType() const { return type_; }
    const uint8_t* GetFrame() const { return frame_.data(); }
    uint32_t GetFrameSize() const { return frameSize_; }
    uint32_t GetBodyLength() const { return bodyLength_; }
    const std::u16string& GetBody() const { return body_; }
    uint32_t GetPairCount() const { return pairCount_; }

    bool AddValue(std::u16string_view key, std::u16string_view text);
    bool AddValue(std::u16string_view key, int32_t value);
    bool AddValue(std::u16string_view key, uint32_t value);
    bool AddValue(std::u16string_view key, int64_t value);

    // Writes the pairs (and empties their lists) into the frame; 0, and no frame, when the body would
    // pass 4096 bytes.
    int Build();
    // The body's pairs (empty pieces between separators are skipped); 0 when a key has no value.
    int Parse();
    // The value of the first pair whose key is `key`; empty when there is none.
    const std::u16string& GetValue(std::u16string_view key) const;

    // A raw message of `length` bytes at `data`; 0 when they pass 4096.
    int SetRawData(const uint8_t* data, std::size_t length);

    // Takes the `size` bytes at `frame` as one whole key/value message. Refused (0): fewer than 8
    // bytes, type 0, a body length above 4096, odd, or other than the bytes that follow the header,
    // or a body whose text ends (a zero unit) before its length says.
    int ParseFrame(const uint8_t* frame, std::size_t size);
    // Takes one whole raw message; its body then begins the frame buffer (GetFrame, GetFrameSize).
    // Refused as above except that the body may hold any bytes.
    int ParseRawFrame(const uint8_t* frame, std::size_t size);

    // The header at `frame` (`size` bytes there): true when its body length is at most `max`, with
    // the whole message's size.
    static bool CheckHeader(const uint8_t* frame, std::size_t size, uint32_t* messageSize, uint32_t max);
    // True when the `available` bytes at `buffer` begin with a whole message, with its size.
    static bool IsComplete(const uint8_t* buffer, std::size_t available, uint32_t* messageSize);

    // Type 0, body, frame and pairs cleared (the frame's bytes are wiped, as it may carry a password).
    void Reset();

private:
    bool ReadHeader(const uint8_t* frame, std::size_t size, uint32_t& type, uint32_t& length) const;

    std::u16string body_;
    uint32_t type_ = 0;
    uint32_t bodyLength_ = 0;
    std::array<uint8_t, kHeaderBytes + kMaxBodyBytes> frame_{};
    std::vector<std::u16string> keys_, values_;  // in step: the n-th key belongs to the n-th value
    uint32_t pairCount_ = 0;
    uint32_t frameSize_ = 0;
};
