/*
 * Offers local files to the one partner of a session and streams their bytes when that partner
 * asks. Commands arrive through OnFunc and partner packets through OnPacket; both work on files_,
 * where each entry carries a state, an open handle and its place in the transfer. A file goes from
 * kOffered to kSending when the partner requests it, and to kSent once its last chunk is
 * acknowledged; failures and cancels end it early, and Resend can bring it back to kOffered. Files
 * added before the session is established wait in files_ and are offered by OnSessionEstablish.
 */
#include "service/net/session/file_upload_session.h"

#include <cerrno>

#include "calls/session_kinds.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "serial/events/session_events.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/typed_call.h"

using namespace filetransfer;

namespace {

// Sizes and offsets are held in 32 bits here, so this limit, one byte under 4 GiB, is what makes
// the narrowing of the size in OpenToOffer lossless.
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;

}  // namespace

CZTFileUploadSession::CZTFileUploadSession(SessionHost& host, uint32_t serialKey, uint32_t servingProcessId,
                                           uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                                           uint32_t peerGameCode, uint32_t peerVirtualIDcode)
    : FileTransferSession(host, serialKey, kSessionTypeFileUpload, 0, servingProcessId, ownGameCode, ownVirtualIDcode,
                          peerUserKey, peerGameCode, peerVirtualIDcode) {}

// Returns 0 so that AddFile can pass the refusal on directly as its result: a zero id means that
// no file was taken.
uint32_t CZTFileUploadSession::Refuse(std::u16string text) {
    statusText_ = std::move(text);
    LogToEveryPartner(statusText_);
    return 0;
}

// On success the handle stays open in the file, ready for OnGetFile to read from. On failure the
// refusal text is set and the file may be partly filled, so callers must discard it.
bool CZTFileUploadSession::OpenToOffer(std::u16string_view path, File& file, std::u16string& refusal) {
    // A path cut short would name another file than the one offered: one longer than a request carries is refused.
    if (path.size() > kMaxPathUnits) {
        refusal = plat::FormatWide(u"파일(%s)을 여는데 실패하였습니다. Error Code = %d", path, ENAMETOOLONG);
        return false;
    }
    file.path.assign(path);
    int error = 0;
    const std::string local = plat::Narrow(file.path);
    if (!file.handle.OpenForReading(local, error)) {
        refusal = error == EISDIR ? u"폴더는 보낼 수 없습니다."
                                  : plat::FormatWide(u"파일(%s)을 여는데 실패하였습니다. Error Code = %d", file.path, error);
        return false;
    }
    const std::optional<plat::FileInfo> info = plat::GetFileInfo(local);
    // Size and write time come from the opened handle, so they describe the very file that will be
    // read, even if the path was replaced in between. The lookup by path supplies just the
    // creation time, and the write time stands in when that lookup fails.
    const std::optional<plat::FileInfo> opened = file.handle.Info();
    if (!opened) {
        refusal = plat::FormatWide(u"파일(%s)을 여는데 실패하였습니다. Error Code = %d", file.path, EIO);
        return false;
    }
    if (opened->size > kLargestFile) {
        refusal = u"파일 크기가 너무 커서 파일을 보낼 수 없습니다.";
        return false;
    }
    file.size = uint32_t(opened->size);
    file.lastWriteTime = opened->lastWriteTime;
    file.creationTime = info ? info->creationTime : opened->lastWriteTime;
    return true;
}

// Tries each path until one opens and keeps none of them; the refusal texts are dropped. An empty
// list counts as true, since it holds nothing that failed.
bool CZTFileUploadSession::AnyToOffer(const std::vector<CZTFilePath>& files) {
    for (const CZTFilePath& listed : files) {
        File file;
        std::u16string refusal;
        if (OpenToOffer(listed.path.view(), file, refusal)) return true;
    }
    return files.empty();
}

uint32_t CZTFileUploadSession::AddFile(std::u16string_view path) {
    if (multi() || members().size() > 2) return Refuse(kBadSessionText);
    // Entries that were sent or cancelled still count towards this limit until Remove erases them.
    if (files_.size() >= kMaxFiles) return Refuse(u"등록된 파일이 너무 많아 보낼 수 없습니다.");
    // The partner learns the name alone: the folders above it are the user's own business.
    const std::u16string name(plat::PathFileName(path).substr(0, kMaxNameUnits));
    // A name already listed, compared without case, gets no second entry: the caller receives the
    // existing id, and Resend restarts the file only if it had ended early.
    for (auto& [id, file] : files_) {
        if (plat::SameIgnoringCase(file.name, name)) {
            Resend(id);
            return id;
        }
    }
    File file;
    std::u16string refusal;
    if (!OpenToOffer(path, file, refusal)) return Refuse(std::move(refusal));
    file.name = name;
    file.state = kOffered;
    file.id = ++nextFileId_;
    // The local file is moved from here, so the steps below must use the reference to the stored
    // entry.
    File& stored = files_.emplace(file.id, std::move(file)).first->second;
    // Without an established session the entry just stays kOffered, which is the state
    // OnSessionEstablish looks for.
    if (status() == kStatus_SessionEstablished) Offer(stored);
    PostProgress();
    return stored.id;
}

