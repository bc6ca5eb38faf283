/*
 * Keeps the latest file list of a transfer session and decides which notifications go on to the
 * host. OnEvent of the upload or download class picks out its own event types and leaves the rest
 * to CZTSessionObject; file lists meet in OnFileEvents, and OnFunc answers requests from what was
 * kept there. The list, record and members are touched under delivery_.Hold().
 */
#include "client/objects/file_session_objects.h"

#include "client/objects/object_host.h"
#include "platform/host_window.h"
#include "serial/events/session_events.h"

namespace {

constexpr uint32_t kFileTransfersWanted = 0x2;

}  // namespace

int FileTransferSessionObject::OnFunc(CZTFunc* call) {
    auto* request = As<CZTFUDSGetFileEventFunc>(call);
    if (!request) return CZTSessionObject::OnFunc(call);
    GetFileEvents(*request);
    request->replyResult = 1;
    request->handled = 1;
    return 1;
}

std::vector<CZTFileEvent> FileTransferSessionObject::fileEvents() const {
    const auto hold = delivery_.Hold();
    return fileEvents_;
}

void FileTransferSessionObject::OnFileEvents(const std::vector<CZTFileEvent>& files, const CZTEvent& event) {
    {
        // Stored before the flag test, so the host can still ask for a list that was not passed
        // on.
        const auto hold = delivery_.Hold();
        fileEvents_ = files;
    }
    if (FileTransfersWanted()) Relay(event);
}

void FileTransferSessionObject::GetFileEvents(CZTFUDSGetFileEventFunc& call) const {
    const auto hold = delivery_.Hold();
    call.items = fileEvents_;
}

bool FileTransferSessionObject::FileTransfersWanted() const {
    return (host_.NotificationFlags() & kFileTransfersWanted) != 0;
}

void CZTFileUploadSessionObject::OnEvent(CZTEvent* event) {
    auto* files = As<CZTFUSFileUploadEventReceivedEvent>(event);
    if (!files) return CZTSessionObject::OnEvent(event);
    OnFileEvents(files->files, *files);
    files->handled = 1;
}

void CZTFileDownloadSessionObject::OnEvent(CZTEvent* event) {
    if (auto* e = As<CZTGSSessionEstablishedEvent>(event)) {
        OnDownloadEstablished(*e);
        e->handled = 1;
    } else if (auto* e = As<CZTFDSFileDownloadEventReceivedEvent>(event)) {
        OnFileEvents(e->files, *e);
        e->handled = 1;
    } else {
        CZTSessionObject::OnEvent(event);
    }
}

void CZTFileDownloadSessionObject::OnDownloadEstablished(CZTGSSessionEstablishedEvent& event) {
    {
        // Kept before any return, so a process that presents nothing still has the current record
        // and members.
        const auto hold = delivery_.Hold();
        record_ = event.session;
        members_ = event.members;
    }
    if (!FileTransfersWanted()) return;
    // The process with a window for the session presents it; else, unless another process took
    // it, the one the user works in when nobody serves it, or the last one to read it.
    const bool take = registered() || (event.GetReturnValue() == 0 &&
                                       ((Unserved() && plat::ForegroundWindowIsOurs()) || event.callerValue == 1));
    if (!take) return;
    // Announced first, because without a window a notification is held only while the object waits
    // for one.
    Announce(0);
    Relay(event);
    // Set after the relay, so the notification passed on carries the value it arrived with.
    event.SetReturnValue(1);
}
