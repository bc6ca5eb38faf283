// Buffered output to a file, as the C runtime's streams give it: opened empty ("w") or for
// appending ("a+"), created owner-only. Also the process's standard error stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` empty (`truncate`) or positioned at its end, creating it with mode 0600;
    // closes what was open before. False when it cannot be opened.
    bool Open(const std::string& path, bool truncate);
    // Creates `path` as a new file with exactly `mode` (whatever the umask); closes what was open
    // before. False when it cannot be created, with `exists` set when a file of that name is there.
    bool CreateNew(const std::string& path, unsigned mode, bool* exists = nullptr);
    bool isOpen() const { return file_ != nullptr; }
    // Buffered; false when the stream failed.
    bool Write(std::string_view bytes);
    // Hands the buffer to the system; false when that failed or nothing is open.
    bool Flush();
    void Close();

private:
    std::FILE* file_ = nullptr;
};

// Writes `bytes` to the standard error stream in one piece.
void WriteStandardError(std::string_view bytes);

}  // namespace plat
