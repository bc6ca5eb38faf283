// The one-declaration codec. A wire class lists its fields once, in wire order:
//
//     static constexpr auto fields = wire::fields(&S::uGameCode, wire::u8(&S::flag1), &S::szNickName);
//
// and that list drives its encoder, its decoder, its equality, its random filling in tests and its
// minimum wire size. A member pointer alone picks its kind from the member's type:
//
//     uint8_t / uint16_t / uint32_t / uint64_t   the integer, little-endian (int32_t travels as u32)
//     CZTFixedString<N>                          text(N): compact length, units; read cut to N - 1
//     std::u16string                             a whole text (smart-stream bodies only)
//     a CZTSerializable record                   a complete nested section (its Encode / Decode)
//     a plain struct with its own `fields`       its fields inline, no section around them
//     std::vector<T> of either of the two above  u32 count, then the elements
//     an unsigned integer array T[n]             the n integers in array order
//
// and the helpers below name the kinds a type cannot tell: wire::u8 / u16 / u32 (a member held wider
// or narrower than it travels: written cut or zero-extended, read back into the member's type),
// wire::i64 (a 32-bit member written sign-extended to 8 bytes, read back as its low 32 bits),
// wire::blob (bytes with a length member, read cut to the array's size; or blob<N> of a byte vector),
// wire::zeros<T, n> (n zero values of T's width kept as a placeholder: written as zeros, read and
// discarded), wire::empty_text (a text with no member behind it: written empty, any text there read
// past), wire::within (fields of a member struct, such as the parts of a date that travel),
// wire::list<Count, max> (a list whose count travels as Count and that holds at most max elements),
// wire::masked (a mask, then the fields whose bits it sets), wire::select (a kind, then the one field
// of that kind), wire::when_version / wire::when (fields written and read only while the object's own
// version byte, or a member it already holds, has one value), wire::when_nonzero (fields that
// follow a set flag), wire::appending_list (a list read
// without emptying it first, optionally in another inline form of its elements) and
// wire::by_direction (the request and the reply of a call) and wire::skip_refused (a nested record
// whose refused section is stepped over by its length instead of left for the next field to read).
//
// Reads follow the section core: a short section reads 0, a text keeps N - 1 units and a blob N
// bytes; a text that runs past the section leaves its member as it was, a blob there keeps length 0
// (its bytes untouched). A list reads as if emptied first (unless it appends), and its count is
// never trusted: at most as many elements are read as the remaining bytes could hold, counting a last
// partial one (so a forged count allocates and loops no more than the input allows). Elements are
// read into one temporary and moved into the list (a text of an element that is not all there then
// reads empty); an element whose section is refused repeats the element before it (a default one
// first); a wire::fresh_list reads each element into a new default one instead (appended even when
// refused). A list that already holds elements reads over them: the value is the one an empty list
// would read, but each element read takes over the text buffers of the one it replaces, so a
// target decoded again and again stops allocating.
//
// A kind is a small value with
//     Write(object, writer)  Read(object, reader)  Equal(a, b)  Fill(object, random)  MinSize()
// and, for a kind that holds buffers, Reuse(target, old) (target takes old's buffers where it holds
// none, its value unchanged), where the writer is a CZTStreamWriter and the reader a section-core decoder, or their smart-stream
// counterparts of serial/packet_codec.h (any types with the same operations will do), and `random`
// is a callable giving uint64_t values. A new kind is one
// such struct and, when a type can pick it, one line in AutoKind.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/section.h"
#include "serial/serializable.h"
#include "serial/type_name.h"
#include "serial/wire_tuple.h"