void CZTFileUploadSession::Offer(const File& file) {
    auto* offer = new CSendFilePacket;
    offer->fileId = file.id;
    offer->fileName = file.name.c_str();
    offer->fileSize = file.size;
    offer->creationTime = file.creationTime;
    offer->lastWriteTime = file.lastWriteTime;
    Send(offer);
    LogOffer(myMember().szNickName.view(), file.path);
}

void CZTFileUploadSession::OnSessionEstablish() {
    CZTSession::OnSessionEstablish();
    // The base handler runs first, so the status is checked again before anything is offered.
    if (status() != kStatus_SessionEstablished) return;
    for (const auto& [id, file] : files_) {
        if (file.state == kOffered) Offer(file);
    }
}

void CZTFileUploadSession::OnSessionFail() {
    // A file left "sending" could never be offered or resent again in this session.
    bool changed = false;
    for (auto& [id, file] : files_) {
        if (file.state != kSending) continue;
        // The handle is left open, so once the file is offered again a new request can be served
        // without reopening it.
        file.state = kOffered;
        file.position = 0;
        changed = true;
    }
    CZTSession::OnSessionFail();
    if (changed) PostProgress();
}

uint32_t CZTFileUploadSession::OnFunc(CZTFunc& call) {
    if (CZTSession::OnFunc(call)) return 1;
    switch (call.code) {
        case 0xC202: return RunTypedCall<CZTFUSSendFileFunc>(call, [this](auto& c) { return OnSendFileFunc(c); });
        case 0xC203: return RunTypedCall<CZTFUSControlFunc>(call, [this](auto& c) { return OnControlFunc(c); });
        default: return call.handled;
    }
}

uint32_t CZTFileUploadSession::OnSendFileFunc(CZTFUSSendFileFunc& call) {
    // The host sends to the session it has (its library hands a new request's files here): a failed
    // one, or one its partner left, goes back to its partner, as a new request would make it, rather
    // than keep them for good.
    FailIfDeserted();
    const uint32_t id = AddFile(call.path.view());
    call.replyResult = id;
    // A connection is worth reviving only for an accepted file. A newly added one is still
    // kOffered at this point and goes out when the session is established again.
    if (id != 0 && status() == kStatus_ConnectionFailed && !multi()) ReconnectToPeer();
    return id != 0 ? 1 : 0;
}

// The result says whether the kind of control was recognised, not whether it had an effect: an
// unknown file id still gives 1.
uint32_t CZTFileUploadSession::OnControlFunc(CZTFUSControlFunc& call) {
    switch (call.controlKind) {
        case kControlResend: Resend(call.fileId); return 1;
        case kControlCancel: Cancel(call.fileId); return 1;
        case kControlRemove: Remove(call.fileId); return 1;
        default: return 0;
    }
}

// Acts only on files that ended early, through a cancel or a failure; those waiting, in transfer
// or sent are left alone. The handle was closed when the transfer ended, so the file must be
// opened again before it is offered.
void CZTFileUploadSession::Resend(uint32_t id) {
    if (!TransferAllowed()) return;
    File* file = FindFile(id);
    if (!file || file->state == kOffered || file->state == kSending || file->state == kSent) return;
    file->handle.Close();
    file->state = kOffered;
    file->position = 0;
    int error = 0;
    if (!file->handle.OpenForReading(plat::Narrow(file->path), error)) {
        // The partner still lists the file as offered: it hears that it will not come.
        file->state = kOpenFailed;
        SendCancel(id, kOpenFailed);
        return PostProgress();
    }
    Offer(*file);
    PostProgress();
}

void CZTFileUploadSession::Cancel(uint32_t id) {
    File* file = FindFile(id);
    if (!file) return;
    file->handle.Close();
    file->state = kCancelledByUser;
    // The local state changes whatever the connection is like; the partner is told only while it
    // can be reached.
    if (connection() && status() == kStatus_SessionEstablished) SendCancel(id, kCancelledByUser);
    PostProgress();
    LogCancelled(*file);
}

void CZTFileUploadSession::Remove(uint32_t id) {
    File* file = FindFile(id);
    if (!file) return;
    const uint32_t s = file->state;
    if (s == kOffered || s == kSending || s == kOfferedByPartner || s == kReceiving) return;
    // Moved out before the erase, because the log call below still needs the file after its entry
    // is gone.
    const File removed = std::move(*file);
    files_.erase(id);
    PostProgress();
    LogCancelled(removed);
}

uint32_t CZTFileUploadSession::OnPacket(CSPacket& packet) {
    if (CZTSession::OnPacket(packet)) return 1;
    if (auto* request = dynamic_cast<CGetFilePacket*>(&packet)) {
        OnGetFile(*request);
        return 1;
    }
    if (auto* cancel = dynamic_cast<CCancelFilePacket*>(&packet)) {
        OnCancelFile(*cancel);
        return 1;
    }
    if (auto* ack = dynamic_cast<CFileAckPacket*>(&packet)) {
        OnFileAck(*ack);
        return 1;
    }
    return 0;
}

