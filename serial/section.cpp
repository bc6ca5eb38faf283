#include "serial/section.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

const char16_t kEmptyWide[1] = {0};

// Little-endian is the in-memory order on this platform: a value is its first `width` bytes.
static_assert(std::endian::native == std::endian::little);

void Store(uint8_t* out, uint64_t v, size_t width) { std::memcpy(out, &v, width); }

uint64_t Load(const uint8_t* p, size_t width) {
    uint64_t v = 0;
    std::memcpy(&v, p, width);
    return v;
}

}  // namespace

size_t EncodeCompactLength(uint32_t v, uint8_t out[kMaxCompactLengthSize]) {
    if (v < 0x40) {
        out[0] = uint8_t(v << 2);
        return 1;
    }
    if (v < 0x4000) {
        Store(out, v << 2 | 1, 2);
        return 2;
    }
    if (v < 0x40000000) {
        Store(out, v << 2 | 2, 4);
        return 4;
    }
    out[0] = 3;
    Store(out + 1, v, 4);
    return 5;
}

size_t DecodeCompactLength(const uint8_t* p, size_t available, uint32_t& v) {
    static constexpr size_t kSizes[4] = {1, 2, 4, 5};
    if (available == 0) return 0;
    const size_t size = kSizes[p[0] & 3];
    if (available < size) return 0;
    v = size == 5 ? uint32_t(Load(p + 1, 4)) : uint32_t(Load(p, size) >> 2);
    return size;
}

// ---- writers ----

void CZTStreamWriter::PutCounted(uint32_t count, const void* bytes, size_t size) {
    uint8_t length[kMaxCompactLengthSize];
    const size_t lengthSize = EncodeCompactLength(count, length);
    // Room for both first, so that a failure leaves no length without its bytes.
    if (!stream_.Reserve(uint64_t(lengthSize) + size)) return;
    Put(length, lengthSize);
    if (size) Put(bytes, size);
}

void CZTStreamWriter::EncodeLength(uint32_t v) {
    uint8_t bytes[kMaxCompactLengthSize];
    Put(bytes, EncodeCompactLength(v, bytes));
}

void CZTStreamWriter::EncodeStringW(const char16_t* text) {
    EncodeStringW(text ? std::u16string_view(text, plat::Utf16Length(text)) : std::u16string_view());
}

void CZTStreamWriter::EncodeStringW(std::u16string_view text) {
    if (text.size() > UINT32_MAX) {
        stream_.Reserve(UINT64_MAX);  // cannot be framed: fail the stream rather than cut the text
        return;
    }
    // UTF-16LE on the wire is the in-memory form on this little-endian platform.
    PutCounted(uint32_t(text.size()), text.data(), text.size() * sizeof(char16_t));
}

void CZTStreamWriter::EncodeStringA(const char* text) {
    if (!text) {
        EncodeLength(0);
        return;
    }
    // A code page this system does not know converts nothing, as the system converter would.
    const std::optional<std::u16string> wide = plat::CodePageToUtf16(stream_.GetCodePage(), text);
    EncodeStringW(wide ? std::u16string_view(*wide) : std::u16string_view());
}

void CZTStreamWriter::EncodeBinary(const void* data, size_t size) {
    if (size > UINT32_MAX) {
        stream_.Reserve(UINT64_MAX);
        return;
    }
    PutCounted(uint32_t(size), data, size);
}

CZTSerializableEncoder::CZTSerializableEncoder(CZTSimpleStream& stream, SectionHeader header)
    : CZTStreamWriter(stream) {
    // Room first: the length word's offset is only known once a dropped borrowed frame or a
    // cleared stream has its fresh buffer.
    if (!stream_.Reserve(8)) return;
    lengthOffset_ = stream_.GetPosition() + 4;
    EncodeU32(header.Pack());
    EncodeU32(0);
    open_ = true;
}

CZTSerializableEncoder::~CZTSerializableEncoder() { Close(); }

std::optional<uint32_t> CZTSerializableEncoder::Close() {
    if (!open_) return result_;
    open_ = false;
    const uint32_t position = stream_.GetPosition();
    if (stream_.HasFailed() || !stream_.IsValid() || position < lengthOffset_ + 4) return result_;
    const uint32_t length = position - lengthOffset_ - 4;
    if (stream_.Patch32(lengthOffset_, length)) result_ = length;
    return result_;
}

// ---- readers ----

