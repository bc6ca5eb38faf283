#include "service/net/session/file_download_session.h"

#include <cerrno>
#include <climits>

#include "calls/session_kinds.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "serial/events/session_events.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/typed_call.h"

using namespace filetransfer;

namespace {

// Why `full` cannot be a download folder; 0 when it can. A folder that exists but takes no new file (its
// permissions, a read-only mount, a file system of the kernel's) is refused as a missing one is: every
// accept into it would fail.
int FolderError(const std::u16string& full) {
    if (full.size() > CZTFileDownloadSession::kMaxFolderUnits) return ENAMETOOLONG;
    if (full.empty() || !plat::IsFolder(plat::Narrow(full))) return ENOENT;
    return ReceiveFolderError(plat::Narrow(full));
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string_view NameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

CZTFileDownloadSession::CZTFileDownloadSession(SessionHost& host, uint32_t serialKey, uint32_t ownGameCode,
                                               uint32_t ownVirtualIDcode, uint64_t peerUserKey, uint32_t peerGameCode,
                                               uint32_t peerVirtualIDcode)
    : FileTransferSession(host, serialKey, kSessionTypeFileDownload, 1, 0, ownGameCode, ownVirtualIDcode, peerUserKey,
                          peerGameCode, peerVirtualIDcode),
      downloadDir_(plat::Widen(plat::CurrentFolder()).substr(0, kMaxFolderUnits)) {}

CZTFileDownloadSession::~CZTFileDownloadSession() {
    for (auto& [id, file] : files_) ClosePartial(file);
}

std::u16string CZTFileDownloadSession::LocalName(std::u16string_view offered) {
    const std::u16string_view name = plat::PathFileName(offered);
    if (name.empty() || name == u"." || name == u"..") return {};
    return std::u16string(name);
}

int CZTFileDownloadSession::TakeFolder(std::u16string_view folder) {
    const std::u16string full = plat::FullPathName(folder);
    const int error = FolderError(full);
    if (error == 0) downloadDir_ = full;
    return error;
}

uint32_t CZTFileDownloadSession::SetDownloadDir(std::u16string_view folder) { return TakeFolder(folder) == 0; }

uint32_t CZTFileDownloadSession::OnSetDownloadDirFunc(std::u16string_view folder) {
    refusedError_ = TakeFolder(folder);
    refusedFolder_ = refusedError_ == 0 ? u"" : std::u16string(folder);
    return refusedError_ == 0;
}

uint32_t CZTFileDownloadSession::OnFunc(CZTFunc& call) {
    if (CZTSession::OnFunc(call)) return 1;
    switch (call.code) {
        case 0xC301: return RunTypedCall<CZTFDSControlFunc>(call, [this](auto& c) { return OnControlFunc(c); });
        case 0xC302:
            return RunTypedCall<CZTFDSGetDownloadDirFunc>(call, [this](auto& c) {
                c.downloadDir = downloadDir_.c_str();
                return 1u;
            });
        case 0xC303:
            return RunTypedCall<CZTFDSSetDownloadDirFunc>(
                call, [this](auto& c) { return OnSetDownloadDirFunc(c.path.view()); });
        default: return call.handled;
    }
}

uint32_t CZTFileDownloadSession::OnControlFunc(CZTFDSControlFunc& call) {
    switch (call.controlKind) {
        case kControlAccept: Accept(call.fileId); return 1;
        case kControlCancel: Cancel(call.fileId); return 1;
        case kControlRemove: Remove(call.fileId); return 1;
        default: return 0;
    }
}

OfferKey CZTFileDownloadSession::OfferOf(const File& file) {
    return OfferKey{file.partnerKey, file.name, file.size, file.lastWriteTime};
}

void CZTFileDownloadSession::CloseRecorded(File& file) {
    const std::optional<plat::FileStamp> stamp = file.handle.Stamp();
    file.handle.Close();
    held_.erase(file.id);
    if (stamp) PartialFiles::OfThisProcess().Record(OfferOf(file), {plat::Narrow(file.path), *stamp});
}

void CZTFileDownloadSession::ClosePartial(File& file) {
    if (!file.handle.IsOpen()) return;
    if (file.state == kReceiving) return CloseRecorded(file);
    file.handle.Close();
    held_.erase(file.id);
}

std::u16string CZTFileDownloadSession::NumberedName(std::u16string_view name, unsigned number) {
    if (number == 0) return std::u16string(name);
    // "name (1).ext": the number before the extension, a leading dot being no extension's.
    const std::size_t dot = name.rfind(u'.');
    const std::size_t cut = dot == std::u16string_view::npos || dot == 0 ? name.size() : dot;
    std::u16string numbered(name.substr(0, cut));
    numbered += u" (" + plat::Widen(std::to_string(number)) + u")";
    numbered += name.substr(cut);
    return numbered;
}

bool CZTFileDownloadSession::OpenTarget(File& file, const std::u16string& name, uint32_t& resume, int& error) {
    resume = 0;
    // A name the folder cannot take fails now, not once the whole file has come.
    if (plat::Narrow(name).size() > NAME_MAX) {
        error = ENAMETOOLONG;
        file.path = downloadDir_ + u'/' + name;
        return false;
    }
    const std::string folder = plat::Narrow(downloadDir_);
    PartialFiles::OfThisProcess().SweepOnce(folder);
    // Only a partial this service left for this very offer in this folder, untouched since, is written into again:
    // a receive's own file, or one already named whose last acknowledgement was lost (complete, nothing is written).
    if (std::optional<PartialFiles::Partial> partial = PartialFiles::OfThisProcess().Take(OfferOf(file))) {
        int ignored = 0;
        const bool own = IsReceiveName(NameOf(partial->path));
        HeldReceive held;
        if (FolderOf(partial->path) == folder && file.handle.OpenExisting(partial->path, ignored) &&
            file.handle.Stamp() == partial->stamp && (own ? partial->stamp.size <= file.size
                                                           : partial->stamp.size == file.size) &&
            (!own || held.Hold(partial->path, file.handle))) {
            file.path = plat::Widen(partial->path);
            resume = uint32_t(partial->stamp.size);
            held_[file.id] = std::move(held);
            return true;
        }
        file.handle.Close();
    }
    std::string path;
    HeldReceive held;
    // A sweep of another service may take a new file before it is held: a fresh one is made then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!CreateReceiveFile(folder, file.handle, path, error)) break;
        if (held.Hold(path, file.handle)) {
            file.path = plat::Widen(path);
            held_[file.id] = std::move(held);
            return true;
        }
        file.handle.Close();
        error = EAGAIN;
    }
    file.path = downloadDir_ + u'/' + name;
    return false;
}

bool CZTFileDownloadSession::NameReceived(File& file) {
    const std::string from = plat::Narrow(file.path);
    if (!IsReceiveName(NameOf(from))) return true;  // resumed under its name already
    // Anything of that name that is there now is the user's: the file takes the first free name beside it.
    const std::u16string folder = plat::Widen(FolderOf(from)), name = LocalName(file.name);
    int error = EEXIST;
    for (unsigned number = 0; number <= kMaxNameNumber && error == EEXIST; ++number) {
        const std::u16string target = folder + u'/' + NumberedName(name, number);
        if (plat::RenameNoReplace(from, plat::Narrow(target))) {
            file.path = target;
            return true;
        }
        error = errno;
    }
    statusText_ = plat::FormatWide(u"파일(%s)을 만드는데 실패하였습니다. Error Code = %d", folder + u'/' + name, error);
    return false;
}

void CZTFileDownloadSession::Accept(uint32_t id) {
    if (!TransferAllowed()) return;
    File* file = FindFile(id);
    if (!file || file->state != kOfferedByPartner) return;
    if (const CZTSessionMemberInfo* partner = Partner()) file->partnerKey = partner->userKey;
    const std::u16string name = LocalName(file->name);
    uint32_t resume = 0;
    int error = refusedError_;
    if (name.empty() || refusedError_ != 0 || !OpenTarget(*file, name, resume, error)) {
        SendCancel(id, kOpenFailed);
        file->state = kOpenFailed;
        const std::u16string target = refusedError_ != 0 ? refusedFolder_ + u'/' + name
                                      : name.empty()     ? downloadDir_ + u'/'
                                                         : file->path;
        statusText_ = plat::FormatWide(u"파일(%s)을 만드는데 실패하였습니다. Error Code = %d", target, error);
        return PostProgress();
    }
    file->position = resume;
    file->state = kReceiving;
    auto* request = new CGetFilePacket;
    request->fileId = id;
    request->offset = resume;
    Send(request);
    PostProgress();
}

void CZTFileDownloadSession::Cancel(uint32_t id) {
    File* file = FindFile(id);
    if (!file) return;
    ClosePartial(*file);
    file->state = kCancelledByUser;
    if (connection() && status() == kStatus_SessionEstablished) SendCancel(id, kCancelledByUser);
    PostProgress();
    LogCancelled(*file);
}

void CZTFileDownloadSession::Remove(uint32_t id) {
    File* file = FindFile(id);
    if (!file) return;
    const uint32_t s = file->state;
    if (s == kOffered || s == kSending || s == kOfferedByPartner || s == kReceiving) return;
    file->handle.Close();
    held_.erase(id);
    files_.erase(id);
    PostProgress();
}

uint32_t CZTFileDownloadSession::OnPacket(CSPacket& packet) {
    if (CZTSession::OnPacket(packet)) return 1;
    if (auto* offer = dynamic_cast<CSendFilePacket*>(&packet)) {
        OnSendFile(*offer);
        return 1;
    }
    if (auto* cancel = dynamic_cast<CCancelFilePacket*>(&packet)) {
        OnCancelFile(*cancel);
        return 1;
    }
    if (auto* data = dynamic_cast<CFileDataPacket*>(&packet)) {
        OnFileData(*data);
        return 1;
    }
    return 0;
}

void CZTFileDownloadSession::OnSendFile(const CSendFilePacket& offer) {
    if (File* known = FindFile(offer.fileId)) {
        ClosePartial(*known);
        known->state = kOfferedByPartner;
        // The new offer describes the file as it is now; a changed one no longer matches its copy.
        known->name.assign(offer.fileName.view().substr(0, kMaxNameUnits));
        known->size = offer.fileSize;
        known->creationTime = offer.creationTime;
        known->lastWriteTime = offer.lastWriteTime;
        known->position = 0;
        return PostProgress();
    }
    if (!host().service().HasClientWithFlags(kSessionFlagFile)) return SendCancel(offer.fileId, kPartnerNoClient);
    if (files_.size() >= kMaxFiles) return SendCancel(offer.fileId, kPartnerFull);
    File file;
    file.id = offer.fileId;
    file.name.assign(offer.fileName.view().substr(0, kMaxNameUnits));
    file.state = kOfferedByPartner;
    file.size = offer.fileSize;
    file.creationTime = offer.creationTime;
    file.lastWriteTime = offer.lastWriteTime;
    const File& stored = files_.emplace(file.id, std::move(file)).first->second;
    // The line names who sends the file: the partner.
    if (const CZTSessionMemberInfo* partner = Partner()) LogOffer(partner->szNickName.view(), stored.name);
    PostProgress();
}

void CZTFileDownloadSession::FailWrite(File& file) {
    ClosePartial(file);
    file.state = kWriteFailed;
    SendCancel(file.id, kWriteFailed);
    PostProgress();
}

void CZTFileDownloadSession::OnFileData(const CFileDataPacket& chunk) {
    File* file = FindFile(chunk.fileId);
    if (!file || file->state != kReceiving) return;
    const uint64_t end = uint64_t(chunk.offset) + chunk.data.size();
    // Data out of place or past the announced size is refused before it reaches the disk.
    if (chunk.offset != file->position || end > file->size) return FailWrite(*file);
    if (!file->handle.WriteAt(chunk.offset, chunk.data.data(), chunk.data.size())) return FailWrite(*file);
    file->position = uint32_t(end);
    if (file->position < file->size) {
        Acknowledge(*file, chunk.offset);
        return PostProgressPaced();
    }
    // Trimmed first: a truncate stamps the file with the current time. The last chunk is acknowledged once the
    // file stands whole under its name: the sender counts it delivered then.
    if (!file->handle.Truncate(file->size)) return FailWrite(*file);
    file->handle.SetTimes(file->lastWriteTime, file->lastWriteTime);
    if (!NameReceived(*file)) return FailWrite(*file);
    Acknowledge(*file, chunk.offset);
    // Recorded too: when the last acknowledgement was lost, the sender offers the file again and the resume asks
    // from its end.
    CloseRecorded(*file);
    file->state = kReceived;
    PostProgress();
    LogCompleted(*file);
}

void CZTFileDownloadSession::Acknowledge(const File& file, uint32_t offset) {
    auto* ack = new CFileAckPacket;
    ack->fileId = file.id;
    ack->offset = offset;
    Send(ack);
}

void CZTFileDownloadSession::OnCancelFile(const CCancelFilePacket& cancel) {
    File* file = FindFile(cancel.fileId);
    if (!file) return;
    ClosePartial(*file);
    file->state = StateAfterPartnerCancel(cancel.reason);
    PostProgress();
    LogCancelled(*file);
}

void CZTFileDownloadSession::EndWithPartner() {
    bool ended = false;
    for (auto& [id, file] : files_) {
        ClosePartial(file);
        // Nothing more comes for a file on its way: it ends as the partner's cancel ends it, so no wait of the host's
        // stands at "receiving" for good. The partner's next offer of it is taken again, and resumes.
        if (file.state == kReceiving || file.state == kOfferedByPartner) {
            file.state = kCancelledByUser;
            ended = true;
        }
    }
    if (ended) PostProgress();
}

void CZTFileDownloadSession::OnSessionFail() {
    // The partner is gone: what arrived stays, ready for the next offer to resume.
    EndWithPartner();
    CZTSession::OnSessionFail();
}

void CZTFileDownloadSession::OnLeaveMember(const CZTSessionMemberInfo& member) {
    EndWithPartner();
    CZTSession::OnLeaveMember(member);
}

void CZTFileDownloadSession::PostFileEvents(uint32_t key, const std::vector<CZTFileEvent>& events) {
    host().service().PostEvent(std::make_unique<CZTFDSFileDownloadEventReceivedEvent>(key, events));
}
