// CZTFixedString<N>: a UTF-16 text of at most N - 1 units (N counts the terminator) held behind one
// pointer. Until it is first written the pointer is the capacity's shared empty value, so the many
// text fields of a record that stay empty cost no allocation; the first write takes an owned buffer
// of exactly N units, which the string keeps until Release, Assign(nullptr) or its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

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
    CZTFixedString(CZTFixedString&& other) noexcept = default;
    CZTFixedString& operator=(CZTFixedString&& other) noexcept = default;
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
    bool Allocate() {
        if (owned_) return true;
        owned_.reset(new (std::nothrow) char16_t[N]);
        if (owned_) owned_[0] = 0;
        return owned_ != nullptr;
    }
    // The writable buffer of N units, or null when none could be allocated. Whoever writes it keeps
    // a terminator within the N units.
    char16_t* GetBuffer() { return Allocate() ? owned_.get() : nullptr; }
    void Release() { owned_.reset(); }

    // A null text releases the buffer; any other is cut to N - 1 units.
    void Assign(const char16_t* text) {
        if (!text) {
            Release();
            return;
        }
        size_t length = 0;
        while (length < N - 1 && text[length]) ++length;
        Store(text, length);
    }
    void Assign(std::u16string_view text) {
        // A view may hold a terminator; the string ends there, as it would for a C text.
        const size_t end = std::min<size_t>(text.find(u'\0'), text.size());
        Store(text.data(), std::min<size_t>(end, N - 1));
    }

    friend bool operator==(const CZTFixedString& a, const CZTFixedString& b) { return a.view() == b.view(); }

private:
    static constexpr char16_t kEmpty[1] = {0};

    size_t Length() const {
        size_t length = 0;
        while (length < N && owned_[length]) ++length;
        return length;
    }
    void Store(const char16_t* text, size_t length) {
        if (!Allocate()) return;
        if (length) std::memmove(owned_.get(), text, length * sizeof(char16_t));
        owned_[length] = 0;
    }
    void AssignFrom(const CZTFixedString& other) {
        if (other.owned_) {
            Store(other.owned_.get(), other.Length());
        } else {
            Release();
        }
    }

    std::unique_ptr<char16_t[]> owned_;
};
