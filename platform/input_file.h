// Reading a file through an open handle, piece by piece from its start, as a Windows file handle
// opened for reading (existing files only, shared reading) gives it.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

class InputFile {
public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing regular file for reading; closes what was open before. False when it
    // cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to `size` bytes at the current position, fewer only at the end of the file; `read`
    // receives the count. False on a read error (or nothing open), with `read` the bytes taken before.
    bool Read(void* buffer, std::size_t size, std::size_t& read);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace plat