namespace wire {

template <class F>
concept Kind = requires { typename F::IsWireKind; };

template <class T>
concept InlineStruct = !std::is_base_of_v<CZTSerializable, T> && requires { T::fields; };

template <class T>
concept RecordClass = std::is_base_of_v<CZTSerializable, T>;

// ---- integers ----

template <class Travel, class W>
void Put(W& out, Travel v) {
    if constexpr (std::is_same_v<Travel, uint8_t>) out.EncodeU8(v);
    else if constexpr (std::is_same_v<Travel, uint16_t>) out.EncodeU16(v);
    else if constexpr (std::is_same_v<Travel, uint32_t>) out.EncodeU32(v);
    else if constexpr (std::is_same_v<Travel, uint64_t>) out.EncodeU64(v);
    else {
        static_assert(std::is_same_v<Travel, int64_t>);
        out.EncodeInt64(int32_t(v));
    }
}

template <class Travel, class R>
Travel Get(R& in) {
    if constexpr (std::is_same_v<Travel, uint8_t>) return in.DecodeU8();
    else if constexpr (std::is_same_v<Travel, uint16_t>) return in.DecodeU16();
    else if constexpr (std::is_same_v<Travel, uint32_t>) return in.DecodeU32();
    else if constexpr (std::is_same_v<Travel, uint64_t>) return in.DecodeU64();
    else return in.DecodeInt64();
}

// The bytes Put writes for v, stored at `at`.
template <class Travel>
void Store(uint8_t* at, Travel v) {
    if constexpr (std::is_same_v<Travel, int64_t>) {
        const uint64_t word = uint64_t(int64_t(int32_t(v)));
        std::memcpy(at, &word, 8);
    } else {
        std::memcpy(at, &v, sizeof v);
    }
}

// The value Put would have written as the bytes at `at`, read back as Get reads it.
template <class Travel>
Travel Load(const uint8_t* at) {
    if constexpr (std::is_same_v<Travel, int64_t>) {
        uint64_t word = 0;
        std::memcpy(&word, at, 8);
        return int64_t(word);
    } else {
        Travel v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
}

// Kinds of a fixed size on the wire say so (FixedWidth, bytes) and can store themselves at an
// address (Pack) and read themselves from one (Unpack); a run of them is written to a section in
// one piece, and read from one in one piece when it is all there. 0 for every other kind.
template <class K>
constexpr uint32_t FixedWidthOf() {
    if constexpr (requires { K::FixedWidth(); }) return K::FixedWidth();
    else return 0;
}

// Hands `old`'s buffers to `target` where the kind has any (see Reuse above); target's value stays.
template <class K, class O>
void ReuseWith(const K& kind, O& target, O& old) {
    if constexpr (requires { kind.Reuse(target, old); }) kind.Reuse(target, old);
}

// A member of type Held that travels as Travel (int64_t: the sign-extended form of a 32-bit value).
template <class S, class Held, class Travel>
struct Int {
    using IsWireKind = void;
    Held S::*member;

    template <class W>
    void Write(const S& o, W& out) const { Put<Travel>(out, Travel(o.*member)); }
    template <class R>
    void Read(S& o, R& in) const { o.*member = Held(Get<Travel>(in)); }
    bool Equal(const S& a, const S& b) const { return a.*member == b.*member; }
    template <class G>
    void Fill(S& o, G& random) const { o.*member = Held(Travel(random())); }
    static constexpr uint32_t MinSize() { return sizeof(Travel); }
    static constexpr uint32_t FixedWidth() { return sizeof(Travel); }
    void Pack(const S& o, uint8_t* at) const { Store<Travel>(at, Travel(o.*member)); }
    void Unpack(S& o, const uint8_t* at) const { o.*member = Held(Load<Travel>(at)); }
};

// ---- texts and blobs ----

template <class S, uint32_t N>
struct Text {
    using IsWireKind = void;
    CZTFixedString<N> S::*member;

    template <class W>
    void Write(const S& o, W& out) const { out.EncodeStringW((o.*member).view()); }
    template <class R>
    void Read(S& o, R& in) const {
        if constexpr (requires(const uint8_t*& u, uint32_t& c) { in.DecodeStringUnits(u, c); }) {
            // Stored at its own length; a text that is not all there leaves the member as it was.
            const uint8_t* units = nullptr;
            uint32_t count = 0;
            if (in.DecodeStringUnits(units, count)) (o.*member).AssignUnits(units, count);
        } else {
            // A typed stream's text, cut to the capacity as it is kept (empty once the body is refused).
            std::u16string text;
            in.DecodeStringW(text);
            (o.*member).Assign(std::u16string_view(text));
        }
    }
    bool Equal(const S& a, const S& b) const { return a.*member == b.*member; }
    template <class G>
    void Fill(S& o, G& random) const {
        std::u16string text(size_t(random() % N), u'a');
        for (char16_t& unit : text) unit = char16_t(1 + random() % 0xFFFF);  // never the terminator
        (o.*member).Assign(std::u16string_view(text));
    }
    void Reuse(S& target, S& old) const { (target.*member).AdoptBuffer(old.*member); }
    static constexpr uint32_t MinSize() { return 1; }
};

// An empty container takes the other's storage, emptied: its value stays, its capacity grows.
template <class C>
void TakeCapacity(C& target, C& old) {
    if (!target.empty()) return;
    target.swap(old);
    target.clear();
}

// An unbounded text, written and read whole. Only readers that can hand a whole text over (the
// smart-stream reader) read it.
template <class S>
struct WideText {
    using IsWireKind = void;
    std::u16string S::*member;

    template <class W>
    void Write(const S& o, W& out) const { out.EncodeStringW(std::u16string_view(o.*member)); }
    template <class R>
    void Read(S& o, R& in) const {
        static_assert(requires { in.DecodeStringW(o.*member); }, "this reader has no unbounded texts");
        in.DecodeStringW(o.*member);
    }
    bool Equal(const S& a, const S& b) const { return a.*member == b.*member; }
    template <class G>
    void Fill(S& o, G& random) const {
        std::u16string& text = o.*member;
        text.assign(size_t(random() % 48), u'a');
        for (char16_t& unit : text) unit = char16_t(random());
    }
    void Reuse(S& target, S& old) const { TakeCapacity(target.*member, old.*member); }
    static constexpr uint32_t MinSize() { return 1; }
};

// Where a blob's bytes live: an array member with a length member beside it, or a byte vector whose
// size is the length (for a large blob that should not sit inline in the object).
template <class S, class Byte, size_t N, class Length>
struct ArrayBytes {
    Byte (S::*data)[N];
    Length S::*length;

    const Byte* Data(const S& o) const { return o.*data; }
    uint32_t Size(const S& o) const { return uint32_t(std::min<uint64_t>(o.*length, N)); }
    Byte* Prepare(S& o, uint32_t) const { return o.*data; }
    void SetSize(S& o, uint32_t size) const { o.*length = Length(size); }
};

template <class S, class Byte, size_t N>
struct VectorBytes {
    std::vector<Byte> S::*bytes;

    const Byte* Data(const S& o) const { return (o.*bytes).data(); }
    uint32_t Size(const S& o) const { return uint32_t(std::min<uint64_t>((o.*bytes).size(), N)); }
    // Room for what the input can still hold, never more than N, so a forged length allocates nothing.
    Byte* Prepare(S& o, uint32_t available) const {
        (o.*bytes).resize(std::min<size_t>(N, available));
        return (o.*bytes).data();
    }
    void SetSize(S& o, uint32_t size) const { (o.*bytes).resize(size); }
    void Reuse(S& target, S& old) const { TakeCapacity(target.*bytes, old.*bytes); }
};

template <class S, class Storage, size_t N>
struct Blob {
    static_assert(N <= UINT32_MAX);
    using IsWireKind = void;
    Storage storage;

    template <class W>
    void Write(const S& o, W& out) const { out.EncodeBinary(storage.Data(o), storage.Size(o)); }  // never past N
    template <class R>
    void Read(S& o, R& in) const {
        auto* buffer = storage.Prepare(o, in.Remaining());
        storage.SetSize(o, in.DecodeBinary(buffer, uint32_t(std::min<uint64_t>(N, in.Remaining()))));
    }
    bool Equal(const S& a, const S& b) const {
        const uint32_t size = storage.Size(a);
        return size == storage.Size(b) && (size == 0 || std::memcmp(storage.Data(a), storage.Data(b), size) == 0);
    }
    template <class G>
    void Fill(S& o, G& random) const {
        const uint32_t size = uint32_t(random() % (N + 1));
        auto* buffer = storage.Prepare(o, size);
        for (uint32_t i = 0; i < size; ++i) buffer[i] = static_cast<std::remove_reference_t<decltype(*buffer)>>(random());
        storage.SetSize(o, size);
    }
    void Reuse(S& target, S& old) const { ReuseWith(storage, target, old); }
    static constexpr uint32_t MinSize() { return 1; }
};

// ---- placeholders: wire bytes with no member behind them ----

template <class Travel, uint32_t Count>
struct Zeros {
    using IsWireKind = void;

    template <class O, class W>
    void Write(const O&, W& out) const {
        for (uint32_t i = 0; i < Count; ++i) Put<Travel>(out, Travel(0));
    }
    template <class O, class R>
    void Read(O&, R& in) const {
        for (uint32_t i = 0; i < Count; ++i) (void)Get<Travel>(in);
    }
    template <class O>
    bool Equal(const O&, const O&) const { return true; }
    template <class O, class G>
    void Fill(O&, G&) const {}
    static constexpr uint32_t MinSize() { return uint32_t(sizeof(Travel)) * Count; }
    static constexpr uint32_t FixedWidth() { return MinSize(); }
    template <class O>
    void Pack(const O&, uint8_t* at) const { std::memset(at, 0, MinSize()); }
    template <class O>
    void Unpack(O&, const uint8_t*) const {}
};

struct EmptyText {
    using IsWireKind = void;

    template <class O, class W>
    void Write(const O&, W& out) const { out.EncodeStringW(std::u16string_view()); }
    template <class O, class R>
    void Read(O&, R& in) const { in.DecodeStringW(nullptr, 0); }  // moves past the whole text
    template <class O>
    bool Equal(const O&, const O&) const { return true; }
    template <class O, class G>
    void Fill(O&, G&) const {}
    static constexpr uint32_t MinSize() { return 1; }
};

// ---- integer arrays ----

template <class S, class E, size_t N>
struct IntArray {
    static_assert(std::is_unsigned_v<E> && !std::is_same_v<E, bool>);
    using IsWireKind = void;
    E (S::*member)[N];

    template <class W>
    void Write(const S& o, W& out) const {
        for (E v : o.*member) Put<E>(out, v);
    }
    template <class R>
    void Read(S& o, R& in) const {
        for (E& v : o.*member) v = Get<E>(in);
    }
    bool Equal(const S& a, const S& b) const { return std::equal(a.*member, a.*member + N, b.*member); }
    template <class G>
    void Fill(S& o, G& random) const {
        for (E& v : o.*member) v = E(random());
    }
    static constexpr uint32_t MinSize() { return uint32_t(sizeof(E) * N); }
    static constexpr uint32_t FixedWidth() { return MinSize(); }
    // Little-endian integers in array order are the array's own bytes here.
    void Pack(const S& o, uint8_t* at) const { std::memcpy(at, o.*member, sizeof(E) * N); }
    void Unpack(S& o, const uint8_t* at) const { std::memcpy(o.*member, at, sizeof(E) * N); }
};

// ---- field lists ----

template <class... Fs>
struct FieldList {
    using IsWireKind = void;
    Tuple<Fs...> kinds;

    template <class O, class W>
    void Write(const O& o, W& out) const {
        // Into a section, each run of fixed-size fields goes in as one write; the bytes are the same.
        if constexpr (std::is_base_of_v<CZTStreamWriter, W>) WriteFrom<0>(o, out);
        else Apply([&](const auto&... f) { (f.Write(o, out), ...); }, kinds);
    }
    template <class O, class R>
    void Read(O& o, R& in) const {
        // From a section, each run of fixed-size fields that is all there is taken in one piece.
        if constexpr (requires { in.DecodeFixed(uint32_t(1)); }) ReadFrom<0>(o, in);
        else Apply([&](const auto&... f) { (f.Read(o, in), ...); }, kinds);
    }
    static constexpr uint32_t FixedWidth() {
        if constexpr (sizeof...(Fs) > 0 && ((FixedWidthOf<Fs>() != 0) && ...)) return (FixedWidthOf<Fs>() + ...);
        else return 0;
    }
    template <class O>
    void Pack(const O& o, uint8_t* at) const {
        Apply([&](const auto&... f) { ((f.Pack(o, at), at += FixedWidthOf<std::decay_t<decltype(f)>>()), ...); },
                   kinds);
    }
    template <class O>
    void Unpack(O& o, const uint8_t* at) const {
        Apply([&](const auto&... f) { ((f.Unpack(o, at), at += FixedWidthOf<std::decay_t<decltype(f)>>()), ...); },
              kinds);
    }
    template <class O>
    bool Equal(const O& a, const O& b) const {
        return Apply([&](const auto&... f) { return (f.Equal(a, b) && ...); }, kinds);
    }
    template <class O, class G>
    void Fill(O& o, G& random) const {
        Apply([&](const auto&... f) { (f.Fill(o, random), ...); }, kinds);
    }
    template <class O>
    void Reuse(O& target, O& old) const {
        Apply([&](const auto&... f) { (ReuseWith(f, target, old), ...); }, kinds);
    }
    constexpr uint32_t MinSize() const {
        return Apply([](const auto&... f) { return (uint32_t(0) + ... + f.MinSize()); }, kinds);
    }

private:
    template <size_t I>
    using At = TupleElement<I, Tuple<Fs...>>;

    // The first field at or after I that is not of a fixed size.
    template <size_t I>
    static constexpr size_t RunEnd() {
        if constexpr (I < sizeof...(Fs)) {
            if constexpr (FixedWidthOf<At<I>>() != 0) return RunEnd<I + 1>();
            else return I;
        } else {
            return I;
        }
    }
    template <size_t I, size_t End>
    static constexpr uint32_t RunWidth() {
        if constexpr (I < End) return FixedWidthOf<At<I>>() + RunWidth<I + 1, End>();
        else return 0;
    }
    template <size_t I, size_t End, class O>
    void PackRun(const O& o, uint8_t* at) const {
        if constexpr (I < End) {
            Get<I>(kinds).Pack(o, at);
            PackRun<I + 1, End>(o, at + FixedWidthOf<At<I>>());
        }
    }
    template <size_t I, size_t End, class O>
    void UnpackRun(O& o, const uint8_t* at) const {
        if constexpr (I < End) {
            Get<I>(kinds).Unpack(o, at);
            UnpackRun<I + 1, End>(o, at + FixedWidthOf<At<I>>());
        }
    }
    template <size_t I, size_t End, class O, class R>
    void ReadEach(O& o, R& in) const {
        if constexpr (I < End) {
            Get<I>(kinds).Read(o, in);
            ReadEach<I + 1, End>(o, in);
        }
    }
    // A run cut short by the section end is read field by field, so each field reads as it would alone.
    template <size_t I, class O, class R>
    void ReadFrom(O& o, R& in) const {
        if constexpr (I < sizeof...(Fs)) {
            constexpr size_t end = RunEnd<I>();
            if constexpr (end > I) {
                if (const uint8_t* run = in.DecodeFixed(RunWidth<I, end>())) UnpackRun<I, end>(o, run);
                else ReadEach<I, end>(o, in);
                ReadFrom<end>(o, in);
            } else {
                Get<I>(kinds).Read(o, in);
                ReadFrom<I + 1>(o, in);
            }
        }
    }
    template <size_t I, class O, class W>
    void WriteFrom(const O& o, W& out) const {
        if constexpr (I < sizeof...(Fs)) {
            constexpr size_t end = RunEnd<I>();
            if constexpr (end > I) {
                out.template PutPacked<RunWidth<I, end>()>([&](uint8_t* at) { PackRun<I, end>(o, at); });
                WriteFrom<end>(o, out);
            } else {
                Get<I>(kinds).Write(o, out);
                WriteFrom<I + 1>(o, out);
            }
        }
    }
};

template <class T>
constexpr auto Kinds();  // the field list of a wire class or inline struct (below)

// ---- records, inline structs and lists ----

// A nested record travels as its writer carries records: a section in a section's body, a framed
// blob in a smart-stream body (serial/packet_codec.h).
template <class T, class O, class W>
void WriteOne(const T& value, O&, W& out) {
    if constexpr (RecordClass<T>) {
        if constexpr (requires { out.EncodeRecords(value); }) out.EncodeRecords(value);
        else value.Encode(out.Stream());
    } else {
        Kinds<T>().Write(value, out);
    }
}

template <class T, class R>
void ReadOne(T& value, R& in) {
    if constexpr (RecordClass<T>) {
        if constexpr (requires { in.DecodeRecords(value); }) in.DecodeRecords(value);
        else value.Decode(in.Stream());
    } else {
        Kinds<T>().Read(value, in);
    }
}

// Readers that refuse a whole body at its first fault (the smart-stream reader) say so; the section
// readers read on and are never refused.
template <class R>
bool IsRefused(const R& in) {
    if constexpr (requires { in.IsRefused(); }) return in.IsRefused();
    else return false;
}
// Refuses the body where the reader can refuse one; true when it did.
template <class R>
bool RefuseIf(R& in, bool fault) {
    if constexpr (requires { in.Refuse(); }) {
        if (fault) in.Refuse();
        return fault;
    } else {
        return false;
    }
}

// How many elements of a counted run to read: no more than the bytes left could hold, counting a
// last partial one. A count above that cannot be all there, which refuses a refusing reader's body.
template <class R>
uint32_t CountToRead(R& in, uint32_t count, uint32_t elementMinSize) {
    const uint32_t room = in.Remaining();
    const uint32_t fits = room / elementMinSize + (room % elementMinSize ? 1 : 0);
    return RefuseIf(in, count > fits) ? 0 : std::min(count, fits);
}

template <class T>
constexpr uint32_t MinSizeOf() {
    if constexpr (RecordClass<T>) return 8;  // a section header, even of an empty body
    else return std::max<uint32_t>(1, Kinds<T>().MinSize());
}

template <class T>
bool EqualValues(const T& a, const T& b);
template <class T, class G>
void FillValue(T& value, G& random);
template <class T>
void ReuseValue(T& target, T& old);

// A nested record (a complete section) or an inline struct (its fields, no section).
template <class S, class T>
struct Nested {
    using IsWireKind = void;
    T S::*member;

    template <class W>
    void Write(const S& o, W& out) const { WriteOne(o.*member, o, out); }
    template <class R>
    void Read(S& o, R& in) const { ReadOne(o.*member, in); }
    bool Equal(const S& a, const S& b) const { return EqualValues(a.*member, b.*member); }
    template <class G>
    void Fill(S& o, G& random) const { FillValue(o.*member, random); }
    void Reuse(S& target, S& old) const { ReuseValue(target.*member, old.*member); }
    static constexpr uint32_t MinSize() { return MinSizeOf<T>(); }
    // An inline struct of fixed-size fields is itself of a fixed size.
    static constexpr uint32_t FixedWidth() {
        if constexpr (RecordClass<T>) return 0;
        else return decltype(Kinds<T>())::FixedWidth();
    }
    void Pack(const S& o, uint8_t* at) const { Kinds<T>().Pack(o.*member, at); }
    void Unpack(S& o, const uint8_t* at) const { Kinds<T>().Unpack(o.*member, at); }
};

// A nested record whose refused section (another tag) is stepped over by its own length, so that
// the fields after it read from their own bytes; the record keeps what it held.
template <class S, class T>
struct SkipRefused : Nested<S, T> {
    static_assert(RecordClass<T>, "only a record's section can be refused");

    template <class R>
    void Read(S& o, R& in) const {
        CZTSimpleStream& stream = in.Stream();
        const uint32_t start = stream.GetPosition();
        (o.*(this->member)).Decode(stream);
        if (stream.GetPosition() != start || in.Remaining() < 8) return;  // read, or no header to step over
        uint32_t header = 0;
        std::memcpy(&header, stream.Data() + start, 4);
        CZTSerializableDecoder past(stream, uint16_t(header >> 16));  // accepted; its end is the section's end
    }
};

// A list's elements: as their own declaration says (a record's section, an inline struct's fields), or
// through another field list of the element (a shorter inline form of the same struct).
struct OwnForm {};

template <class T, class Form>
struct Elements {
    Form form;

    template <class O, class W>
    void Write(const T& item, O& o, W& out) const {
        if constexpr (std::is_same_v<Form, OwnForm>) WriteOne(item, o, out);
        else form.Write(item, out);
    }
    template <class R>
    void Read(T& item, R& in) const {
        if constexpr (std::is_same_v<Form, OwnForm>) ReadOne(item, in);
        else form.Read(item, in);
    }
    bool Equal(const T& a, const T& b) const {
        if constexpr (std::is_same_v<Form, OwnForm>) return EqualValues(a, b);
        else return form.Equal(a, b);
    }
    template <class G>
    void Fill(T& item, G& random) const {
        if constexpr (std::is_same_v<Form, OwnForm>) FillValue(item, random);
        else form.Fill(item, random);
    }
    void Reuse(T& item, T& old) const {
        if constexpr (std::is_same_v<Form, OwnForm>) ReuseValue(item, old);
        else ReuseWith(form, item, old);
    }
    constexpr uint32_t MinSize() const {
        if constexpr (std::is_same_v<Form, OwnForm>) return MinSizeOf<T>();
        else return std::max<uint32_t>(1, form.MinSize());
    }
};

// Replacing lists are emptied before they are read; appending ones keep what they hold in front.
// A fresh list reads each record element into a new default object instead of one shared temporary.
// The count travels as Count; a list holds at most kMax elements: the writer sends no more, and a
// larger count refuses the body where the reader can refuse one (else no more are read).
template <class S, class T, class Form = OwnForm, bool kAppend = false, bool kFresh = false, class Count = uint32_t,
          uint32_t kMax = UINT32_MAX>
struct List {
    static_assert(std::is_unsigned_v<Count> && sizeof(Count) <= 4);
    using IsWireKind = void;
    static constexpr uint32_t kMost = std::min<uint64_t>(kMax, std::numeric_limits<Count>::max());
    std::vector<T> S::*member;
    Elements<T, Form> elements{};

    template <class W>
    void Write(const S& o, W& out) const {
        const std::vector<T>& items = o.*member;
        const uint32_t n = uint32_t(std::min<size_t>(items.size(), kMost));
        Put<Count>(out, Count(n));
        for (uint32_t i = 0; i < n; ++i) elements.Write(items[i], o, out);
    }
    template <class R>
    void Read(S& o, R& in) const {
        std::vector<T>& items = o.*member;
        // Elements from `kept` on are the ones a replacing list held before: each is read over in turn
        // (see Place) and what is left of them goes at the end.
        std::size_t kept = kAppend ? items.size() : 0;
        const auto finish = [&] {
            while (items.size() > kept) items.pop_back();
        };
        const uint32_t count = Get<Count>(in);
        if (RefuseIf(in, count > kMost)) return finish();
        const uint32_t n = std::min(CountToRead(in, count, elements.MinSize()), kMost);
        // No reserve from the count: elements can be far larger in memory than their smallest wire
        // form, so the vector grows only with what was actually read. A refused body ends the list.
        if constexpr (RecordClass<T> && !kFresh) {
            // One temporary, moved into the list: a refused section repeats the element before it.
            T temporary;
            for (uint32_t i = 0; i < n; ++i) {
                if (kept < items.size()) elements.Reuse(temporary, items[kept]);
                if constexpr (requires { in.Stream().GetPosition(); }) {
                    const uint32_t start = in.Stream().GetPosition();
                    elements.Read(temporary, in);
                    if (IsRefused(in)) return finish();
                    if (in.Stream().GetPosition() == start && kept > 0) Place(items, kept, T(items[kept - 1]));
                    else Place(items, kept, std::move(temporary));
                } else {
                    elements.Read(temporary, in);
                    if (IsRefused(in)) return finish();
                    Place(items, kept, T(temporary));
                }
                ++kept;
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                T item;
                if (kept < items.size()) elements.Reuse(item, items[kept]);
                elements.Read(item, in);
                if (IsRefused(in)) return finish();
                Place(items, kept++, std::move(item));
            }
        }
        finish();
    }
    bool Equal(const S& a, const S& b) const {
        const std::vector<T>& x = a.*member;
        const std::vector<T>& y = b.*member;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!elements.Equal(x[i], y[i])) return false;
        }
        return true;
    }
    template <class G>
    void Fill(S& o, G& random) const {
        std::vector<T>& items = o.*member;
        items.assign(std::min<size_t>(1 + random() % 3, kMost), T());
        for (T& item : items) elements.Fill(item, random);
    }
    static constexpr uint32_t MinSize() { return sizeof(Count); }

private:
    // Puts `value` at `at`: over the element held there (whose buffers the value has taken), or at the
    // end. Moving cannot fail, so the list never holds a destroyed element.
    static void Place(std::vector<T>& items, std::size_t at, T&& value) {
        static_assert(std::is_nothrow_move_constructible_v<T>);
        if (at == items.size()) {
            items.push_back(std::move(value));
            return;
        }
        std::destroy_at(&items[at]);
        std::construct_at(&items[at], std::move(value));
    }
};

