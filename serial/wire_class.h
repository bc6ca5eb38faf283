// The templates a wire class derives through. Each implements the six section operations of
// CZTSerializable once, from the class's field declaration (serial/wire.h):
//
//   Record<D, tag, version = 1, Base = CZTSerializable>   a data record; Base may be another record,
//                                                         whose part is written first
//   MemberwiseRecord<D, tag, version = 1, Base = ...>     a record whose copy assignment copies its
//                                                         members alone, not through the wire form
//   Call<D, CallCode(code)>                               a call (serial/func.h)
//   Event<D, EventCode(code)>                             a notification (serial/event.h)
//
// A record declares `fields`; a call declares `request` and `reply`; an event declares `fields`.
#pragma once

#include <cstdint>
#include <type_traits>

#include "serial/serializable.h"
#include "serial/wire.h"
#include "serial/wire_instances.h"

// The six operations over the layers of D; Base is the class D's own layer derives from.
template <class D, class Base>
class WireClass : public Base {
public:
    using Base::Base;

    using WireClassBase = Base;

    int EncodeBody(CZTStreamWriter& out) const override;
    int Encode(CZTSimpleStream& stream) const override;
    int EncodeAsBase(CZTStreamWriter& out) const override;
    int DecodeBody(CZTSerializableDecoder& in) override;
    int Decode(CZTSimpleStream& stream) override;
    int DecodeAsBase(CZTSerializableDecoder& in) override;

    // Equal wire fields, as a round trip must keep them (a call: those of its direction).
    friend bool operator==(const D& a, const D& b) { return wire::EqualValues<D>(a, b); }

protected:
    const D& self() const { return static_cast<const D&>(*this); }
    D& self() { return static_cast<D&>(*this); }
};

// Out of the class, so that a declared instantiation (below) keeps them out of every other unit.
template <class D, class Base>
int WireClass<D, Base>::EncodeBody(CZTStreamWriter& out) const {
    return wire::EncodeBody<D>(self(), out);
}
template <class D, class Base>
int WireClass<D, Base>::Encode(CZTSimpleStream& stream) const {
    return wire::EncodeSection<D>(self(), stream);
}
template <class D, class Base>
int WireClass<D, Base>::EncodeAsBase(CZTStreamWriter& out) const {
    return wire::EncodeAsBase<D>(self(), out);
}
template <class D, class Base>
int WireClass<D, Base>::DecodeBody(CZTSerializableDecoder& in) {
    return wire::DecodeBody<D>(self(), in);
}
template <class D, class Base>
int WireClass<D, Base>::Decode(CZTSimpleStream& stream) {
    return wire::DecodeSection<D>(self(), stream);
}
template <class D, class Base>
int WireClass<D, Base>::DecodeAsBase(CZTSerializableDecoder& in) {
    return wire::DecodeAsBase<D>(self(), in);
}

// Instantiated once, with the record list (serial/wire_instances.h says how).
#ifdef QUOR_INSTANTIATE_RECORDS
#define QUOR_RECORD_EXTERN
#else
#define QUOR_RECORD_EXTERN extern
#endif
#define QUOR_RECORD_INSTANCE(D)                                  \
    template <>                                                  \
    inline constexpr bool kWireInstantiatedOnce<D> = true;       \
    QUOR_RECORD_EXTERN template class WireClass<D, D::WireClassBase>

template <class D, uint16_t kTag, uint8_t kVersion = 1, class Base = CZTSerializable>
class Record : public WireClass<D, Base> {
public:
    using WireBase = std::conditional_t<std::is_same_v<Base, CZTSerializable>, void, Base>;

    Record() {
        this->tag = kTag;
        this->version = kVersion;
    }

    static constexpr auto WireFields() {
        if constexpr (!std::is_void_v<WireBase>) {
            // A record that forgot its own list would find its base's and write that part twice.
            if constexpr (std::is_same_v<decltype(D::fields), decltype(Base::fields)>) {
                static_assert(&D::fields != &Base::fields, "a derived record declares its own fields");
            }
        }
        return D::fields;
    }
};

// Copy assignment skips the root's serializing copy, so D's own assignment is a plain copy of its
// members (in-memory ones too): a derived record assigned through this part keeps the fields the
// part does not hold, and the header bytes stay the target's.
template <class D, uint16_t kTag, uint8_t kVersion = 1, class Base = CZTSerializable>
class MemberwiseRecord : public Record<D, kTag, kVersion, Base> {
public:
    MemberwiseRecord() = default;
    MemberwiseRecord(const MemberwiseRecord&) = default;
    MemberwiseRecord& operator=(const MemberwiseRecord&) { return *this; }
};
