/*
 * Whole-file reading, atomic replacement and small file operations on top of POSIX calls. Both
 * atomic writers differ just in where the temporary is named; they share one path that fills it,
 * flushes it and renames it over the target, so a reader sees the old content or the new, never a
 * part. A writer that is killed midway can leave its temporary behind, which is why a
 * caller-chosen stem can later be recognized and swept. Reading and setting times go through one
 * open routine that accepts regular files alone.
 */
#include "platform/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_time_spec.h"
#include "platform/known_folders.h"

namespace plat {
namespace {

// Writes all n bytes or returns false; on failure some of them may already be in the file.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

constexpr std::size_t kTemporaryRandomBytes = 6;  // what mkstemp puts in place of "XXXXXX"

// Fills the new temporary made from `tmp` (a mkstemp template), then renames it over `path`.
bool WriteThroughTemporary(std::string tmp, const std::string& path, const void* data, std::size_t size,
                           unsigned mode) {
    // A parent equal to the path itself means there is no separate folder to create.
    const std::string folder = ParentFolder(path);
    if (folder != path && !MakeFolders(folder)) return false;
    // mkostemp writes the name it chose into `tmp`, so the rename and the unlink below use the
    // real name; hence the parameter by value.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fchmod sets the exact mode whatever the umask. The fsync comes before the rename, so that
    // the final name does not come to stand for data not yet flushed.
    const bool ok = ::fchmod(fd, mode & 07777) == 0 &&
                    WriteAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released on failure too; the
    // rename is reached only when every earlier step succeeded.
    if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The caller owns the returned descriptor and must close it; -1 means failure, with the reason in
// `why` if one was passed.
int OpenRegularFile(const std::string& path, FileResult* why) {
    FileResult result = FileResult::Failed;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) result = FileResult::NotFound;
    } else {
        struct stat st {};
        // O_NONBLOCK served just the open; it is cleared while keeping the other flags, so later
        // reads behave normally.
        const int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd);
            fd = -1;
        } else {
            result = FileResult::Ok;
        }
    }
    if (why) *why = result;
    return fd;
}

// The size is taken once, after opening, so bytes appended during the read are not included. `out`
// is empty whenever the result is not Ok.
FileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes) {
    out.clear();
    FileResult opened;
    const int fd = OpenRegularFile(path, &opened);
    if (fd < 0) return opened;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return FileResult::Failed;
    }
    // A file of exactly maxBytes is still accepted.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileResult::TooLarge;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    out.resize(got);  // a file that shrank while read gives what was there
    return FileResult::Ok;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    return WriteThroughTemporary(path + ".XXXXXX", path, data, size, mode);
}

// The temporary goes into the target's own folder because rename cannot cross file systems. For
// "/data/a" and the stem ".w-" the template is "/data/.w-XXXXXX".
bool WriteFileAtomicVia(const std::string& path, const std::string& temporaryStem, const void* data,
                        std::size_t size, unsigned mode) {
    const std::string folder = ParentFolder(path);
    return WriteThroughTemporary((folder == path ? "." : folder) + "/" + temporaryStem + "XXXXXX", path, data,
                                 size, mode);
}

bool IsOwnTemporaryName(std::string_view name, std::string_view temporaryStem) {
    // The length is compared first, which keeps the iterator arithmetic below in range. A stem of
    // 3 characters matches names of exactly 9.
    return name.size() == temporaryStem.size() + kTemporaryRandomBytes && name.starts_with(temporaryStem) &&
           std::all_of(name.begin() + std::ptrdiff_t(temporaryStem.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary still being written under the same stem can match as well, and its rename would then
// fail, so call this when no such write is under way.
void RemoveOwnTemporaries(const std::string& folder, const std::string& temporaryStem, unsigned mode) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!IsOwnTemporaryName(e->d_name, temporaryStem)) continue;
        struct stat st {};
        // A matching name is not enough: it must be a regular file, not a link to one, owned by
        // this user and with the exact mode the writer sets.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 07777) == (mode & 07777))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

bool SetFileTimes(const std::string& path, uint64_t /*creation*/, uint64_t lastAccess, uint64_t lastWrite) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    // futimens expects the access time first, then the modification time; the creation time has no
    // place in this call.
    const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    const bool ok = ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts and a folder does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a taken name, are final; just a missing flag or system call
    // leads to the link.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace plat
