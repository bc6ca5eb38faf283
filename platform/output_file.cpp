#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace plat {

bool OutputFile::Open(const std::string& path, bool truncate) {
    Close();
    const int flags = O_CREAT | O_CLOEXEC | (truncate ? O_WRONLY | O_TRUNC : O_RDWR | O_APPEND);
    const int fd = ::open(path.c_str(), flags, kOwnerFileMode);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, truncate ? "w" : "a+");
    if (!file_) {
        ::close(fd);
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
