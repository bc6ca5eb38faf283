/*
 * Streams a source file through zlib into a destination it opens by descriptor, keeping flags and
 * mode under its own control. After that open, failure removes the destination.
 */
#include "infra/gzip_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "platform/file_io.h"
#include "platform/input_file.h"

namespace {

constexpr std::size_t kChunk = 0x10000;

}  // namespace

bool GzipFile(const std::string& source, const std::string& destination) {
    plat::InputFile in;
    if (!in.Open(source)) return false;
    // The source is already open here, so a missing source never truncates an existing
    // destination.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, plat::kOwnerFileMode);
    if (fd < 0) return false;
    gzFile out = gzdopen(fd, "wb9");
    if (!out) {
        ::close(fd);
        plat::RemoveFile(destination);
        return false;
    }
    std::vector<uint8_t> buffer(kChunk);
    bool ok = true;
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(buffer.data(), buffer.size(), got)) {
            ok = false;
            break;
        }
        // The last, short chunk is written too before the copy stops.
        if (got > 0 && gzwrite(out, buffer.data(), unsigned(got)) != int(got)) {
            ok = false;
            break;
        }
        if (got < buffer.size()) break;
    }
    // gzclose writes what zlib still buffers and closes fd, so its failure means an incomplete
    // file.
    if (gzclose(out) != Z_OK) ok = false;
    if (!ok) plat::RemoveFile(destination);
    return ok;
}
