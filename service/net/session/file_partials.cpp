#include "service/net/session/file_partials.h"

#include <algorithm>

namespace filetransfer {

PartialFiles& PartialFiles::OfThisProcess() {
    // Never destroyed: a session closed during the process's exit may still record its file.
    static auto* partials = new PartialFiles;
    return *partials;
}

void PartialFiles::Record(const OfferKey& offer, Partial partial) {
    std::lock_guard lock(mu_);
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

}  // namespace filetransfer
