/*
 * Creates, locks, remembers and sweeps the temporary files that incoming transfers are written
 * into. An accept sweeps the folder first, then asks for a recorded partial of its offer, and
 * failing that creates a new file and holds it. The lock in HeldReceive keeps sweeps away while a
 * file is being written; once it is closed and recorded, its entry makes this process's sweeps
 * pass it over. Records and swept folders are shared by the process's sessions behind one mutex.
 */
#include "service/net/session/file_partials.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/file_io.h"

namespace filetransfer {
namespace {

constexpr int kMostNameTries = 100;

std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The array has 62 characters and a terminating zero, so sizeof is 63 and the indexes run from
    // 0 to 61; the zero is never picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kAlphabet[pick(random)];
    return suffix;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool IsReceiveName(std::string_view name) { return plat::IsOwnTemporaryName(name, kReceiveStem); }

bool CreateReceiveFile(const std::string& folder, plat::TransferFile& file, std::string& path, int& error) {
    for (int i = 0; i < kMostNameTries; ++i) {
        path = folder + '/' + kReceiveStem + RandomSuffix();
        if (file.CreateNew(path, error)) return true;
        // Only a taken name is worth another try with a new suffix. If all 100 tries collide,
        // `error` still holds EEXIST for the caller.
        if (error != EEXIST) return false;
    }
    return false;
}

int ReceiveFolderError(const std::string& folder) {
    plat::TransferFile probe;
    std::string path;
    int error = 0;
    // 0 means the folder is usable, so a failure that left no errno value is reported as EACCES.
    if (!CreateReceiveFile(folder, probe, path, error)) return error != 0 ? error : EACCES;
    probe.Close();
    plat::RemoveFile(path);
    return 0;
}

HeldReceive& HeldReceive::operator=(HeldReceive&& other) noexcept {
    if (this != &other) {
        // The lock held so far is let go first, or its descriptor would leak and keep that file
        // locked.
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool HeldReceive::Hold(const std::string& path, const plat::TransferFile& file) {
    Release();
    const std::optional<plat::FileStamp> stamp = file.Stamp();
    if (!stamp) return false;
    // A flock belongs to the open file description, so this separate open also shuts out a sweep
    // in the same process. The device and inode check below refuses a path that has come to name
    // another file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Still linked after the lock: a sweep that took the file first unlinked it before it let go.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd_, &st) != 0 || st.st_nlink == 0 ||
        uint64_t(st.st_dev) != stamp->device || uint64_t(st.st_ino) != stamp->inode) {
        Release();
        return false;
    }
    return true;
}

void HeldReceive::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PartialFiles& PartialFiles::OfThisProcess() {
    // Never destroyed: a session closed during the process's exit may still record its file.
    static auto* partials = new PartialFiles;
    return *partials;
}

void PartialFiles::Record(const OfferKey& offer, Partial partial) {
    std::lock_guard lock(mu_);
    // Erasing comes before the size check: with 1024 entries, recording a known offer again leaves
    // 1023 and pushes out no other partial.
    std::erase_if(entries_, [&](const Entry& e) { return e.offer == offer || e.partial.path == partial.path; });
    if (entries_.size() >= kMaxPartials) entries_.pop_front();
    entries_.push_back({offer, std::move(partial)});
}

std::optional<PartialFiles::Partial> PartialFiles::Take(const OfferKey& offer) {
    std::lock_guard lock(mu_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.offer == offer; });
    if (found == entries_.end()) return std::nullopt;
    Partial partial = std::move(found->partial);
    entries_.erase(found);
    return partial;
}

void PartialFiles::SweepOnce(const std::string& folder) {
    // Held for the whole sweep, so no Record or Take can change the entries between the check of a
    // file and its removal.
    std::lock_guard lock(mu_);
    if (swept_.size() >= kMaxSweptFolders) swept_.clear();
    if (!swept_.insert(folder).second) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int at = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!IsReceiveName(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != plat::kOwnerFileMode)
            continue;
        const std::string path = folder + '/' + e->d_name;
        const bool recorded = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& r) {
            return r.partial.path == path && r.partial.stamp.device == uint64_t(st.st_dev) &&
                   r.partial.stamp.inode == uint64_t(st.st_ino);
        });
        if (recorded) continue;
        // Removed while locked here: a receive that holds it refuses the lock, one that comes after finds it gone.
        const int fd = ::openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // The name may have passed to another file since the first stat. The owner, mode and
        // record checks were made on that one, so only the same inode is removed.
        struct stat locked {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && SameFile(st, locked))
            ::unlinkat(at, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace filetransfer