// ---- groups ----

template <class F>
struct Gate {
    uint32_t value;
    F field;
};

// Which gates a selector opens: a mask opens every field whose bit it sets, a kind the one field of
// its value.
struct MaskMatch {
    static bool Opens(uint32_t selector, uint32_t value) { return (selector & value) != 0; }
    template <class G, class... Gates>
    static uint32_t Random(G& random, const Gates&...) { return uint32_t(random()); }
};

struct KindMatch {
    static bool Opens(uint32_t selector, uint32_t value) { return selector == value; }
    // Each kind about equally often, and now and then one that selects nothing.
    template <class G, class... Gates>
    static uint32_t Random(G& random, const Gates&... gates) {
        const uint32_t values[] = {gates.value...};
        const uint32_t pick = uint32_t(random() % (sizeof...(Gates) + 1));
        return pick < sizeof...(Gates) ? values[pick] : std::max({gates.value...}) + 1;
    }
};

// A selector (a u32 member), then each field it opens; a field it does not open is neither written
// nor read, so it keeps its value.
template <class S, class M, class Match, class... Gates>
struct Gated {
    using IsWireKind = void;
    M S::*selector;
    Tuple<Gates...> gates;

    template <class O, class W>
    void Write(const O& o, W& out) const {
        const uint32_t at = uint32_t(o.*selector);
        Put<uint32_t>(out, at);
        Apply([&](const auto&... g) { ((Match::Opens(at, g.value) ? g.field.Write(o, out) : void()), ...); }, gates);
    }
    template <class O, class R>
    void Read(O& o, R& in) const {
        o.*selector = M(in.DecodeU32());
        const uint32_t at = uint32_t(o.*selector);
        Apply([&](const auto&... g) { ((Match::Opens(at, g.value) ? g.field.Read(o, in) : void()), ...); }, gates);
    }
    template <class O>
    bool Equal(const O& a, const O& b) const {
        const uint32_t at = uint32_t(a.*selector);
        return a.*selector == b.*selector &&
               Apply([&](const auto&... g) { return ((!Match::Opens(at, g.value) || g.field.Equal(a, b)) && ...); },
                          gates);
    }
    template <class O, class G>
    void Fill(O& o, G& random) const {
        o.*selector = M(Apply([&](const auto&... g) { return Match::Random(random, g...); }, gates));
        Apply([&](const auto&... g) { (g.field.Fill(o, random), ...); }, gates);
    }
    template <class O>
    void Reuse(O& target, O& old) const {
        Apply([&](const auto&... g) { (ReuseWith(g.field, target, old), ...); }, gates);
    }
    static constexpr uint32_t MinSize() { return 4; }
};

