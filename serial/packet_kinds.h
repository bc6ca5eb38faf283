// Field kinds that packet bodies need beside those of serial/wire.h and serial/wire_conditions.h:
//
//     wire::records(&S::room, &S::member)   record(T1 + T2): one blob holding a frame of both sections
//     wire::empty_frame                     a blob holding a frame without sections
//     wire::dropped(&S::version)            written from the member; read and discarded
//     wire::bytes_of(&S::creationTime)      an integer as a blob of its little-endian bytes
//     wire::zero_ended(&S::keys)            up to N integers of an array, ended after the first zero
//     wire::keyed_list(&S::entries)         a std::map: u32 count, then key and value, in key order
//     wire::blob_or_empty<N>(&S::data)      a byte vector sent whole, or empty when it holds more than N;
//                                           read up to N + 1 bytes (more than N: a longer one came)
//     wire::low_dword_first(&S::time)       a u64 member as two dwords, its low one first
//     wire::high_dword_first(&S::time)      the same, its high one first (two dwords, not a qword)
//
// A record member alone (and a list of records) is already a framed blob in a packet body: these are
// the shapes no member type can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "serial/wire.h"

namespace wire {

// Several records in one frame; a reader takes them in order and stops at the first it refuses.
template <class S, class... Ts>
struct Records {
    using IsWireKind = void;
    Tuple<Ts S::*...> members;

    template <class W>
    void Write(const S& o, W& out) const {
        Apply([&](auto... m) { out.EncodeRecords((o.*m)...); }, members);
    }
    template <class R>
    void Read(S& o, R& in) const {
        Apply([&](auto... m) { in.DecodeRecords((o.*m)...); }, members);
    }
    bool Equal(const S& a, const S& b) const {
        return Apply([&](auto... m) { return (EqualValues(a.*m, b.*m) && ...); }, members);
    }
    template <class G>
    void Fill(S& o, G& random) const {
        Apply([&](auto... m) { (FillValue(o.*m, random), ...); }, members);
    }
    static constexpr uint32_t MinSize() { return 4; }
};

template <class S, class... Ts>
constexpr auto records(Ts S::*... members) {
    static_assert(sizeof...(Ts) > 0 && (RecordClass<Ts> && ...), "records() frames record members");
    return Records<S, Ts...>{{members...}};
}

struct EmptyFrame {
    using IsWireKind = void;

    template <class O, class W>
    void Write(const O&, W& out) const { out.EncodeRecords(); }
    template <class O, class R>
    void Read(O&, R& in) const { in.DecodeRecords(); }
    template <class O>
    bool Equal(const O&, const O&) const { return true; }
    template <class O, class G>
    void Fill(O&, G&) const {}
    static constexpr uint32_t MinSize() { return 4; }
};
inline constexpr EmptyFrame empty_frame{};

template <class S, class Held, class Travel>
struct Dropped {
    using IsWireKind = void;
    Held S::*member;

    template <class W>
    void Write(const S& o, W& out) const { Put<Travel>(out, Travel(o.*member)); }
    template <class R>
    void Read(S&, R& in) const { (void)Get<Travel>(in); }
    bool Equal(const S&, const S&) const { return true; }
    template <class G>
    void Fill(S&, G&) const {}
    static constexpr uint32_t MinSize() { return sizeof(Travel); }
};

template <class S, class Held>
constexpr auto dropped(Held S::*member) {
    static_assert(std::is_integral_v<Held> && !std::is_same_v<Held, bool> && sizeof(Held) <= 8);
    using Travel = std::make_unsigned_t<Held>;
    return Dropped<S, Held, Travel>{member};
}

// A blob of the member's little-endian bytes (a FILETIME sent as 8 bytes). A shorter blob read
// fills the low bytes and clears the rest; a longer one keeps the first sizeof(V).
template <class S, class V>
struct ValueBytes {
    static_assert(std::is_unsigned_v<V> && !std::is_same_v<V, bool>);
    using IsWireKind = void;
    V S::*member;

    template <class W>
    void Write(const S& o, W& out) const {
        uint8_t bytes[sizeof(V)];
        for (size_t i = 0; i < sizeof(V); ++i) bytes[i] = uint8_t(o.*member >> (8 * i));
        out.EncodeBinary(bytes, sizeof(V));
    }
    template <class R>
    void Read(S& o, R& in) const {
        uint8_t bytes[sizeof(V)] = {};
        const uint32_t kept = in.DecodeBinary(bytes, uint32_t(sizeof(V)));
        V value = 0;
        for (uint32_t i = 0; i < kept; ++i) value |= V(bytes[i]) << (8 * i);
        o.*member = value;
    }
    bool Equal(const S& a, const S& b) const { return a.*member == b.*member; }
    template <class G>
    void Fill(S& o, G& random) const { o.*member = V(random()); }
    static constexpr uint32_t MinSize() { return 1; }
};

template <class S, class V>
constexpr auto bytes_of(V S::*member) {
    return ValueBytes<S, V>{member};
}

// The writer stops after the first zero, which it writes, or after the last element; the reader
// reads the same way and clears the elements after the zero.
template <class S, class E, size_t N>
struct ZeroEnded {
    static_assert(N > 0 && std::is_unsigned_v<E> && !std::is_same_v<E, bool>);
    using IsWireKind = void;
    E (S::*member)[N];

