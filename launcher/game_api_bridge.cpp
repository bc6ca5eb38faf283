#include "launcher/game_api_bridge.h"

#include "gameapi/bridge.h"
#include "gameapi/client_object.h"

namespace {

// An empty text travels as no text at all.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// The client object is null when its first build failed (out of memory): the call then fails.
int GameApiBridge::SetPatchOption(uint32_t option) {
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    return client ? client->SetPatchOption(option) : 0;
}

int GameApiBridge::SetLocaleAndRegion(uint32_t locale, uint32_t region) {
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    return client ? client->SetLocaleAndRegion(locale, region, nullptr, nullptr) : 0;
}

std::string GameApiBridge::LoadError() const { return CZTBridge::Get().loadError; }

int GameApiBridge::IsTPVInstalled() { return CZTCOClientObject::IsTPVInstalled() != 0 ? 1 : 0; }

int GameApiBridge::ExecuteTPVPatcher(const TPVPatchRequest& r) {
    return CZTCOClientObject::ExecuteTPVPatcher(r.gameCode, r.patchUrl.c_str(), r.patchFolder.c_str(),
                                                r.patchCommand.c_str(), r.passOwnProcessId, r.smallPatch,
                                                r.fromHostFolder, TextOrNull(r.sid), r.modeSelector,
                                                TextOrNull(r.position), r.serviceNumber);
}
