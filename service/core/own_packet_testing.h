// For tests of the service's own-settings and identity calls: an own-packet sender that keeps what
// it was given in place of sending it.
#pragma once

#include <cstdint>
#include <vector>

#include "service/core/own_packet_sender.h"

namespace qtest {

struct SentFlags {
    uint32_t mask;
    std::vector<uint8_t> flags;
    friend bool operator==(const SentFlags&, const SentFlags&) = default;
};

struct SentIdentityChange {
    OwnPacketSender::IdentityChange kind;
    CZTVirtualUserInfo identity;
    uint8_t loginFlag;
    uint32_t extraValue;
};

class RecordingSender : public OwnPacketSender {
public:
    bool SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) override {
        sent.push_back({mask, {flags[0], flags[1], flags[2], flags[3]}});
        return true;
    }
    bool SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                            uint32_t extraValue) override {
        identities.push_back({kind, identity, loginFlag, extraValue});
        return true;
    }
    std::vector<SentFlags> sent;
    std::vector<SentIdentityChange> identities;
};

}  // namespace qtest
