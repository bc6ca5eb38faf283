#include "service/net/data_list_receiver.h"

#include "platform/file_io.h"
#include "platform/text.h"
#include "service/core/zt_client.h"

void DataListReceiver::On(const CDataListPacket& packet) {
    if (packet.kind != kDataListChunkKind) return;
    if (packet.chunkIndex == 1) {
        assembly_.End();
        fileSize_ = packet.fileSize;
        if (fileSize_ <= kMostFileBytes) assembly_.Start(fileSize_);
    }
    if (assembly_.started()) {
        const uint64_t expectedStart = (uint64_t(packet.chunkIndex) - 1) * kServerDataChunk;
        if (packet.chunkIndex == 0 || expectedStart != assembly_.size()) assembly_.End();
        else assembly_.Append(packet.chunk);  // ends the list when the chunk passes the announced size
    }
    if (packet.chunkIndex == packet.chunkCount && assembly_.started()) {
        Complete(packet);
        assembly_.End();
    }
}

void DataListReceiver::Complete(const CDataListPacket& last) {
    if (assembly_.size() != fileSize_ || last.dataKind != kDataKindWordFilter) return;
    const std::string path = plat::Narrow(service_.wordFilterPath());
    // A file that cannot be written leaves the old one and the table as they were.
    if (!plat::WriteFileAtomic(path, assembly_.bytes())) return;
    plat::SetFileTimes(path, last.fileTime, last.fileTime, last.fileTime);
    service_.LoadWordFilter();
}