    template <class W>
    void Write(const S& o, W& out) const {
        for (E v : o.*member) {
            Put<E>(out, v);
            if (v == 0) break;
        }
    }
    template <class R>
    void Read(S& o, R& in) const {
        E* values = o.*member;
        size_t i = 0;
        while (i < N) {
            values[i] = Get<E>(in);
            if (values[i++] == 0) break;
        }
        std::fill(values + i, values + N, E(0));
    }
    bool Equal(const S& a, const S& b) const {
        for (size_t i = 0; i < N; ++i) {
            if ((a.*member)[i] != (b.*member)[i]) return false;
            if ((a.*member)[i] == 0) break;
        }
        return true;
    }
    template <class G>
    void Fill(S& o, G& random) const {
        const size_t n = size_t(random() % (N + 1));
        for (size_t i = 0; i < N; ++i) (o.*member)[i] = i < n ? E(random() | 1) : E(0);
    }
    static constexpr uint32_t MinSize() { return sizeof(E); }
};

template <class S, class E, size_t N>
constexpr auto zero_ended(E (S::*member)[N]) {
    return ZeroEnded<S, E, N>{member};
}

// Entries in ascending key order; the reader keeps the first entry of a repeated key. Values are
// records or inline structs, as list elements are.
template <class S, class K, class V>
struct KeyedList {
    static_assert(std::is_unsigned_v<K> && !std::is_same_v<K, bool>);
    static_assert(RecordClass<V> || InlineStruct<V>, "a keyed list holds records or inline structs");
    using IsWireKind = void;
    std::map<K, V> S::*member;

    template <class W>
    void Write(const S& o, W& out) const {
        const std::map<K, V>& entries = o.*member;
        out.EncodeU32(uint32_t(entries.size()));
        for (const auto& [key, value] : entries) {
            Put<K>(out, key);
            WriteOne(value, o, out);
        }
    }
    template <class R>
    void Read(S& o, R& in) const {
        std::map<K, V>& entries = o.*member;
        entries.clear();
        const uint32_t n = CountToRead(in, in.DecodeU32(), uint32_t(sizeof(K)) + MinSizeOf<V>());
        for (uint32_t i = 0; i < n; ++i) {
            const K key = Get<K>(in);
            V value{};
            ReadOne(value, in);
            if (IsRefused(in)) return;
            entries.emplace(key, std::move(value));
        }
    }
    bool Equal(const S& a, const S& b) const {
        const std::map<K, V>& x = a.*member;
        const std::map<K, V>& y = b.*member;
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !EqualValues(i->second, j->second)) return false;
        }
        return true;
    }
    template <class G>
    void Fill(S& o, G& random) const {
        std::map<K, V>& entries = o.*member;
        entries.clear();
        for (size_t i = 0, n = size_t(1 + random() % 3); i < n; ++i) FillValue(entries[K(random())], random);
    }
    static constexpr uint32_t MinSize() { return 4; }
};

template <class S, class K, class V>
constexpr auto keyed_list(std::map<K, V> S::*member) {
    return KeyedList<S, K, V>{member};
}

// A byte vector that holds more than N bytes sends none. It reads up to N + 1 bytes, so a reader
// can tell a longer blob from one at the limit.
template <class S, class Byte, size_t N>
struct WholeVectorBytes : VectorBytes<S, Byte, N + 1> {
    uint32_t Size(const S& o) const {
        const size_t size = (o.*(this->bytes)).size();
        return size > N ? 0 : uint32_t(size);
    }
};

template <size_t N, class S, class Byte>
constexpr auto blob_or_empty(std::vector<Byte> S::*bytes) {
    static_assert(sizeof(Byte) == 1);
    return Blob<S, WholeVectorBytes<S, Byte, N>, N + 1>{{{bytes}}};
}

// A 64-bit value (a FILETIME, an id) that travels as two dwords, so the field signature counts two
// dwords where a qword would count one.
template <class S, bool kLowFirst>
struct SplitQword {
    using IsWireKind = void;
    uint64_t S::*member;

    template <class W>
    void Write(const S& o, W& out) const {
        const uint32_t low = uint32_t(o.*member), high = uint32_t(o.*member >> 32);
        out.EncodeU32(kLowFirst ? low : high);
        out.EncodeU32(kLowFirst ? high : low);
    }
    template <class R>
    void Read(S& o, R& in) const {
        const uint64_t first = in.DecodeU32();
        const uint64_t second = in.DecodeU32();
        o.*member = kLowFirst ? (second << 32 | first) : (first << 32 | second);
    }
    bool Equal(const S& a, const S& b) const { return a.*member == b.*member; }
    template <class G>
    void Fill(S& o, G& random) const { o.*member = uint64_t(random()); }
    static constexpr uint32_t MinSize() { return 8; }
};

template <class S>
constexpr auto low_dword_first(uint64_t S::*member) {
    return SplitQword<S, true>{member};
}
template <class S>
constexpr auto high_dword_first(uint64_t S::*member) {
    return SplitQword<S, false>{member};
}

}  // namespace wire
