// Keys shared by the session, chat-room and channel calls.
#pragma once

#include <cstdint>

#include "serial/wire.h"

// A friend named without the owner identity: a virtual-friend key less keyOwner (16 bytes inline).
struct CZTPeerKey {
    uint64_t oidFriend = 0;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;

    friend bool operator==(const CZTPeerKey&, const CZTPeerKey&) = default;
    using S = CZTPeerKey;
    static constexpr auto fields = wire::fields(&S::oidFriend, &S::uGameCode, &S::uVirtualIDcode);
};

// The reply of a request that reuses or creates an object: the key of one that already existed,
// then the key of the one created; both 0 when the request failed.
struct CZTReplyKeyPair {
    uint32_t existingKey = 0;
    uint32_t newKey = 0;

    // The key the caller goes on with.
    uint32_t Key() const { return newKey != 0 ? newKey : existingKey; }

    friend bool operator==(const CZTReplyKeyPair&, const CZTReplyKeyPair&) = default;
    using S = CZTReplyKeyPair;
    static constexpr auto fields = wire::fields(&S::existingKey, &S::newKey);
};
