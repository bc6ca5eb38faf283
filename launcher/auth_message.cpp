/*
 * Turns key/value pairs or raw bytes into a length-prefixed frame and turns received frames back.
 * Outgoing pairs gather in two parallel lists until Build joins them into the body and writes the
 * frame; SetRawData skips the lists. Incoming bytes are first measured by the static checks, then
 * taken by ParseFrame or ParseRawFrame, and Parse must follow ParseFrame before GetValue can find
 * anything. The body limit of 4096 bytes is what keeps the copies inside the fixed frame buffer.
 */
#include "launcher/auth_message.h"

#include <cstring>

namespace {

// The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24 would
// not fit a signed int.
uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::u16string Decimal(const std::string& digits) { return std::u16string(digits.begin(), digits.end()); }

// GetValue returns a reference, so its "not found" answer needs a string that outlives the call.
const std::u16string kEmpty;

}  // namespace

bool CMsge::AddValue(std::u16string_view key, std::u16string_view text) {
    keys_.emplace_back(key);
    values_.emplace_back(text);
    return true;
}
bool CMsge::AddValue(std::u16string_view key, int32_t value) { return AddValue(key, Decimal(std::to_string(value))); }
bool CMsge::AddValue(std::u16string_view key, uint32_t value) { return AddValue(key, Decimal(std::to_string(value))); }
bool CMsge::AddValue(std::u16string_view key, int64_t value) { return AddValue(key, Decimal(std::to_string(value))); }

int CMsge::Build() {
    frame_.fill(0);
    frameSize_ = 0;
    body_.clear();
    bool fits = true;
    for (std::size_t i = 0; i < keys_.size() && i < values_.size(); ++i) {
        // The 2 is for the two separators. "chUserID" with "player" takes 8 + 6 + 2 = 16 units, or
        // 32 bytes. Checking before appending keeps the body at 2048 units or fewer.
        const std::size_t units = body_.size() + keys_[i].size() + values_[i].size() + 2;
        if (units * 2 > kMaxBodyBytes) {
            fits = false;
            break;
        }
        body_.append(keys_[i]).push_back(kSeparator);
        body_.append(values_[i]).push_back(kSeparator);
    }
    // The lists are emptied on refusal too, so pairs that did not fit cannot slip into the next
    // Build.
    keys_.clear();
    values_.clear();
    if (!fits) {
        body_.clear();
        bodyLength_ = 0;
        return 0;
    }
    bodyLength_ = static_cast<uint32_t>(body_.size() * 2);
    WriteU32(frame_.data(), type_);
    WriteU32(frame_.data() + 4, bodyLength_);
    for (std::size_t i = 0; i < body_.size(); ++i) {
        frame_[kHeaderBytes + 2 * i] = static_cast<uint8_t>(body_[i] & 0xFF);
        frame_[kHeaderBytes + 2 * i + 1] = static_cast<uint8_t>(body_[i] >> 8);
    }
    frameSize_ = bodyLength_ + kHeaderBytes;
    return 1;
}

int CMsge::Parse() {
    std::size_t keys = 0, values = 0;
    std::u16string pendingKey;
    for (std::size_t start = 0; start < body_.size();) {
        std::size_t end = body_.find(kSeparator, start);
        // A last piece without a closing separator still counts.
        if (end == std::u16string::npos) end = body_.size();
        if (end > start) {
            std::u16string token = body_.substr(start, end - start);
            // Equal counts mean the next piece is a key. For a, b, c the pair a/b is stored and c
            // is left over: keys is 2, values is 1, the result is 0 and the pair count is 2.
            if (keys == values) {
                pendingKey = std::move(token);
                ++keys;
            } else {
                AddValue(pendingKey, token);
                ++values;
            }
        }
        start = end + 1;
    }
    pairCount_ = static_cast<uint32_t>(keys);
    return keys == values ? 1 : 0;
}

const std::u16string& CMsge::GetValue(std::u16string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return values_[i];
    return kEmpty;
}

int CMsge::SetRawData(const uint8_t* data, std::size_t length) {
    // A null pointer is accepted only with length 0, which makes a frame of the header alone.
    if (length > kMaxBodyBytes || (!data && length)) return 0;
    WriteU32(frame_.data(), type_);
    WriteU32(frame_.data() + 4, static_cast<uint32_t>(length));
    if (length) std::memcpy(frame_.data() + kHeaderBytes, data, length);
    bodyLength_ = static_cast<uint32_t>(length);
    frameSize_ = bodyLength_ + kHeaderBytes;
    return 1;
}

bool CMsge::ReadHeader(const uint8_t* frame, std::size_t size, uint32_t& type, uint32_t& length) const {
    if (!frame || size < kHeaderBytes) return false;
    type = ReadU32(frame);
    length = ReadU32(frame + 4);
    // The length must be the bytes that follow: a message claiming more, or less, is not one.
    return type != 0 && length <= kMaxBodyBytes && size - kHeaderBytes == length;
}

int CMsge::ParseFrame(const uint8_t* frame, std::size_t size) {
    uint32_t type = 0, length = 0;
    if (!ReadHeader(frame, size, type, length) || length % 2 != 0) return 0;
    // The text is decoded into a local string, so a refusal leaves the message as it was.
    std::u16string body(length / 2, u'\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char16_t>(frame[kHeaderBytes + 2 * i] | (frame[kHeaderBytes + 2 * i + 1] << 8));
        if (body[i] == u'\0') return 0;  // the text is shorter than its length says
    }
    type_ = type;
    bodyLength_ = length;
    body_ = std::move(body);
    frame_.fill(0);
    std::memcpy(frame_.data(), frame, size);
    frameSize_ = static_cast<uint32_t>(size);
    return 1;
}

int CMsge::ParseRawFrame(const uint8_t* frame, std::size_t size) {
    uint32_t type = 0, length = 0;
    if (!ReadHeader(frame, size, type, length)) return 0;
    type_ = type;
    bodyLength_ = length;
    frame_.fill(0);
    // The body goes to the front without its header, so frameSize_ is the body length here, not 8
    // more as after ParseFrame.
    if (length) std::memcpy(frame_.data(), frame + kHeaderBytes, length);
    frameSize_ = length;
    return 1;
}

bool CMsge::CheckHeader(const uint8_t* frame, std::size_t size, uint32_t* messageSize, uint32_t max) {
    if (!frame || size < kHeaderBytes) return false;
    const uint32_t length = ReadU32(frame + 4);
    // A caller's `max` can tighten the limit but not raise it above 4096. The body need not have
    // arrived yet, and the type is not looked at.
    if (length > max || length > kMaxBodyBytes) return false;
    if (messageSize) *messageSize = length + kHeaderBytes;
    return true;
}

bool CMsge::IsComplete(const uint8_t* buffer, std::size_t available, uint32_t* messageSize) {
    if (!buffer || available < kHeaderBytes) return false;
    // The sum is made in 64 bits: a length of 0xFFFFFFFF plus 8 would wrap to 7 in 32 bits and
    // look complete.
    const uint64_t whole = uint64_t{ReadU32(buffer + 4)} + kHeaderBytes;
    if (whole > available) return false;
    if (messageSize) *messageSize = static_cast<uint32_t>(whole);
    return true;
}

void CMsge::Reset() {
    type_ = 0;
    bodyLength_ = 0;
    // Overwrites the characters first, as clear alone only sets the length to zero.
    body_.assign(body_.size(), u'\0');
    body_.clear();
    frame_.fill(0);
    frameSize_ = 0;
    keys_.clear();
    values_.clear();
    pairCount_ = 0;
}
