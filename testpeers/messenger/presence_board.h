// Who is online, as the login server sees it, for the other roles (the stat server's guild
// information). The login server's thread writes it; any role's thread reads it.
#pragma once

#include <cstddef>
#include <set>

#include "infra/locks.h"

namespace qmsg {

class PresenceBoard {
public:
    void SetOnline(std::size_t user, bool online) {
        CSLockGuard guard(lock_);
        if (online) {
            online_.insert(user);
        } else {
            online_.erase(user);
        }
    }
    bool IsOnline(std::size_t user) const {
        CSLockGuard guard(lock_);
        return online_.count(user) != 0;
    }

private:
    mutable CSLock lock_{4000};
    std::set<std::size_t> online_;  // indexes into the user table
};

}  // namespace qmsg
