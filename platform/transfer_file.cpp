/*
 * Wraps one file descriptor for reading and writing at explicit offsets. Each open call first
 * closes what was held and stores the new descriptor in fd_ only once it has been accepted, so a
 * failed open leaves the object closed. The other operations work on fd_ and fail while it is -1.
 * Reads and writes carry their own offset and leave the descriptor's file position alone, so no
 * call depends on where an earlier one ended.
 */
#include "platform/transfer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/file_time_spec.h"

namespace plat {

namespace {

uint64_t FromTimespec(const timespec& t) { return ToFileTime(t.tv_sec, static_cast<uint32_t>(t.tv_nsec)); }

}  // namespace

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TransferFile::OpenForReading(const std::string& path, int& error) {
    Close();
    // Non-blocking open so a FIFO put at the path cannot hang the service; refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so when fstat itself fails the mode is not a folder's and the error is
        // EINVAL.
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

bool TransferFile::CreateNew(const std::string& path, int& error) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerFileMode);
    if (fd < 0) {
        error = errno;
        return false;
    }
    fd_ = fd;
    return true;
}

bool TransferFile::OpenExisting(const std::string& path, int& error) {
    Close();
    // Non-blocking for the same reason as a read; a FIFO is refused below.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // The check asks the open descriptor, not the path, so it covers the very file that will be
    // used even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

void TransferFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<FileInfo> TransferFile::Info() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    FileInfo info;
    info.size = static_cast<uint64_t>(st.st_size);
    info.lastAccessTime = FromTimespec(st.st_atim);
    info.lastWriteTime = FromTimespec(st.st_mtim);
    // POSIX struct stat carries no birth time, so the last-write time is reported as the creation
    // time.
    info.creationTime = info.lastWriteTime;
    return info;
}

std::optional<FileStamp> TransferFile::Stamp() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), FromTimespec(st.st_mtim)};
}

bool TransferFile::ReadAt(uint64_t offset, void* buffer, std::size_t size, std::size_t& read) const {
    read = 0;
    if (fd_ < 0) return false;
    auto* out = static_cast<char*>(buffer);
    while (read < size) {
        const ssize_t n = ::pread(fd_, out + read, size - read, static_cast<off_t>(offset + read));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // End of file is a success with a short count: 8 bytes asked at offset 6 of a 10-byte file
        // give 4, then 0, so `read` ends as 4.
        if (n == 0) break;
        read += static_cast<std::size_t>(n);
    }
    return true;
}

bool TransferFile::WriteAt(uint64_t offset, const void* data, std::size_t size) const {
    if (fd_ < 0) return false;
    const auto* in = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd_, in + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure, since retrying without progress could loop for ever.
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A size beyond the current end extends the file with zero bytes.
bool TransferFile::Truncate(uint64_t size) const { return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

bool TransferFile::SetTimes(uint64_t lastAccess, uint64_t lastWrite) const {
    if (fd_ < 0) return false;
    // futimens expects the access time first and the modification time second.
    const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    return ::futimens(fd_, times) == 0;
}

}  // namespace plat
