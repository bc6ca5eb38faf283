// CZTFileDownloadSession: the receiving side of a file transfer (session type 3, always the invited side). It records
// the partner's offers, creates an accepted file in the download folder (or resumes the partial copy this service left
// for that same offer), writes each chunk, acknowledges it, and reports progress to the client processes with 0xA301.
//
// The partner chooses names, sizes and offsets, so all of them are checked before anything touches the disk: only the
// name's last component is used, inside the download folder; a chunk is written only at the position reached so far and
// never past the offered size. A file is received under a hidden name of the service's own (file_partials.h) and takes
// its offered name once whole; a file already there under that name is the user's and stays untouched, the new one
// taking "name (1).ext" or the next free number. A file that is not complete keeps its received prefix only, and its
// own times; only a complete one takes the offered times.
#pragma once

#include "service/net/session/file_partials.h"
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
    // Takes the folder when it names an existing one that takes new files (1); otherwise the folder stays as it was (0).
    uint32_t SetDownloadDir(std::u16string_view folder);
    const std::u16string& downloadDir() const { return downloadDir_; }

    // The name a received file is stored under: the last component of the offered name; empty when that is empty, "."
    // or "..".
    static std::u16string LocalName(std::u16string_view offered);
    // `name` with " (number)" before its extension; 0 leaves it as it is.
    static std::u16string NumberedName(std::u16string_view name, unsigned number);
    // The highest number tried for a free name.
    static constexpr unsigned kMaxNameNumber = 999;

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
    static filetransfer::OfferKey OfferOf(const File& file);
    // Opens where an accepted file goes: the partial left for its offer (`resume` its size), else a new file under the
    // first free name. False with `error` when neither can be opened.
    bool OpenTarget(File& file, const std::u16string& name, uint32_t& resume, int& error);
    // Gives a whole file its name in its folder, the first free one; false with the status text set when none is.
    bool NameReceived(File& file);
    void Acknowledge(const File& file, uint32_t offset);
    // The folder's error (0: taken as the download folder).
    int TakeFolder(std::u16string_view folder);
    // Closes the file; one still being received is recorded as the partial of its offer, so its prefix can be resumed.
    void ClosePartial(File& file);
    // Closes the file and records it, as it is now, for its offer.
    void CloseRecorded(File& file);
    void FailWrite(File& file);
    // The partner left or the session failed: every file closed, those on their way ended cancelled (200).
    void EndWithPartner();
    // The host's own change of folder (0xC303): one refused leaves every accept failing (100) until one is taken,
    // so that no file lands elsewhere than where the host asked for it.
    uint32_t OnSetDownloadDirFunc(std::u16string_view folder);

    std::u16string downloadDir_;
    std::map<uint32_t, filetransfer::HeldReceive> held_;  // by file id: the receive files being written
    std::u16string refusedFolder_;  // the host's last folder, while it was refused
    int refusedError_ = 0;          // why; 0 while no folder is refused
};