// One of two field lists, chosen by a test of the object: a call's request or reply by its direction,
// fields that exist only for one value of the object's own version byte.
template <class Test, class Then, class Else>
struct Choice {
    using IsWireKind = void;
    Test test;
    Then then;
    Else otherwise;

    template <class O, class W>
    void Write(const O& o, W& out) const {
        test(o) ? then.Write(o, out) : otherwise.Write(o, out);
    }
    template <class O, class R>
    void Read(O& o, R& in) const {
        test(o) ? then.Read(o, in) : otherwise.Read(o, in);
    }
    template <class O>
    bool Equal(const O& a, const O& b) const {
        return test(a) == test(b) && (test(a) ? then.Equal(a, b) : otherwise.Equal(a, b));
    }
    template <class O, class G>
    void Fill(O& o, G& random) const {
        then.Fill(o, random);
        otherwise.Fill(o, random);
    }
    template <class O>
    void Reuse(O& target, O& old) const {
        ReuseWith(then, target, old);
        ReuseWith(otherwise, target, old);
    }
    constexpr uint32_t MinSize() const { return std::min(then.MinSize(), otherwise.MinSize()); }
};

struct IsRequest {
    template <class O>
    bool operator()(const O& o) const { return o.direction != 0; }
};

struct VersionIs {
    uint8_t version;
    template <class O>
    bool operator()(const O& o) const { return o.version == version; }
};

