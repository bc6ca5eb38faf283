// The client version check of the splash dialog: remove the game's leftover files, POST the client
// version to the version service, and act on the reply: start (IDOK), or end the launcher (IDCANCEL)
// after an error message or after handing the patch address to the game manager. The reply's
// maintenance flag goes into the application object.
//
// It runs in three steps so a dialog can keep drawing meanwhile: Begin, then Tick until it reports
// the end of the transfer (it enforces the deadline), then Finish on the dialog's thread.
#pragma once

#include <chrono>
#include <string>

#include "launcher/launcher_sites.h"
#include "launcher/services.h"
#include "launcher/upgrade_app.h"
#include "launcher/version_fetch.h"
#include "launcher/version_reply.h"

inline constexpr uint32_t kPatchGameCode = 0x03002207;

inline constexpr char kConnectFailureFormat[] =
    "Can not connect to the server. Please try again or visit %s\nError Code = %s";
inline constexpr char kUnreadableReplyText[] = "Could not Reader Parse";
inline constexpr char kWrongServiceCodeText[] = "Difference Service Code";
inline constexpr char kPatcherMissingText[] = "Could not find TPV Module";

struct VersionCheckSettings {
    std::string url;          // the version service's address; "" when none is set
    std::string homePageUrl;  // named in the connection-failure message
    uint32_t timeoutMs = kVersionCheckTimeoutMs;
    std::string noAddressNote;  // why no address is set, for the failure message
};

// The service's address from the launcher's settings in `folder`, and the home page of the saved
// user language for the failure message (the language box does not exist yet when the check runs).
// Without a usable [Settings] VersionServiceHost in "Connect.cfg" there, the check sends nothing and
// fails as a connection does, its message saying which file or setting is missing.
VersionCheckSettings VersionCheckSettingsIn(ProfileStore& profiles, const std::string& folder);

// The connection-failure text with its two inserts.
std::string ConnectFailureText(std::string_view homePageUrl, std::string_view errorText);

// The patch hand-off of a required patch.
TPVPatchRequest PatchRequestFor(const CUpgradeApp& app, std::string patchUrl);

class ClientVersionCheck {
public:
    ClientVersionCheck(CUpgradeApp& app, LauncherFiles& files, LauncherBridge& bridge, VersionCheckSettings settings);

    // Deletes the leftovers in the install folder and starts the transfer.
    void Begin();
    // True once the transfer has ended; expires it at the deadline.
    bool Tick();
    // Acts on the outcome; messages go to `owner`. IDOK or IDCANCEL.
    int Finish(MessagePresenter& owner);
    // The three steps on the caller's thread.
    int Run(MessagePresenter& owner);

private:
    CUpgradeApp& app_;
    LauncherFiles& files_;
    LauncherBridge& bridge_;
    VersionCheckSettings settings_;
    VersionFetch fetch_;
    std::chrono::steady_clock::time_point deadline_{};
};
