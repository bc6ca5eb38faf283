#include "client/settings_calls.h"

#include <array>
#include <string>

#include "client/client_object.h"
#include "config/log_report_manager.h"
#include "config/server_info_manager.h"
#include "infra/constants.h"
#include "infra/http_client.h"
#include "platform/http.h"
#include "platform/text.h"

namespace {

constexpr char16_t kHitAgent[] = u"quorlink";

CZTServerInfoManager& Servers() { return *CZTServerInfoManager::GetInstance(); }

// The connection settings hold one address of each of these kinds.
constexpr std::array<uint32_t, 3> kConnKinds = {kServerKindLogin, kServerKindStat, kServerKindAuth};

ServerAddress AddressOf(const CZTConnConfig& settings, uint32_t kind) {
    if (kind == kServerKindLogin) return ServerAddress(settings.loginHost.c_str(), settings.loginPort);
    if (kind == kServerKindStat) return ServerAddress(settings.statHost.c_str(), settings.statPort);
    return settings.authServer;
}

void SetAddress(CZTConnConfig& settings, uint32_t kind, const ServerAddress& address) {
    if (kind == kServerKindLogin) {
        settings.loginHost = address.GetHost();
        settings.loginPort = address.GetPort();
    } else if (kind == kServerKindStat) {
        settings.statHost = address.GetHost();
        settings.statPort = address.GetPort();
    } else {
        settings.authServer = address;
    }
}

// An address without a host or a port sets nothing and reports nothing.
bool Usable(const ServerAddress& address) { return !address.GetHost().view().empty() && address.GetPort() != 0; }

// Opens the address as a browser would (no proxy, nothing cached) and closes it unread.
bool OpenAndClose(const std::string& address) {
    plat::UrlParts parts;
    if (!plat::ParseUrl(address, parts)) return false;
    CHTTPClient http(parts.scheme == "https", kHitAgent);
    return http.Open(0) && http.Connect(plat::Widen(parts.host), nullptr, nullptr, parts.port, 0) &&
           http.OpenRequest(plat::Widen(std::string_view(parts.path).substr(1)), -1, nullptr, 1);
}

}  // namespace

uint32_t AnswerCall(CZTClientObject&, CZTGetConnConfigFunc& call) {
    for (const uint32_t kind : kConnKinds) {
        const ServerAddress address = Servers().GetCustomEntry(kind).GetAddress();
        if (Usable(address)) SetAddress(call.settings, kind, address);
    }
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTSetConnConfigFunc& call) {
    for (const uint32_t kind : kConnKinds) {
        const ServerAddress address = AddressOf(call.settings, kind);
        if (Usable(address))
            Servers().SetLayerEntry(CZTServerInfoManager::kCustom,
                                    ServerInfo(kind, address.GetHost().c_str(), address.GetPort()));
    }
    if (client.attached()) client.HandOverServerEntries();
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTSetServerInfoFunc& call) {
    Servers().SetLayerEntries(CZTServerInfoManager::kCustom, call.entries);
    // The service's own layer follows; what it answers changes nothing here.
    if (client.attached()) client.SendFuncToService(call, client.sliceMs());
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTRestrictedWordsFunc& call) {
    if (!client.attached()) return 0;
    // The words of the game this library serves, whatever the host asked for.
    call.category = client.gameCode();
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTLogReportSyncFunc& call) {
    CLogReportManager::GetInstance()->DumpLog(call.logId);
    if (!client.attached()) return 0;
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTWriteToWiselogFunc& call) {
    const std::string address = plat::Narrow(call.url.view());
    const uint32_t userNumber = client.ownData().ownUserSerial();
    // The cookie's text is "OID=<n>": the store keeps values without the ";" that ends one.
    plat::SetUrlCookie(address, quor::constants::kStatisticsCookieName, "OID=" + std::to_string(userNumber));
    return OpenAndClose(address) ? 1 : 0;
}
