// CZTFileDownloadSession: the receiving side of a file transfer (session type 3, always the invited side). It records
// the partner's offers, creates an accepted file in the download folder (or resumes a partial copy that carries the
// offered size bound and last-write time), writes each chunk, acknowledges it, and reports progress to the client
// processes with 0xA301.
//
// The partner chooses names, sizes and offsets, so all of them are checked before anything touches the disk: only the
// name's last component is used, inside the download folder; a chunk is written only at the position reached so far and
// never past the offered size. A file that is not complete is closed with the offered times and its received prefix
// only, which is what lets the next offer of it resume; it never has the offered size unless all of it arrived.
#pragma once

#include "service/net/session/file_transfer_session.h"

struct CZTFDSControlFunc;
struct CZTFDSGetDownloadDirFunc;
struct CZTFDSSetDownloadDirFunc;
class CSendFilePacket;
class CFileDataPacket;
class CCancelFilePacket;

class CZTFileDownloadSession : public FileTransferSession {
public:
    static constexpr std::size_t kMaxFolderUnits = 255;

    CZTFileDownloadSession(SessionHost& host, uint32_t serialKey, uint32_t ownGameCode, uint32_t ownVirtualIDcode,
                           uint64_t peerUserKey, uint32_t peerGameCode, uint32_t peerVirtualIDcode);
    ~CZTFileDownloadSession() override;

    uint32_t OnFunc(CZTFunc& call) override;
    // Takes the folder when it names an existing one; 1 either way.
    uint32_t SetDownloadDir(std::u16string_view folder);
    const std::u16string& downloadDir() const { return downloadDir_; }

    // The name a received file is stored under: the last component of the offered name; empty when that is empty, "."
    // or "..".
    static std::u16string LocalName(std::u16string_view offered);

protected:
    uint32_t OnPacket(CSPacket& packet) override;
    void OnSessionFail() override;
    void OnLeaveMember(const CZTSessionMemberInfo& member) override;
    void PostFileEvents(uint32_t serialKey, const std::vector<CZTFileEvent>& events) override;
    uint8_t Direction() const override { return 0; }

private:
    uint32_t OnControlFunc(CZTFDSControlFunc& call);
    void Accept(uint32_t id);
    void Cancel(uint32_t id);
    void Remove(uint32_t id);
    void OnSendFile(const CSendFilePacket& offer);
    void OnFileData(const CFileDataPacket& data);
    void OnCancelFile(const CCancelFilePacket& cancel);
    // Closes the file; one not complete keeps the offered times, so its prefix can be resumed.
    void ClosePartial(File& file);
    void FailWrite(File& file);

    std::u16string downloadDir_;
};
