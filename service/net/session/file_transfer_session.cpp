/*
 * Holds what file transfer sessions share: looking up files, checking that a transfer may run,
 * cancelling, reporting progress and writing chat log lines. Progress goes out as a snapshot of
 * the whole file table through PostFileEvents, which the derived session supplies along with
 * Direction. The log helpers find the other side through the member list and write nothing when
 * nobody else is in it.
 */
#include "service/net/session/file_transfer_session.h"

#include "platform/clock.h"
#include "platform/path.h"
#include "platform/wide_format.h"
#include "service/net/packets/server_packets.h"

using namespace filetransfer;

namespace {

// The nickname fills the first %s and the file the second, in the order LogOffer passes them.
constexpr char16_t kOfferLine[] = u"%s님이 \"%s\" 파일을 전송합니다.";
constexpr char16_t kCompletedLine[] = u"\"%s\" 전송이 완료되었습니다.";
constexpr char16_t kCancelledLine[] = u"\"%s\" 전송이 취소되었습니다.";

}  // namespace

FileTransferSession::FileTransferSession(SessionHost& host, uint32_t serialKey, uint32_t sessionType, uint32_t invited,
                                         uint32_t servingProcessId, uint32_t ownGameCode, uint32_t ownVirtualIDcode,
                                         uint64_t peerUserKey, uint32_t peerGameCode, uint32_t peerVirtualIDcode)
    : CZTSession(host, serialKey, sessionType, invited, servingProcessId, ownGameCode, ownVirtualIDcode, peerUserKey,
                 peerGameCode, peerVirtualIDcode) {}

// Null for an unknown id. The pointer refers into files_ and must not be used once that entry is
// erased.
FileTransferSession::File* FileTransferSession::FindFile(uint32_t id) {
    const auto found = files_.find(id);
    return found == files_.end() ? nullptr : &found->second;
}

// A transfer needs an established session that is not multi and has at most two members. On
// refusal the reason is left in statusText_, and the caller has only to stop.
bool FileTransferSession::TransferAllowed() {
    if (status() == kStatus_SessionEstablished && !multi() && members().size() <= 2) return true;
    statusText_ = kBadSessionText;
    return false;
}

// Only tells the partner; the file's own state is the caller's to set. The id need not be in
// files_, as when an offer is turned down before it is stored.
void FileTransferSession::SendCancel(uint32_t id, uint32_t reason) {
    auto* cancel = new CCancelFilePacket;
    cancel->fileId = id;
    cancel->reason = reason;
    Send(cancel);
}

void FileTransferSession::PostProgress() {
    std::vector<CZTFileEvent> events;
    events.reserve(files_.size());
    for (const auto& [id, file] : files_) {
        CZTFileEvent event;
        event.fileNumber = id;
        // A file received whole is named as it stands in the folder: the offered name's last
        // component, or the free " (N)" name it took beside a file of that name.
        if (file.state == kReceived && !file.path.empty()) {
            event.fileName.Assign(plat::PathFileName(file.path));
        } else {
            event.fileName = file.name.c_str();
        }
        event.transferValue1 = file.state;
        event.transferValue2 = file.size;
        event.transferValue3 = file.position;
        event.direction = Direction();
        events.push_back(event);
    }
    PostFileEvents(serialKey(), events);
    // Every post restarts the pace, including those made directly on a change of state.
    progressTick_ = plat::GetTickCount();
}

void FileTransferSession::PostProgressPaced() {
    // Skipped updates are not queued, as the next post carries the current position anyway. A
    // final state must go through PostProgress, or it could be dropped here.
    if (plat::GetTickCount() - progressTick_ > kProgressPaceMs) PostProgress();
}

// The first member whose key differs from our own, or null when there is none.
const CZTSessionMemberInfo* FileTransferSession::Partner() const {
    for (const CZTSessionMemberInfo& member : members()) {
        if (member.userKey != myMember().userKey) return &member;
    }
    return nullptr;
}

// Filed under the partner whichever side sends, so the sender's nickname is passed separately.
// Unlike the completed and cancelled lines, this one is not followed by a flush.
void FileTransferSession::LogOffer(std::u16string_view senderNickname, std::u16string_view pathOrName) {
    if (const CZTSessionMemberInfo* partner = Partner())
        AddChatLogLine(*partner, u"", plat::FormatWide(kOfferLine, senderNickname, pathOrName));
}

void FileTransferSession::LogCompleted(const File& file) {
    if (const CZTSessionMemberInfo* partner = Partner()) {
        AddChatLogLine(*partner, u"", plat::FormatWide(kCompletedLine, file.name));
        FlushChatLogWith(*partner);
    }
}

void FileTransferSession::LogCancelled(const File& file) {
    if (const CZTSessionMemberInfo* partner = Partner()) {
        AddChatLogLine(*partner, u"", plat::FormatWide(kCancelledLine, file.name));
        FlushChatLogWith(*partner);
    }
}

// Covers sessions with several others, where Partner would give only the first; each gets a line
// and a flush of its own.
void FileTransferSession::LogToEveryPartner(std::u16string_view text) {
    for (const CZTSessionMemberInfo& member : members()) {
        if (member.userKey == myMember().userKey) continue;
        AddChatLogLine(member, u"", text);
        FlushChatLogWith(member);
    }
}
