// A reader for the wire kinds (serial/wire.h) over one accepted section that refuses the whole body
// at its first fault, for bodies that must load whole or not at all: an integer that is not all
// there, a count larger than the bytes left could hold, a nested record whose section is not there
// whole inside this one or carries another tag. Once refused it reads nothing more (integers read
// 0), and the caller drops what was read.
#pragma once

#include <cstdint>
#include <cstring>

#include "serial/section.h"

class CZTStrictSectionReader {
public:
    // `section` is accepted and outlives the reader; reads stop at its end.
    explicit CZTStrictSectionReader(CZTSerializableDecoder& section) : section_(section) {}

    uint8_t DecodeU8() { return Int<uint8_t>(); }
    uint16_t DecodeU16() { return Int<uint16_t>(); }
    uint32_t DecodeU32() { return Int<uint32_t>(); }
    uint64_t DecodeU64() { return Int<uint64_t>(); }

    // A complete section of the record's tag, bounded by this section's end.
    template <class T>
    void DecodeRecords(T& record) {
        if (refused_) return;
        const uint32_t room = section_.Remaining();
        CZTSimpleStream& stream = section_.Stream();
        if (room < 8) return Refuse();
        uint32_t header = 0, length = 0;
        std::memcpy(&header, stream.Data() + stream.GetPosition(), 4);
        std::memcpy(&length, stream.Data() + stream.GetPosition() + 4, 4);
        if (uint16_t(header >> 16) != record.tag || length > room - 8) return Refuse();
        if (record.Decode(stream) != 1) Refuse();
    }

    uint32_t Remaining() const { return refused_ ? 0 : section_.Remaining(); }
    CZTSimpleStream& Stream() const { return section_.Stream(); }
    void Refuse() { refused_ = true; }
    bool IsRefused() const { return refused_; }

private:
    template <class T>
    T Int() {
        if (refused_ || section_.Remaining() < sizeof(T)) {
            Refuse();
            return 0;
        }
        if constexpr (sizeof(T) == 1) return section_.DecodeU8();
        else if constexpr (sizeof(T) == 2) return section_.DecodeU16();
        else if constexpr (sizeof(T) == 4) return section_.DecodeU32();
        else return section_.DecodeU64();
    }

    CZTSerializableDecoder& section_;
    bool refused_ = false;
};
