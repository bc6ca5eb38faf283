// The launcher's four steps of the game-side client API, bound to the client object of gameapi/,
// which reaches the platform through the bridge library "libQuorplay.so".
#pragma once

#include "launcher/services.h"

class GameApiBridge final : public LauncherBridge {
public:
    int SetPatchOption(uint32_t option) override;
    int SetLocaleAndRegion(uint32_t locale, uint32_t region) override;
    int IsTPVInstalled() override;
    int ExecuteTPVPatcher(const TPVPatchRequest& request) override;
    std::string LoadError() const override;
};