// A member already held (not read here): fields that travel only while it has one value.
template <class S, class M>
struct MemberIs {
    M S::*member;
    M value;
    template <class O>
    bool operator()(const O& o) const { return o.*member == value; }
};

template <class S, class M>
struct IsNonZero {
    M S::*member;
    bool operator()(const S& o) const { return o.*member != 0; }
};

// ---- building lists ----

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

template <class T>
struct IsFixedString : std::false_type {};
template <uint32_t N>
struct IsFixedString<CZTFixedString<N>> : std::true_type {
    static constexpr uint32_t capacity = N;
};

// The kind a member's type picks.
template <class S, class T>
constexpr auto AutoKind(T S::*member) {
    if constexpr (std::is_same_v<T, int32_t>) return Int<S, T, uint32_t>{member};
    else if constexpr (std::is_same_v<T, int64_t>) return Int<S, T, uint64_t>{member};
    else if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>) return Int<S, T, T>{member};
    else if constexpr (IsFixedString<T>::value) return Text<S, IsFixedString<T>::capacity>{member};
    else if constexpr (std::is_same_v<T, std::u16string>) return WideText<S>{member};
    else if constexpr (std::is_array_v<T> && std::rank_v<T> == 1) {
        return IntArray<S, std::remove_extent_t<T>, std::extent_v<T>>{member};
    }
    else if constexpr (RecordClass<T> || InlineStruct<T>) return Nested<S, T>{member};
    else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::Element;
        static_assert(RecordClass<E> || InlineStruct<E>, "a list holds records or inline structs");
        return List<S, E>{member};
    } else {
        static_assert(sizeof(T) == 0, "no wire kind for this member type: name one with a wire:: helper");
    }
}

