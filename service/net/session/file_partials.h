// The partly received files this process's service left in download folders, each under the offer it
// came of (partner, name, size, last-write time). A file is resumed into only when it is such a partial
// and still exactly as it was left; any other file of the offered name is the user's, and an accepted
// file takes a free name beside it. The record lives as long as the process (one user's service runs
// in it): a partial left by an earlier run is not vouched for, and is never resumed.
//
// A file is received under a name of the service's own form, kReceiveStem and six letters or digits
// (hidden, owner-only), and takes its offered name only once it is whole, so that no partial ever stands
// under a user's name. What a killed receive left is swept at the first accept into its folder in a
// run: only files of exactly that form, this user's, mode 0600, that no receive holds (each holds a lock
// on its file while it writes) and that this process has not recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/transfer_file.h"

namespace filetransfer {

inline constexpr char kReceiveStem[] = ".quor-receive.";

// Whether the file name (no folder) is of the form of a receive's own file.
bool IsReceiveName(std::string_view name);
// Creates a new file of that form in `folder` (mode 0600, never through a link), open in `file`, its
// path in `path`. False with an errno value in `error`.
bool CreateReceiveFile(const std::string& folder, plat::TransferFile& file, std::string& path, int& error);
// 0 when a receive's file can be made in `folder` (one is made and removed at once), else why not.
int ReceiveFolderError(const std::string& folder);

// A lock on a receive's file while it is written: no sweep, of this process or another, removes it.
class HeldReceive {
public:
    HeldReceive() = default;
    ~HeldReceive() { Release(); }
    HeldReceive(const HeldReceive&) = delete;
    HeldReceive& operator=(const HeldReceive&) = delete;
    HeldReceive(HeldReceive&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldReceive& operator=(HeldReceive&& other) noexcept;

    // Locks the file open in `file`, at `path`. False when another holds it or `path` no longer names it (a sweep
    // took it between its creation and the lock).
    bool Hold(const std::string& path, const plat::TransferFile& file);
    void Release();

private:
    int fd_ = -1;
};

struct OfferKey {
    uint64_t partnerKey = 0;
    std::u16string name;  // as offered
    uint32_t size = 0;
    uint64_t lastWriteTime = 0;
    bool operator==(const OfferKey&) const = default;
};

class PartialFiles {
public:
    struct Partial {
        std::string path;
        plat::FileStamp stamp;  // the file as it was left
    };
    // Bounded so that a partner offering without end cannot grow it; the oldest go first.
    static constexpr std::size_t kMaxPartials = 1024;

    static PartialFiles& OfThisProcess();

    // Replaces what was recorded for `offer` or at the same path (that file is no longer what it was).
    void Record(const OfferKey& offer, Partial partial);
    // Takes the record of `offer` out: an accepted file is this session's until it is closed again.
    std::optional<Partial> Take(const OfferKey& offer);
    // Removes from `folder`, at its first call for that folder, the receive files a killed receive left.
    void SweepOnce(const std::string& folder);
    // Folders remembered as swept at most; past it they are forgotten (a sweep again spares what it must).
    static constexpr std::size_t kMaxSweptFolders = 256;

private:
    struct Entry {
        OfferKey offer;
        Partial partial;
    };
    mutable std::mutex mu_;
    std::deque<Entry> entries_;
    std::set<std::string> swept_;
};

}  // namespace filetransfer
