// The partly received files this process's service left in download folders, each under the offer it
// came of (partner, name, size, last-write time). A file is resumed into only when it is such a partial
// and still exactly as it was left; any other file of the offered name is the user's, and an accepted
// file takes a free name beside it. The record lives as long as the process (one user's service runs
// in it): a partial left by an earlier run is not vouched for, and is neither resumed nor overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/transfer_file.h"

namespace filetransfer {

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

private:
    struct Entry {
        OfferKey offer;
        Partial partial;
    };
    mutable std::mutex mu_;
    std::deque<Entry> entries_;
};

}  // namespace filetransfer