template <class F>
constexpr auto AsKind(F field) {
    if constexpr (Kind<F>) return field;
    else return AutoKind(field);
}

template <class... Fs>
constexpr auto fields(Fs... fs) {
    return FieldList<decltype(AsKind(fs))...>{{AsKind(fs)...}};
}

// The fields of a member struct T, listed with member pointers of T, at this place of S.
template <class S, class T, class List>
struct Within {
    using IsWireKind = void;
    T S::*member;
    List list;

    template <class W>
    void Write(const S& o, W& out) const { list.Write(o.*member, out); }
    template <class R>
    void Read(S& o, R& in) const { list.Read(o.*member, in); }
    bool Equal(const S& a, const S& b) const { return list.Equal(a.*member, b.*member); }
    template <class G>
    void Fill(S& o, G& random) const { list.Fill(o.*member, random); }
    void Reuse(S& target, S& old) const { ReuseWith(list, target.*member, old.*member); }
    constexpr uint32_t MinSize() const { return list.MinSize(); }
    static constexpr uint32_t FixedWidth() { return List::FixedWidth(); }
    void Pack(const S& o, uint8_t* at) const { list.Pack(o.*member, at); }
    void Unpack(S& o, const uint8_t* at) const { list.Unpack(o.*member, at); }
};

