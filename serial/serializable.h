// CZTSerializable: the root of every call, event and record. An object writes itself as one section
// (serial/section.h) whose header carries its tag, version and layout, and reads itself back from a
// section of the same tag. A derived class's base parts come first in its body: inline with layout
// 1, each as a nested section carrying the object's own header with layout 2.
//
// Concrete classes do not write these operations by hand: they declare their fields once and derive
// through the templates of serial/wire.h, which implement all six from that declaration.
#pragma once

#include <cstdint>

#include "serial/section.h"

class CZTSerializable {
public:
    explicit CZTSerializable(uint16_t sectionTag = 0) : tag(sectionTag) {}
    CZTSerializable(const CZTSerializable&) = default;
    virtual ~CZTSerializable() = default;

    // The body into the open section: base parts first, then the class's own fields. 1, or 0 when
    // the stream could not hold what was written (it is failed then).
    virtual int EncodeBody(CZTStreamWriter& out) const;
    // A complete section: header, body, patched length. 1, or 0 when the stream could not hold it.
    virtual int Encode(CZTSimpleStream& stream) const;
    // The object as the base part of a derived object's body.
    virtual int EncodeAsBase(CZTStreamWriter& out) const;
    // The body from an accepted section; the decoder's accepted flag.
    virtual int DecodeBody(CZTSerializableDecoder& in);
    // One section at the stream's position: 0 without reading anything when its tag is not ours.
    virtual int Decode(CZTSimpleStream& stream);
    // The base part inside a derived section: nested when that section's layout is 2.
    virtual int DecodeAsBase(CZTSerializableDecoder& in);

    // Copies through the wire form: the source is encoded into a scratch stream and the target
    // decodes it with its own settings (direction, version), so only fields on the wire are copied,
    // and only from a source of the same tag. The target's cryptor version becomes 0.
    CZTSerializable& operator=(const CZTSerializable& source);

    SectionHeader Header() const { return {tag, version, layout}; }

    uint16_t tag;
    uint8_t version = 1;
    uint8_t layout = 1;
    uint8_t cryptorVersion = 0;  // of the stream the object was last decoded from
};
