// A file that a transfer reads or writes at explicit offsets: the sending side reads the chunks the partner asks for,
// the receiving side writes each chunk where it belongs, trims the file to the announced size and stamps it with the
// sender's times. The receiving side creates files owner-only and never follows a link at the final component, so a
// name planted in the download folder cannot send the data elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/path.h"

namespace plat {

// True when the path names a folder (links followed).
bool IsFolder(const std::string& path);

// A file's identity (device and inode) with its size and last-write time (FILETIME).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;
    bool operator==(const FileStamp&) const = default;
};

class TransferFile {
public:
    TransferFile() = default;
    ~TransferFile() { Close(); }
    TransferFile(const TransferFile&) = delete;
    TransferFile& operator=(const TransferFile&) = delete;
    TransferFile(TransferFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TransferFile& operator=(TransferFile&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    // An existing file for reading. False with `error` (an errno value) when it cannot be opened or is not a regular
    // file (a folder gives EISDIR).
    bool OpenForReading(const std::string& path, int& error);
    // A new file for reading and writing, mode 0600; EEXIST in `error` when anything is at the path already.
    bool CreateNew(const std::string& path, int& error);
    // An existing regular file for reading and writing; a link or anything else at the path is refused.
    bool OpenExisting(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Size and times of the open file.
    std::optional<FileInfo> Info() const;
    // What tells this file, as it is now, from any other or from itself changed.
    std::optional<FileStamp> Stamp() const;
    // Reads up to `size` bytes at `offset`, fewer only at the end of the file; false on an error.
    bool ReadAt(uint64_t offset, void* buffer, std::size_t size, std::size_t& read) const;
    // Writes all `size` bytes at `offset`; false on an error or a short write.
    bool WriteAt(uint64_t offset, const void* data, std::size_t size) const;
    bool Truncate(uint64_t size) const;
    // FILETIME values; 0 leaves that time as it is. The birth time cannot be set here.
    bool SetTimes(uint64_t lastAccess, uint64_t lastWrite) const;

private:
    int fd_ = -1;
};

}  // namespace plat
