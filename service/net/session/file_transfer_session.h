// What the two ends of a file transfer share: the file states, the chunk size, the file records and the progress event
// that lists them. The upload session (type 2) offers and sends; the download session (type 3) receives. At most two
// chunks of kChunkSize are unacknowledged at any time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/transfer_file.h"
#include "serial/records/file.h"
#include "service/net/session/session.h"

namespace filetransfer {

inline constexpr uint32_t kChunkSize = 0x8000;
inline constexpr uint32_t kChunksInFlight = 2;
inline constexpr std::size_t kMaxFiles = 128;
inline constexpr uint32_t kProgressPaceMs = 1000;
inline constexpr std::size_t kMaxNameUnits = 255;

inline constexpr char16_t kBadSessionText[] = u"세션 설정이 잘못되어 있습니다.";

// The state a partner's cancel leaves a file in: its reason, unless that reads as a file still on its way or
// complete, which a cancelled file is not: that becomes a cancel.
constexpr uint32_t StateAfterPartnerCancel(uint32_t reason) { return reason <= kReceived ? kCancelledByUser : reason; }

enum ControlKind : uint32_t { kControlResend = 1, kControlAccept = 1, kControlCancel = 2, kControlRemove = 3 };

}  // namespace filetransfer

class FileTransferSession : public CZTSession {
public:
    struct File {
        uint32_t id = 0;
        std::u16string path;  // where it is read from; download: where it is written, once accepted
        std::u16string name;
        uint32_t state = 0;
        uint32_t position = 0;  // bytes sent or written
        uint32_t size = 0;
        uint64_t creationTime = 0;  // FILETIME values, as offered
        uint64_t lastWriteTime = 0;
        plat::TransferFile handle;
        uint32_t oldestInFlight = 0;  // upload: the offset of the oldest chunk not acknowledged
        uint32_t ignoredAcks = 0;     // upload: acknowledgements of any other chunk
        uint64_t partnerKey = 0;      // download: whose offer it is, once accepted
    };

    const std::map<uint32_t, File>& files() const { return files_; }
    const std::u16string& statusText() const { return statusText_; }

protected:
    // `direction` 1 for the sending side, 0 for the receiving one.
    FileTransferSession(SessionHost& host, uint32_t serialKey, uint32_t sessionType, uint32_t invited,
                        uint32_t servingProcessId, uint32_t ownGameCode, uint32_t ownVirtualIDcode,
                        uint64_t peerUserKey, uint32_t peerGameCode, uint32_t peerVirtualIDcode);

    File* FindFile(uint32_t id);
    const CZTSessionMemberInfo* Partner() const;
    // One to one and established: the only state in which files are offered or accepted. Sets the status text
    // otherwise.
    bool TransferAllowed();
    void SendCancel(uint32_t id, uint32_t reason);
    // Every file's event; sets the progress tick.
    void PostProgress();
    // PostProgress when kProgressPaceMs passed since the last one.
    void PostProgressPaced();
    virtual void PostFileEvents(uint32_t serialKey, const std::vector<CZTFileEvent>& events) = 0;
    // The transfer's chat-log lines go to the conversation with the partner (the first member who is not
    // this user): the offer, kept until that conversation is written out; the end and the cancel, written
    // out at once.
    void LogOffer(std::u16string_view senderNickname, std::u16string_view pathOrName);
    void LogCompleted(const File& file);
    void LogCancelled(const File& file);
    // `text` to the conversation with every member but this user, written out at once.
    void LogToEveryPartner(std::u16string_view text);
    virtual uint8_t Direction() const = 0;

    std::map<uint32_t, File> files_;
    std::u16string statusText_;
    uint32_t progressTick_ = 0;
};
