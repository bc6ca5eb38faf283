// The data lists that the login server pushes in chunks (packet 41, kind 1): the filtered-word file,
// cached as "rwdata2.bin" in the shared folder with the server's file time and loaded into the
// service's word filter once all of it has arrived.
//
// Chunk n (from 1) must start at (n - 1) x 60000, so every chunk but the last is 60000 bytes, and
// no chunk may pass the size that chunk 1 announced; a chunk that does not fit drops the list.
#pragma once

#include <cstdint>

#include "infra/smart_stream.h"
#include "service/net/chunk_assembly.h"
#include "service/net/packets/server_data.h"

class CZTClient;

inline constexpr uint32_t kDataListChunkKind = 1;
inline constexpr uint32_t kDataKindWordFilter = 1;

class DataListReceiver {
public:
    // The largest "ssi3" file: the word filter reads no bigger one, so a larger announced size is
    // refused before anything is kept.
    static constexpr uint32_t kMostFileBytes = 8 + kMaxSealedLength;

    explicit DataListReceiver(CZTClient& service) : service_(service) {}

    void On(const CDataListPacket& packet);

    // The bytes held of a list still arriving.
    std::size_t receivedLength() const { return assembly_.size(); }

private:
    void Complete(const CDataListPacket& last);

    CZTClient& service_;
    ChunkAssembly assembly_;
    uint32_t fileSize_ = 0;  // as chunk 1 announced it
};
