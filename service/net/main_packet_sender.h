// The main connection as the handlers of its packets use it.
#pragma once

#include "infra/packet.h"

class MainPacketSender {
public:
    virtual ~MainPacketSender() = default;
    // Hands the packet to the main connection; false when there is none or it is closing.
    virtual bool SendMainPacket(CSPacket& packet) = 0;
};
