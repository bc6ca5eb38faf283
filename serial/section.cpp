/*
 * Holds the parts of the field writers and readers that grow a stream, allocate a text or convert
 * between code pages. Narrow text passes through UTF-16 both ways: EncodeStringA converts and
 * hands over to EncodeStringW, and both narrow readers start from DecodeAllocStringW, which
 * replaces the decoder's previous wide text.
 */
#include "serial/section.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

// Stands for an empty text without an allocation; no decoder owns it.
const char16_t kEmptyWide[1] = {0};

}  // namespace

// ---- writers ----

void CZTStreamWriter::PutCountedGrowing(CZTSimpleStream& stream, size_t count, const void* bytes, size_t size) {
    if (count > UINT32_MAX) {
        stream.Reserve(UINT64_MAX);  // cannot be framed: fail the stream rather than cut it
        return;
    }
    uint8_t length[kMaxCompactLengthSize];
    const size_t lengthSize = EncodeCompactLength(uint32_t(count), length);
    // Room for both first, so that a failure leaves no length without its bytes.
    if (!stream.Reserve(uint64_t(lengthSize) + size)) return;
    stream.Write(length, lengthSize);
    if (size) stream.Write(bytes, size);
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

// ---- readers ----

const char16_t* CZTSimpleStreamDecoder::DecodeAllocStringW() {
    wide_.reset();
    const char16_t* missing = sectionRules_ ? kEmptyWide : nullptr;
    if (!stream_.IsValid()) return missing;
    const uint32_t units = DecodeLength();
    if (units == 0) return kEmptyWide;
    // Widened before doubling: 0x80000000 units would double to 0 in 32 bits and pass. On failure
    // the length stays consumed, the units do not.
    if (Remaining() < uint64_t(units) * 2) return missing;
    wide_.reset(new (std::nothrow) char16_t[size_t(units) + 1]);
    if (!wide_) return missing;
    std::memcpy(wide_.get(), Take(uint64_t(units) * 2), size_t(units) * 2);
    wide_[units] = 0;
    return wide_.get();
}

char* CZTSimpleStreamDecoder::DecodeStringA(char* buffer, uint32_t size) {
    const char16_t* wide = DecodeAllocStringW();
    // Null comes only from a decoder without section rules; under them a missing text is empty and
    // gets written to the buffer.
    if (!wide) return nullptr;
    // Tested after the read, so the position has moved over the text, and before size - 1 could
    // wrap.
    if (size == 0) return buffer;
    const uint32_t codePage = stream_.GetCodePage();
    const std::optional<std::string> narrow = plat::Utf16ToCodePage(codePage, wide);
    const std::string_view text = narrow ? std::string_view(*narrow) : std::string_view();
    // With size 3, "hé" in UTF-8 has 3 bytes for 2 places; the cut keeps only "h".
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
