// The file-transfer sessions: CZTFileUploadSessionObject (type 2) and CZTFileDownloadSessionObject
// (type 3). Both keep the file list of the last transfer notification, answer the host's request
// for it themselves, and pass the notifications on only when the host asked for file transfers
// (notification flag 0x2).
#pragma once

#include <cstdint>
#include <vector>

#include "calls/session_kinds.h"
#include "client/objects/session_object.h"
#include "serial/records/file.h"

// What the two file sessions share: the kept list and the request for it.
class FileTransferSessionObject : public CZTSessionObject {
public:
    int OnFunc(CZTFunc* call) override;

    std::vector<CZTFileEvent> fileEvents() const;

protected:
    using CZTSessionObject::CZTSessionObject;

    // Keeps the notification's list in place of the previous one and passes the notification on.
    void OnFileEvents(const std::vector<CZTFileEvent>& files, const CZTEvent& event);
    // The reply gets a copy of the kept list; the list stays.
    void GetFileEvents(CZTFUDSGetFileEventFunc& call) const;
    bool FileTransfersWanted() const;

private:
    std::vector<CZTFileEvent> fileEvents_;
};

class CZTFileUploadSessionObject : public FileTransferSessionObject {
public:
    using FileTransferSessionObject::FileTransferSessionObject;

    void OnEvent(CZTEvent* event) override;
};

class CZTFileDownloadSessionObject : public FileTransferSessionObject {
public:
    using FileTransferSessionObject::FileTransferSessionObject;

    void OnEvent(CZTEvent* event) override;

protected:
    // Takes the record and members; announces and passes the notification on only in the process
    // that is to present the download.
    void OnDownloadEstablished(CZTGSSessionEstablishedEvent& event);
};
