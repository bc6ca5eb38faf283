// The packets of the own settings calls, which only the main connection's side can build and send.
#pragma once

#include <cstdint>

class OwnPacketSender {
public:
    virtual ~OwnPacketSender() = default;
    // Packet 32: the flags whose bit (0x1 to 0x8) `mask` sets, each as one byte; false when it did
    // not go out.
    virtual bool SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) = 0;
};
