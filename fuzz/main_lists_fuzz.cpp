// The lists the login server pushes on the main connection: the server list stream (13), the data
// list in chunks (41), the friend list in chunks (20) and the friend-list blob inside it. The first
// byte picks the reader; the rest is its stream, or a run of chunk headers each followed by bytes
// that are repeated to the chunk's length. Nothing joined may pass its limit, nothing taken may break
// the readers' promises, and a forged count never allocates past the bytes behind it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "alloc_bound.h"
#include "infra/smart_stream.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"
#include "service/core/zt_client.h"
#include "service/net/data_list_receiver.h"
#include "calls/friend_list_blob.h"
#include "service/net/friend_list_receiver.h"
#include "service/net/server_list_loader.h"

namespace {

// One service for the run (its files in an isolated root); each input gets receivers of its own, so
// what it joins starts from nothing.
struct Service {
    qtest::ScopedIsolation isolation;  // first: the service's folders lie inside it
    CZTClient service;
    Service() { service.SetUserDataFolder(plat::Widen(isolation.root() + "/user")); }
};
Service* run = nullptr;

// The bytes as the plain content of an opened stream.
bool OpenPlain(const uint8_t* data, size_t size, CISmartStream& in) {
    COSmartStream out;
    for (size_t i = 0; i < size; ++i) out.WriteByte(data[i]);
    return out.Seal(false, false, false, 1) && in.Open(out.GetSealedBuffer(), out.GetSealedLength());
}

void CheckServerList(const uint8_t* data, size_t size) {
    CISmartStream in;
    if (!OpenPlain(data, size, in)) return;
    const auto entries = fuzz_alloc::Decode(size, [&] { return ReadServerList(in); });
    if (!entries) return;
    uint32_t perKind[7] = {};
    for (const ServerInfo& e : *entries) {
        const uint32_t kind = e.GetKind();
        if ((kind != 1 && kind != 2 && kind != 3 && kind != 6) || e.GetAddress().GetHost().view().size() > 31) std::abort();
        if (++perKind[kind] > kMostServersPerKind) std::abort();
    }
}

void CheckFriendBlob(const uint8_t* data, size_t size) {
    CISmartStream in;
    if (!OpenPlain(data, size, in)) return;
    FriendListContent content;
    const FriendListRead read = fuzz_alloc::Decode(size, [&] { return ReadFriendListBlob(in, content); });
    if (read != FriendListRead::Taken && !content.virtualUsers.empty()) std::abort();
}

// Chunk header: index u8, count u8, length u16 (at most 60000), then for the data list the announced
// size u32; then a byte n and n bytes that are repeated to the length.
struct ChunkReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Take(size_t n, const uint8_t*& bytes) {
        if (size - at < n) return false;
        bytes = data + at;
        at += n;
        return true;
    }
    bool Next(bool withSize, uint32_t& index, uint32_t& count, uint32_t& announced, std::vector<uint8_t>& chunk) {
        const uint8_t* h = nullptr;
        if (!Take(withSize ? 8 : 4, h)) return false;
        index = h[0], count = h[1];
        const uint32_t length = uint32_t(h[2] | h[3] << 8) % (kServerDataChunk + 1);
        announced = withSize ? uint32_t(h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24) : 0;
        const uint8_t* n = nullptr;
        const uint8_t* fill = nullptr;
        if (!Take(1, n) || !Take(*n, fill)) return false;
        chunk.resize(length);
        for (uint32_t i = 0; i < length; ++i) chunk[i] = *n ? fill[i % *n] : 0;
        return true;
    }
};

void FeedDataList(const uint8_t* data, size_t size) {
    DataListReceiver receiver(run->service);
    ChunkReader reader{data, size};
    uint32_t index = 0, count = 0, announced = 0;
    std::vector<uint8_t> chunk;
    uint32_t started = 0;  // the size announced by the last first chunk
    while (reader.Next(true, index, count, announced, chunk)) {
        CDataListPacket p;
        p.kind = kDataListChunkKind;
        p.dataKind = kDataKindWordFilter;
        p.fileSize = announced;
        p.chunkIndex = index;
        p.chunkCount = count;
        p.chunk = chunk;
        if (index == 1) started = announced;
        receiver.On(p);
        if (receiver.receivedLength() > std::min<uint64_t>(started, DataListReceiver::kMostFileBytes)) std::abort();
    }
}

void FeedFriendList(const uint8_t* data, size_t size) {
    FriendListReceiver receiver(run->service);
    ChunkReader reader{data, size};
    uint32_t index = 0, count = 0, announced = 0;
    std::vector<uint8_t> chunk;
    while (reader.Next(false, index, count, announced, chunk)) {
        CFriendListPacket p;
        p.chunkIndex = index;
        p.chunkCount = count;
        p.chunk = chunk;
        p.sealedLength = uint32_t(chunk.size() * 2);
        receiver.On(p);
        if (receiver.receivedLength() > kMaxSealedLength) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    run = new Service;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 4) {
        case 0: CheckServerList(data + 1, size - 1); break;
        case 1: CheckFriendBlob(data + 1, size - 1); break;
        case 2: FeedDataList(data + 1, size - 1); break;
        default: FeedFriendList(data + 1, size - 1); break;
    }
    run->service.TakePostedEvents();  // nobody delivers them here
    return 0;
}
