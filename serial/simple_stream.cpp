#include "serial/simple_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "infra/stream_cryptor.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kTailRoom = 4;

// Little-endian, the in-memory order here.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Whole pages with room to spare; 0 when the size no longer fits a u32 capacity.
uint32_t PagesFor(uint64_t bytes) {
    const uint64_t capacity = (bytes / kPage + 1) * kPage;
    return capacity > UINT32_MAX ? 0 : uint32_t(capacity);
}

}  // namespace

uint8_t* CZTSimpleStream::Acquire(uint32_t capacity) {
    if (capacity <= kInlineCapacity) return inline_;
    return static_cast<uint8_t*>(std::malloc(capacity));
}

void CZTSimpleStream::ReleaseBuffer() {
    if (owned_ != inline_) std::free(owned_);
    owned_ = nullptr;
}

void CZTSimpleStream::Forget() {
    data_ = nullptr;
    owned_ = nullptr;
    n_ = capacity_ = position_ = 0;
    valid_ = false;
    cryptorVersion_ = 0;
}

void CZTSimpleStream::Clear() {
    ReleaseBuffer();
    Forget();
    failed_ = false;
}

void CZTSimpleStream::Fail() {
    ReleaseBuffer();
    Forget();
    failed_ = true;
}

bool CZTSimpleStream::Fresh(uint64_t k) {
    const uint32_t capacity = k + kFrameOverhead <= kInlineCapacity ? kInlineCapacity : PagesFor(k + kFrameOverhead);
    uint8_t* buffer = capacity ? Acquire(capacity) : nullptr;
    if (!buffer) {
        Fail();
        return false;
    }
    std::memset(buffer, 0, kFrameHeaderSize);  // an unframed head reads as no cryptor's tag
    data_ = owned_ = buffer;
    capacity_ = capacity;
    n_ = 0;
    position_ = kFrameHeaderSize;
    valid_ = true;
    return true;
}

bool CZTSimpleStream::Grow(uint64_t need) {
    if (need + kTailRoom <= capacity_) return true;
    if (owned_ == inline_ && need + kTailRoom <= kInlineCapacity) {
        capacity_ = kInlineCapacity;  // a copied small frame takes the rest of the inline room
        return true;
    }
    // A buffer that grows at least doubles, so a long encode copies each byte a bounded number of times.
    const uint32_t capacity = PagesFor(std::max<uint64_t>(need + kTailRoom, capacity_ ? uint64_t(capacity_) * 2 - 1 : 0));
    // Every byte is kept, more than the bytes before the position that must survive.
    uint8_t* buffer = nullptr;
    if (capacity && owned_ == inline_) {
        buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (buffer) std::memcpy(buffer, inline_, capacity_);
    } else if (capacity) {
        buffer = static_cast<uint8_t*>(std::realloc(owned_, capacity));
    }
    if (!buffer) {
        Fail();
        return false;
    }
    data_ = owned_ = buffer;
    capacity_ = capacity;
    return true;
}

int CZTSimpleStream::Reserve(uint64_t k) {
    if (failed_) return 0;
    if (IsBorrowed()) {
        // Writing into a borrowed frame starts an empty one; the caller's bytes stay as they are.
        Forget();
        return Fresh(k);
    }
    if (!valid_ || !owned_) {
        Clear();
        return Fresh(k);
    }
    return Grow(uint64_t(position_) + k);
}

void CZTSimpleStream::Rewind(bool clear) {
    position_ = kFrameHeaderSize;
    if (clear) {
        n_ = 0;
        failed_ = false;
    }
}

bool CZTSimpleStream::WriteGrowing(const void* bytes, size_t size) {
    if (!Reserve(size)) return false;
    const End end = EndAfter(uint32_t(size));
    if (size) std::memcpy(owned_ + position_, bytes, size);
    SetEnd(end);
    return true;
}

uint32_t CZTSimpleStream::GetFrameSize() const { return data_ ? n_ + kFrameOverhead : 0; }

int CZTSimpleStream::Encrypt(uint8_t version) {
    cryptorVersion_ = version;
    const CStreamCryptor* cryptor = GetStreamCryptorRegistry().FindByVersion(version);
    if (!cryptor) return 0;
    const uint64_t extra = cryptor->GetEncryptedSize(n_) - n_;
    if (!Reserve(extra)) return 0;
    cryptorVersion_ = version;  // a borrowed frame dropped by Reserve forgot it
    // After Rewind(false) the position lies before the payload end; room is needed behind n.
    if (!Grow(uint64_t(kFrameHeaderSize) + n_ + extra)) return 0;
    if (cryptor->Encrypt(owned_ + kFrameHeaderSize, capacity_ - kFrameOverhead, n_) != kCryptorOk) return 0;
    position_ = kFrameHeaderSize + n_;
    return 1;
}

const uint8_t* CZTSimpleStream::GetFrame() {
    if (!data_ || !owned_) return data_;  // a borrowed frame already carries its own tags
    const CStreamCryptor* cryptor = GetStreamCryptorRegistry().FindByVersion(cryptorVersion_);
    Store32(owned_, cryptor ? cryptor->GetHeadTag() : 0);
    Store32(owned_ + 4, n_);
    if (cryptor) Store32(owned_ + kFrameHeaderSize + n_, cryptor->GetTailTag());
    return owned_;
}

int CZTSimpleStream::SetFrame(const void* frame, size_t available, bool borrow) {
    if (!frame) return 0;
    Clear();
    const auto* bytes = static_cast<const uint8_t*>(frame);
    if (available < kFrameOverhead) return 0;
    const CStreamCryptor* cryptor = GetStreamCryptorRegistry().FindByHeadTag(Load32(bytes));
    if (!cryptor) return 0;
    const uint32_t n = Load32(bytes + 4);
    if (n > available - kFrameOverhead || n > UINT32_MAX - kFrameOverhead) return 0;
    if (Load32(bytes + kFrameHeaderSize + n) != cryptor->GetTailTag()) return 0;

    if (borrow) {
        data_ = bytes;
    } else {
        owned_ = Acquire(n + kFrameOverhead);
        if (!owned_) return 0;
        std::memcpy(owned_, bytes, n + kFrameOverhead);
        data_ = owned_;
        capacity_ = n + kFrameOverhead;
    }
    n_ = n;
    position_ = kFrameHeaderSize;
    valid_ = true;
    cryptorVersion_ = cryptor->GetVersion();
    if (!Decrypt()) {
        Clear();
        return 0;
    }
    return 1;
}

int CZTSimpleStream::Decrypt() {
    if (cryptorVersion_ == 0) return 1;
    const CStreamCryptor* cryptor = GetStreamCryptorRegistry().FindByVersion(cryptorVersion_);
    if (!cryptor || !valid_ || !data_) return 0;
    uint32_t length = n_;
    if (!owned_) {
        // The caller's bytes are never written: they are unsealed into a buffer of their own size,
        // the frame's head and tail around it.
        const uint32_t capacity = n_ + kFrameOverhead;
        uint8_t* plain = Acquire(capacity);
        if (!plain) return 0;
        if (cryptor->DecryptTo(data_ + kFrameHeaderSize, length, plain + kFrameHeaderSize) != kCryptorOk) {
            if (plain != inline_) std::free(plain);
            return 0;
        }
        std::memcpy(plain, data_, kFrameHeaderSize);
        data_ = owned_ = plain;
        capacity_ = capacity;
        n_ = length;
        return 1;
    }
    if (cryptor->Decrypt(owned_ + kFrameHeaderSize, capacity_ - kFrameHeaderSize, length) != kCryptorOk) return 0;
    n_ = length;
    return 1;
}
