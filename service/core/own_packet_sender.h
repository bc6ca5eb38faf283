// The packets of the own settings calls, which only the main connection's side can build and send.
#pragma once

#include <cstdint>

#include "serial/records/user.h"

class OwnPacketSender {
public:
    virtual ~OwnPacketSender() = default;
    // Packet 32: the flags whose bit (0x1 to 0x8) `mask` sets, each as one byte; false when it did
    // not go out.
    virtual bool SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) = 0;
    // Packet 17: one change of a game identity, of the kinds below. It carries the identity's codes
    // and what the kind changes (login: nickname, position and `loginFlag`; position; level;
    // nickname; meta data), then `extraValue`. False when it did not go out.
    enum class IdentityChange : uint32_t {
        kLogin = 1, kLogout = 2, kPosition = 3, kLevel = 7, kRemove = 8, kNickname = 9, kMetaData = 10 };
    virtual bool SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                                    uint32_t extraValue) = 0;
};
