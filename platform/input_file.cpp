#include "platform/input_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace plat {

bool InputFile::Open(const std::string& path) {
    Close();
    // Opened without blocking: a FIFO at the path would otherwise hold the caller until a writer came.
    fd_ = OpenRegularFile(path);
    return fd_ >= 0;
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t& read) {
    read = 0;
    if (fd_ < 0) return false;
    auto* p = static_cast<char*>(buffer);
    while (read < size) {
        const ssize_t r = ::read(fd_, p + read, size - read);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        read += static_cast<std::size_t>(r);
    }
    return true;
}

void InputFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace plat