template <class S, class T, class... Fs>
constexpr auto within(T S::*member, Fs... fs) {
    return Within<S, T, decltype(fields(fs...))>{member, fields(fs...)};
}

template <class Travel, uint32_t Count = 1>
inline constexpr Zeros<Travel, Count> zeros{};
inline constexpr EmptyText empty_text{};

template <class S, class Held>
constexpr auto u8(Held S::*member) { return Int<S, Held, uint8_t>{member}; }
template <class S, class Held>
constexpr auto u16(Held S::*member) { return Int<S, Held, uint16_t>{member}; }
template <class S, class Held>
constexpr auto u32(Held S::*member) { return Int<S, Held, uint32_t>{member}; }
template <class S, class Held>
constexpr auto i64(Held S::*member) {
    static_assert(sizeof(Held) == 4, "i64 carries a 32-bit member");
    return Int<S, Held, int64_t>{member};
}
template <class S, class T>
constexpr auto fresh_list(std::vector<T> S::*member) {
    static_assert(RecordClass<T>, "elements of other kinds are always read into new ones");
    return List<S, T, OwnForm, false, true>{member, {}};
}
// A list whose count travels as Count (u8, u16 or u32) and that holds at most kMax elements.
template <class Count, uint32_t kMax = UINT32_MAX, class S, class T>
constexpr auto list(std::vector<T> S::*member) {
    static_assert(RecordClass<T> || InlineStruct<T>, "a list holds records or inline structs");
    return List<S, T, OwnForm, false, false, Count, kMax>{member, {}};
}
template <class S, class T>
constexpr auto skip_refused(T S::*member) {
    return SkipRefused<S, T>{{member}};
}
template <class S, class Byte, size_t N, class Length>
constexpr auto blob(Byte (S::*data)[N], Length S::*length) {
    return Blob<S, ArrayBytes<S, Byte, N, Length>, N>{{data, length}};
}
// A blob of at most N bytes held in a vector (its size the kept length).
template <size_t N, class S, class Byte>
constexpr auto blob(std::vector<Byte> S::*bytes) {
    static_assert(sizeof(Byte) == 1);
    return Blob<S, VectorBytes<S, Byte, N>, N>{{bytes}};
}

