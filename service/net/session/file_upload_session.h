// CZTFileUploadSession: the sending side of a file transfer (session type 2). Files are added by path, offered to the
// partner once the session is established, sent in chunks as the partner asks for them and acknowledges them, and
// reported to the client processes with 0xA201.
//
// Only a file's base name goes to the partner, never the local path. Sizes are 32-bit on the wire: a file of 4 GiB or
// more is refused.
#pragma once

#include <vector>

#include "service/net/session/file_transfer_session.h"

struct CZTFUSSendFileFunc;
struct CZTFUSControlFunc;
class CGetFilePacket;
class CFileAckPacket;
class CCancelFilePacket;

class CZTFileUploadSession : public FileTransferSession {
public:
    // The longest path a send request carries; a longer one is refused, never cut.
    static constexpr std::size_t kMaxPathUnits = 259;

    CZTFileUploadSession(SessionHost& host, uint32_t serialKey, uint32_t servingProcessId, uint32_t ownGameCode,
                         uint32_t ownVirtualIDcode, uint64_t peerUserKey, uint32_t peerGameCode,
                         uint32_t peerVirtualIDcode);

    // The file's id, or 0 when refused (the reason in the status text).
    uint32_t AddFile(std::u16string_view path);
    // Whether a request listing `files` has anything to send: any of them would be taken, or none is listed (files
    // may be added later).
    static bool AnyToOffer(const std::vector<CZTFilePath>& files);
    uint32_t OnFunc(CZTFunc& call) override;

protected:
    uint32_t OnPacket(CSPacket& packet) override;
    void OnSessionEstablish() override;
    // A file cut in the middle is offered again at the next establishment, which lets the partner
    // resume it.
    void OnSessionFail() override;
    void PostFileEvents(uint32_t serialKey, const std::vector<CZTFileEvent>& events) override;
    uint8_t Direction() const override { return 1; }

private:
    uint32_t OnSendFileFunc(CZTFUSSendFileFunc& call);
    uint32_t OnControlFunc(CZTFUSControlFunc& call);
    void Resend(uint32_t id);
    void Cancel(uint32_t id);
    void Remove(uint32_t id);
    void OnGetFile(const CGetFilePacket& request);
    void OnFileAck(const CFileAckPacket& ack);
    void IgnoreAck(File& file, uint32_t offset);
    void OnCancelFile(const CCancelFilePacket& cancel);
    void Offer(const File& file);
    // Reads and sends the chunk at `offset`; false (the file failed with 101) on a read error.
    bool SendChunk(File& file, uint32_t offset, uint32_t& length);
    void FailRead(File& file);
    uint32_t Refuse(std::u16string text);
    // Opens the file at `path` for an offer and fills in its path, size and times; false with the reason when it
    // cannot be sent.
    static bool OpenToOffer(std::u16string_view path, File& file, std::u16string& refusal);

    uint32_t nextFileId_ = 0;
};
