// CZTFixedString<N>: a UTF-16 text of at most N - 1 units (N counts the terminator) held behind one
// pointer. A longer text is cut to fit, never inside a surrogate pair: half a pair is no character.
// N is the limit, not the storage: a text takes a buffer of what it holds (rounded up to a few
// units, kept for the next text that fits), and its length is kept beside it, so reading it scans
// nothing. Until it is first written the pointer is the capacity's shared empty value, so the many
// text fields of a record that stay empty cost no allocation. GetBuffer hands out the full N units
// for a caller that writes the text itself; the length is then found at the terminator.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <uint32_t N>
class CZTFixedString {
    static_assert(N >= 1, "a fixed string holds at least its terminator");

public:
    CZTFixedString() = default;
    CZTFixedString(const char16_t* text) { Assign(text); }  // NOLINT: texts convert as in assignment
    CZTFixedString(std::u16string_view text) { Assign(text); }
    // A copy owns its own buffer whenever the source has one, even for an empty text.
    CZTFixedString(const CZTFixedString& other) { AssignFrom(other); }
    CZTFixedString& operator=(const CZTFixedString& other) {
        if (this != &other) AssignFrom(other);
        return *this;
    }
    // The source is left empty, without a buffer.
    CZTFixedString(CZTFixedString&& other) noexcept
        : owned_(std::move(other.owned_)), room_(std::exchange(other.room_, 0)),
          length_(std::exchange(other.length_, 0)) {}
    CZTFixedString& operator=(CZTFixedString&& other) noexcept {
        if (this != &other) {
            owned_ = std::move(other.owned_);
            room_ = std::exchange(other.room_, 0);
            length_ = std::exchange(other.length_, 0);
        }
        return *this;
    }
    CZTFixedString& operator=(const char16_t* text) {
        Assign(text);
        return *this;
    }

    static constexpr uint32_t GetCapacity() { return N; }
    const char16_t* c_str() const { return owned_ ? owned_.get() : kEmpty; }
    std::u16string_view view() const { return owned_ ? std::u16string_view(owned_.get(), Length()) : std::u16string_view(); }
    bool OwnsBuffer() const { return owned_ != nullptr; }

    // Takes an owned buffer holding an empty text when there is none; false when no memory could be
    // had (the string then stays on the shared empty value, which is never written).
    bool Allocate() { return owned_ || Room(0); }
    // The writable buffer of N units, or null when none could be allocated. Whoever writes it keeps
    // a terminator within the N units.
    char16_t* GetBuffer() {
        if (room_ < N) {
            const uint32_t length = owned_ ? Length() : 0;
            std::unique_ptr<char16_t[]> full(new (std::nothrow) char16_t[N]);
            if (!full) return nullptr;
            if (owned_) std::memcpy(full.get(), owned_.get(), size_t(length) * sizeof(char16_t));
            full[length] = 0;
            owned_ = std::move(full);
            room_ = N;
        }
        length_ = kUnknown;  // written from outside: found at the terminator from now on
        return owned_.get();
    }
    void Release() {
        owned_.reset();
        room_ = length_ = 0;
    }
    // A string without a buffer (so empty) takes `other`'s, whose text is dropped: the next text
    // that fits is stored without allocating. Any other string is left as it is.
    void AdoptBuffer(CZTFixedString& other) {
        if (owned_ || !other.owned_ || &other == this) return;
        owned_ = std::move(other.owned_);
        room_ = std::exchange(other.room_, 0);
        other.length_ = 0;
        owned_[0] = 0;
        length_ = 0;
    }
    // Zeroes every unit of the buffer before it is released: for a secret, which must not stay in
    // freed memory.
    void Wipe() {
        if (owned_) {
            volatile char16_t* units = owned_.get();
            for (uint32_t i = 0; i < room_; ++i) units[i] = 0;
        }
        Release();
    }

