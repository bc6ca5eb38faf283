// What the room, channel and session objects reach of the client object that holds them.
#pragma once

#include <cstdint>

#include "client/objects/object_host.h"

class CZTClientObject;

class ClientObjectHost final : public ObjectHost {
public:
    explicit ClientObjectHost(CZTClientObject& client) : client_(client) {}

    bool PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                      uint32_t size) override;
    void PostEvent(const CZTEvent& event, bool broadcast) override;
    uint32_t SendFuncToService(CZTFunc& call, int sliceMs) override;
    uint64_t OwnUserKey() const override;
    uint32_t NotificationFlags() const override;
    uint32_t GameCode() const override;

private:
    CZTClientObject& client_;
};
