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
    // For reading and writing, created with mode 0600 when absent; `existed` tells which. A link or anything but a
    // regular file at the path is refused.
    bool OpenForWriting(const std::string& path, bool& existed, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Size and times of the open file.
    std::optional<FileInfo> Info() const;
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