template <class F>
constexpr auto bit(uint32_t value, F field) {
    return Gate<decltype(AsKind(field))>{value, AsKind(field)};
}
template <class S, class M, class... Gates>
constexpr auto masked(M S::*mask, Gates... gates) {
    return Gated<S, M, MaskMatch, Gates...>{mask, {gates...}};
}

// A kind (a u32 member), then the one field whose option value equals it; another kind carries none.
template <class F>
constexpr auto option(uint32_t value, F field) {
    return Gate<decltype(AsKind(field))>{value, AsKind(field)};
}
template <class S, class M, class... Gates>
constexpr auto select(M S::*kind, Gates... gates) {
    static_assert(sizeof...(Gates) > 0, "a kind selects among at least one field");
    return Gated<S, M, KindMatch, Gates...>{kind, {gates...}};
}

// A list whose reading appends to what the member holds instead of replacing it; optionally in
// another inline form of its elements (a field list of the element type).
template <class S, class T>
constexpr auto appending_list(std::vector<T> S::*member) {
    return List<S, T, OwnForm, true>{member, {}};
}
template <class S, class T, class Form>
constexpr auto appending_list(std::vector<T> S::*member, Form form) {
    return List<S, T, Form, true>{member, {form}};
}

template <class... Fs>
constexpr auto when_version(uint8_t version, Fs... fs) {
    return Choice<VersionIs, decltype(fields(fs...)), FieldList<>>{{version}, fields(fs...), {}};
}

// Fields that travel only while a member the object already holds has one value.
template <class S, class M, class... Fs>
constexpr auto when(M S::*member, std::type_identity_t<M> value, Fs... fs) {
    return Choice<MemberIs<S, M>, decltype(fields(fs...)), FieldList<>>{{member, value}, fields(fs...), {}};
}

// Fields that follow a flag member (listed before them) only while the flag is not 0; with a clear
// flag they are neither written nor read and keep their values.
template <class S, class M, class... Fs>
constexpr auto when_nonzero(M S::*flag, Fs... fs) {
    return Choice<IsNonZero<S, M>, decltype(fields(fs...)), FieldList<>>{{flag}, fields(fs...), {}};
}

template <class Request, class Reply>
constexpr auto by_direction(Request request, Reply reply) {
    return Choice<IsRequest, Request, Reply>{{}, request, reply};
}

// ---- whole objects ----
//
// A wire class is a chain of layers: each layer L names the layer below it (L::WireBase, void at the
// bottom) and its own fields (L::WireFields()). The templates of serial/wire_class.h supply both.

template <class T>
constexpr bool kLayered = requires { T::WireFields(); };

template <class T>
constexpr auto Kinds() {
    if constexpr (kLayered<T>) return T::WireFields();
    else return T::fields;
}

template <class L>
int EncodeBody(const L& o, CZTStreamWriter& out);

template <class L>
int EncodeSection(const L& o, CZTSimpleStream& stream) {
    CZTSerializableEncoder section(stream, o.Header());
    EncodeBody<L>(o, section);
    return section.Close() ? 1 : 0;
}

template <class L>
int EncodeAsBase(const L& o, CZTStreamWriter& out) {
    return o.layout == 1 ? EncodeBody<L>(o, out) : EncodeSection<L>(o, out.Stream());
}

template <class L>
int EncodeBody(const L& o, CZTStreamWriter& out) {
    if constexpr (!std::is_void_v<typename L::WireBase>) EncodeAsBase<typename L::WireBase>(o, out);
    L::WireFields().Write(o, out);
    return out.Stream().HasFailed() ? 0 : 1;
}

template <class L>
int DecodeBody(L& o, CZTSerializableDecoder& in);

template <class L>
int DecodeSection(L& o, CZTSimpleStream& stream) {
    CZTSerializableDecoder section(stream, o.tag);
    if (!section.IsAccepted()) return 0;
    o.cryptorVersion = stream.GetCryptorVersion();
    return DecodeBody<L>(o, section);
}

template <class L>
int DecodeAsBase(L& o, CZTSerializableDecoder& in) {
    return in.GetLayout() == 2 ? DecodeSection<L>(o, in.Stream()) : DecodeBody<L>(o, in);
}

template <class L>
int DecodeBody(L& o, CZTSerializableDecoder& in) {
    if constexpr (!std::is_void_v<typename L::WireBase>) DecodeAsBase<typename L::WireBase>(o, in);
    L::WireFields().Read(o, in);
    return in.IsAccepted() ? 1 : 0;
}

// Equality and random filling over every layer's wire fields (what a round trip must keep).
template <class T>
bool EqualValues(const T& a, const T& b) {
    if constexpr (kLayered<T>) {
        if constexpr (!std::is_void_v<typename T::WireBase>) {
            if (!EqualValues<typename T::WireBase>(a, b)) return false;
        }
    }
    return Kinds<T>().Equal(a, b);
}

template <class T, class G>
void FillValue(T& value, G& random) {
    if constexpr (kLayered<T>) {
        if constexpr (!std::is_void_v<typename T::WireBase>) FillValue<typename T::WireBase>(value, random);
    }
    Kinds<T>().Fill(value, random);
}

template <class T>
void ReuseValue(T& target, T& old) {
    if constexpr (kLayered<T>) {
        if constexpr (!std::is_void_v<typename T::WireBase>) ReuseValue<typename T::WireBase>(target, old);
    }
    ReuseWith(Kinds<T>(), target, old);
}

}  // namespace wire