    // A null text releases the buffer; any other is cut to N - 1 units.
    void Assign(const char16_t* text) {
        if (!text) {
            Release();
            return;
        }
        size_t length = 0;
        while (length < N - 1 && text[length]) ++length;
        if (length == N - 1) return StoreCut(text);
        Store(text, length);
    }
    void Assign(std::u16string_view text) {
        // A view may hold a terminator; the string ends there, as it would for a C text.
        const size_t end = std::min<size_t>(text.find(u'\0'), text.size());
        if (end > N - 1) return StoreCut(text.data());
        Store(text.data(), end);
    }
    // `count` UTF-16LE units at `units` (any alignment, not inside this string's buffer), cut to
    // N - 1 units and at a terminator among them, as a decoded text is kept.
    void AssignUnits(const uint8_t* units, uint32_t count) {
        const uint32_t kept = std::min(count, N - 1);
        if (kept == 0 && !owned_) return;  // empty already, and no buffer is needed to say so
        if (!Room(kept)) return;
        length_ = CopyUnitsToZero(owned_.get(), units, kept);
        owned_[length_] = 0;
        if (length_ == kept && count > kept) DropSplitPair();
    }

    friend bool operator==(const CZTFixedString& a, const CZTFixedString& b) { return a.view() == b.view(); }

private:
    static constexpr char16_t kEmpty[1] = {0};
    static constexpr uint32_t kUnknown = UINT32_MAX;

    // A text of at least N - 1 units, cut when it goes on. Out of line: inlined where a short text
    // is assigned, it led gcc to take the cut for a read past that text.
    [[gnu::noinline]] void StoreCut(const char16_t* text) { Store(text, N - 1, text[N - 1] != 0); }
    // After a cut: a last unit that opens a surrogate pair goes too.
    void DropSplitPair() {
        if (length_ > 0 && owned_[length_ - 1] >= 0xD800 && owned_[length_ - 1] <= 0xDBFF) owned_[--length_] = 0;
    }

    // Copies `count` units from `in` (any alignment) up to the first zero unit among them and
    // returns how many came before it (`count` when there is none). Decoding a text is mostly this,
    // so it goes eight units at a time, copying and looking for the zero in one pass.
    static uint32_t CopyUnitsToZero(char16_t* out, const uint8_t* in, uint32_t count) {
        uint32_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const auto block = [&](uint32_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * size_t(at)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
            return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        };
        if (count >= 8) {
            for (; i + 8 <= count; i += 8) {
                if (const uint32_t zeros = block(i)) return i + uint32_t(std::countr_zero(zeros)) / 2;
            }
            if (i == count) return count;
            // The last units as one block ending at `count`; those before i had no zero.
            const uint32_t last = count - 8;
            if (const uint32_t zeros = block(last)) return last + uint32_t(std::countr_zero(zeros)) / 2;
            return count;
        }
#endif
        for (; i < count; ++i) {
            const char16_t unit = char16_t(in[2 * i] | in[2 * i + 1] << 8);
            if (unit == 0) return i;
            out[i] = unit;
        }
        return count;
    }
    uint32_t Length() const {
        if (length_ != kUnknown) return length_;
        uint32_t length = 0;
        while (length < N && owned_[length]) ++length;
        return length;
    }
    // A buffer for `length` units and the terminator; what it held is not kept.
    bool Room(uint32_t length) {
        if (owned_ && room_ > length) return true;
        const uint32_t room = std::min<uint32_t>(N, (length + 8) & ~uint32_t(7));
        std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[room]);
        if (!buffer) return false;
        buffer[0] = 0;
        owned_ = std::move(buffer);
        room_ = room;
        length_ = 0;
        return true;
    }
    // `cut`: the text went on past `length` units. With no memory to be had, what was held stays.
    void Store(const char16_t* text, size_t length, bool cut = false) {
        if (owned_ && room_ > length) {
            if (length) std::memmove(owned_.get(), text, length * sizeof(char16_t));  // may be its own units
        } else {
            std::unique_ptr<char16_t[]> old = std::move(owned_);  // the text may live in it
            const uint32_t oldRoom = std::exchange(room_, 0);
            if (!Room(uint32_t(length))) {
                owned_ = std::move(old);  // no memory: keep what was held
                room_ = oldRoom;
                return;
            }
            if (length) std::memcpy(owned_.get(), text, length * sizeof(char16_t));
        }
        owned_[length] = 0;
        length_ = uint32_t(length);
        if (cut) DropSplitPair();
    }
    void AssignFrom(const CZTFixedString& other) {
        if (other.owned_) {
            Store(other.owned_.get(), other.Length());
        } else {
            Release();
        }
    }

    std::unique_ptr<char16_t[]> owned_;
    uint32_t room_ = 0;    // units of owned_, the terminator's included
    uint32_t length_ = 0;  // units before the terminator, or kUnknown after GetBuffer
};
