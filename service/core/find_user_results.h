// The results of the user's latest search: the serial it went out under and what the server has
// answered for it so far. A search under a new serial starts afresh; one under the same serial adds
// to what is there. At most kMaxStored results are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/records/find_user.h"

class FindUserResults {
public:
    static constexpr std::size_t kMaxStored = 1000;

    void Started(uint32_t serial) {
        if (serial == serial_) return;
        serial_ = serial;
        results_.clear();
    }
    // The results of an answer for `serial`; false, keeping nothing, when it answers another search
    // than the latest.
    bool Append(uint32_t serial, const std::vector<CZTFindUserInfo>& found) {
        if (serial != serial_) return false;
        for (const CZTFindUserInfo& result : found) {
            if (results_.size() >= kMaxStored) break;
            results_.push_back(result);
        }
        return true;
    }
    uint32_t serial() const { return serial_; }
    const std::vector<CZTFindUserInfo>& results() const { return results_; }

private:
    uint32_t serial_ = 0;
    std::vector<CZTFindUserInfo> results_;
};
