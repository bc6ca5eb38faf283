/*
 * Puts a stdio stream on top of a descriptor that is opened first, so the creation flags and file
 * mode are chosen here and not by fopen. Both ways of opening begin by closing the earlier stream,
 * so a failed attempt leaves the object closed.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include "platform/file_io.h"

namespace plat {

bool OutputFile::Open(const std::string& path, bool truncate) {
    Close();
    const int flags = O_CREAT | O_CLOEXEC | (truncate ? O_WRONLY | O_TRUNC : O_RDWR | O_APPEND);
    const int fd = ::open(path.c_str(), flags, kOwnerFileMode);
    if (fd < 0) return false;
    // fdopen's "w" does not empty the file; O_TRUNC above has already done that.
    file_ = ::fdopen(fd, truncate ? "w" : "a+");
    if (!file_) {
        ::close(fd);
        return false;
    }
    return true;
}

bool OutputFile::CreateNew(const std::string& path, unsigned mode, bool* exists) {
    Close();
    if (exists) *exists = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        if (exists) *exists = errno == EEXIST;
        return false;
    }
    // open() lets the umask clear mode bits (0666 under umask 022 gives 0644), so fchmod sets them
    // again.
    if (::fchmod(fd, mode & 0777) != 0 || !(file_ = ::fdopen(fd, "w"))) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    if (!file_) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool OutputFile::Flush() { return file_ && std::fflush(file_) == 0; }

void OutputFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void WriteStandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

}  // namespace plat