CZTSimpleStreamDecoder::CZTSimpleStreamDecoder(CZTSimpleStream& stream, bool sectionRules)
    : stream_(stream), sectionRules_(sectionRules) {}

CZTSimpleStreamDecoder::~CZTSimpleStreamDecoder() = default;

uint32_t CZTSimpleStreamDecoder::DecodeLength() {
    const uint32_t available = Remaining();
    if (available == 0) return 0;
    uint32_t v = 0;
    const size_t size = DecodeCompactLength(stream_.data_ + stream_.position_, available, v);
    if (size == 0) return 0;
    stream_.position_ += uint32_t(size);
    return v;
}

bool CZTSimpleStreamDecoder::DecodeStringUnits(const uint8_t*& units, uint32_t& count) {
    if (!stream_.IsValid() && !sectionRules_) return false;
    count = DecodeLength();
    units = nullptr;
    if (count == 0) return true;
    units = Take(uint64_t(count) * 2);
    return units != nullptr;
}

char16_t* CZTSimpleStreamDecoder::DecodeStringW(char16_t* buffer, uint32_t capacity) {
    const uint8_t* units = nullptr;
    uint32_t count = 0;
    if (!DecodeStringUnits(units, count) || capacity == 0) return buffer;
    const uint32_t kept = std::min(count, capacity - 1);
    if (kept) std::memcpy(buffer, units, size_t(kept) * 2);
    buffer[kept] = 0;
    return buffer;
}

const char16_t* CZTSimpleStreamDecoder::DecodeAllocStringW() {
    wide_.reset();
    const char16_t* missing = sectionRules_ ? kEmptyWide : nullptr;
    if (!stream_.IsValid()) return missing;
    const uint32_t units = DecodeLength();
    if (units == 0) return kEmptyWide;
    if (Remaining() < uint64_t(units) * 2) return missing;
    wide_.reset(new (std::nothrow) char16_t[size_t(units) + 1]);
    if (!wide_) return missing;
    std::memcpy(wide_.get(), Take(uint64_t(units) * 2), size_t(units) * 2);
    wide_[units] = 0;
    return wide_.get();
}

char* CZTSimpleStreamDecoder::DecodeStringA(char* buffer, uint32_t size) {
    const char16_t* wide = DecodeAllocStringW();
    if (!wide) return nullptr;
    if (size == 0) return buffer;
    const uint32_t codePage = stream_.GetCodePage();
    const std::optional<std::string> narrow = plat::Utf16ToCodePage(codePage, wide);
    const std::string_view text = narrow ? std::string_view(*narrow) : std::string_view();
    const size_t kept = plat::NarrowCutPoint(codePage, text, size - 1);
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = 0;
    return buffer;
}

const char* CZTSimpleStreamDecoder::DecodeAllocStringA() {
    const char16_t* wide = DecodeAllocStringW();
    if (!wide) return nullptr;
    narrow_.reset();
    const std::optional<std::string> narrow = plat::Utf16ToCodePage(stream_.GetCodePage(), wide);
    const std::string_view text = narrow ? std::string_view(*narrow) : std::string_view();
    narrow_.reset(new (std::nothrow) char[text.size() + 1]);
    if (!narrow_) return nullptr;
    std::memcpy(narrow_.get(), text.data(), text.size());
    narrow_[text.size()] = 0;
    return narrow_.get();
}

uint32_t CZTSimpleStreamDecoder::DecodeBinary(void* buffer, uint32_t maximum) {
    const uint32_t size = DecodeLength();
    if (size == 0) return 0;
    const uint8_t* p = Take(size);
    if (!p) return 0;
    const uint32_t copied = std::min(size, maximum);
    if (copied) std::memcpy(buffer, p, copied);
    return copied;
}

CZTSerializableDecoder::CZTSerializableDecoder(CZTSimpleStream& stream, uint16_t tag)
    : CZTSimpleStreamDecoder(stream, true) {
    const uint32_t start = stream_.GetPosition();
    const uint32_t header = DecodeU32();
    length_ = DecodeU32();
    bodyStart_ = stream_.GetPosition();
    if (stream_.IsValid() && header >> 16 == tag) {
        accepted_ = true;
        layout_ = uint8_t(header);
        sectionEnd_ = uint64_t(bodyStart_) + length_;
    } else {
        stream_.position_ = start;
        length_ = 0;
    }
}

CZTSerializableDecoder::~CZTSerializableDecoder() {
    if (accepted_ && stream_.IsValid()) stream_.position_ = uint32_t(Bound());
}