void CZTFileUploadSession::FailRead(File& file) {
    file.handle.Close();
    file.state = kReadFailed;
    SendCancel(file.id, kReadFailed);
    PostProgressPaced();
    LogCancelled(file);
}

// Sends up to kChunkSize bytes from the offset and reports the number read in length. On a failed
// read the file has already been put through FailRead, so callers just return.
bool CZTFileUploadSession::SendChunk(File& file, uint32_t offset, uint32_t& length) {
    auto* chunk = new CFileDataPacket;
    chunk->fileId = file.id;
    chunk->offset = offset;
    chunk->data.resize(kChunkSize);
    std::size_t read = 0;
    if (!file.handle.ReadAt(offset, chunk->data.data(), kChunkSize, read)) {
        // This packet never reaches Send, so it has to be released here.
        chunk->Release();
        FailRead(file);
        return false;
    }
    chunk->data.resize(read);
    length = uint32_t(read);
    Send(chunk);
    return true;
}

// Fills the window: up to kChunksInFlight chunks go out at once, and after that each
// acknowledgement lets OnFileAck send another. The partner picks the starting offset, so a
// transfer can begin partway through.
void CZTFileUploadSession::OnGetFile(const CGetFilePacket& request) {
    File* file = FindFile(request.fileId);
    if (!file || file->state != kOffered) return;
    file->state = kSending;
    // A place past the end cannot be read from: the request is as good as a failed seek.
    if (request.offset > file->size || !file->handle.IsOpen()) return FailRead(*file);
    file->position = request.offset;
    file->oldestInFlight = request.offset;
    for (uint32_t sent = 0; sent < kChunksInFlight; ++sent) {
        uint32_t length = 0;
        if (!SendChunk(*file, file->position, length)) return;
        // Tested after sending, so an empty file still yields one chunk of zero bytes, whose
        // acknowledgement lets OnFileAck finish it. The sum is taken in 64 bits because it could
        // wrap near the size limit.
        if (uint64_t(file->position) + length >= file->size) return PostProgress();
        file->position += length;
    }
    PostProgress();
}

void CZTFileUploadSession::OnFileAck(const CFileAckPacket& ack) {
    File* file = FindFile(ack.fileId);
    if (!file || file->state != kSending) return;
    // The receiver writes in order and acknowledges each chunk once: any acknowledgement but that of the oldest chunk
    // in flight is a repeat or out of turn, and answering it would queue a chunk more each time.
    if (ack.offset != file->oldestInFlight) return IgnoreAck(*file, ack.offset);
    // The next chunk to send lies one full window past the acknowledged one. Suppose 3 chunks in
    // flight of 100 bytes and a file of 450: the request sends 0, 100 and 200; acknowledging 0
    // sends 300, and 100 sends 400. Acknowledging 200 or 300 only moves oldestInFlight on, and 400
    // completes the file, as 500 reaches its end.
    const uint64_t next = uint64_t(ack.offset) + kChunksInFlight * kChunkSize;
    if (next < file->size) {
        uint32_t length = 0;
        if (!SendChunk(*file, uint32_t(next), length)) return;
        file->position = uint32_t(next) + length;
        file->oldestInFlight = ack.offset + kChunkSize;
        PostProgressPaced();
    } else if (uint64_t(ack.offset) + kChunkSize >= file->size) {
        // The file counts as sent only when its last chunk is acknowledged, not when that chunk is
        // queued.
        file->handle.Close();
        file->state = kSent;
        file->position = file->size;
        PostProgress();
        LogCompleted(*file);
    } else {
        file->oldestInFlight = ack.offset + kChunkSize;
    }
}

void CZTFileUploadSession::IgnoreAck(File& file, uint32_t offset) {
    // Counted, and logged at each power of two: a partner repeating without end cannot flood the log.
    ++file.ignoredAcks;
    // A power of two shares no bit with the number below it: 4 & 3 is 0 and is logged, while 6 & 5
    // is 4 and is skipped.
    if ((file.ignoredAcks & (file.ignoredAcks - 1)) != 0) return;
    Log(u"%s, file %d: acknowledgement of %d ignored, the oldest chunk in flight is at %d (%d ignored so far)",
        u"CZTFileUploadSession::OnFileAck", file.id, offset, file.oldestInFlight, file.ignoredAcks);
}

void CZTFileUploadSession::OnCancelFile(const CCancelFilePacket& cancel) {
    File* file = FindFile(cancel.fileId);
    if (!file) return;
    // An open handle means the transfer had not ended yet, so a cancel arriving after the end
    // changes the state without a second log entry.
    if (file->handle.IsOpen()) {
        file->handle.Close();
        LogCancelled(*file);
    }
    file->state = StateAfterPartnerCancel(cancel.reason);
    PostProgress();
}

void CZTFileUploadSession::PostFileEvents(uint32_t key, const std::vector<CZTFileEvent>& events) {
    host().service().PostEvent(std::make_unique<CZTFUSFileUploadEventReceivedEvent>(key, events));
}
