#include "serial/serializable.h"

#include "serial/simple_stream.h"

// The root carries no fields of its own; a class without a declaration has nothing to write.
int CZTSerializable::EncodeBody(CZTStreamWriter&) const { return 0; }
int CZTSerializable::Encode(CZTSimpleStream&) const { return 0; }
int CZTSerializable::EncodeAsBase(CZTStreamWriter&) const { return 0; }
int CZTSerializable::DecodeBody(CZTSerializableDecoder&) { return 0; }
int CZTSerializable::Decode(CZTSimpleStream&) { return 0; }
int CZTSerializable::DecodeAsBase(CZTSerializableDecoder&) { return 0; }

CZTSerializable& CZTSerializable::operator=(const CZTSerializable& source) {
    CZTSimpleStream scratch;  // identity cryptor, the system code page, 1024 bytes of room
    source.Encode(scratch);
    scratch.Rewind(false);
    Decode(scratch);
    cryptorVersion = 0;
    return *this;
}
