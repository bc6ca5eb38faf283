// Who is online, as the login server sees it, with the passport text each logged in with (empty for
// an id and password) and the address the login came from, for the other roles (the stat server's
// guild information, the channel server's check of a join). The login server's thread writes it; any
// role's thread reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "infra/locks.h"

namespace qmsg {

class PresenceBoard {
public:
    struct Login {
        std::string passport;
        uint32_t address = 0;  // IPv4, network order
    };

    void SetOnline(std::size_t user, bool online, std::string passport = {}, uint32_t address = 0) {
        CSLockGuard guard(lock_);
        if (online) {
            online_[user] = Login{std::move(passport), address};
        } else {
            online_.erase(user);
        }
    }
    bool IsOnline(std::size_t user) const {
        CSLockGuard guard(lock_);
        return online_.count(user) != 0;
    }
    // The user's login; nothing while the user is offline.
    std::optional<Login> LoginOf(std::size_t user) const {
        CSLockGuard guard(lock_);
        const auto it = online_.find(user);
        if (it == online_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable CSLock lock_{4000};
    std::map<std::size_t, Login> online_;  // by index into the user table
};

}  // namespace qmsg
