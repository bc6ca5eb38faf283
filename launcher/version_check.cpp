/*
 * Turns the launcher's settings into a request to the version service and the outcome into a
 * dialog result. Begin cleans the install folder and starts the transfer, Tick or the wait in Run
 * brings it to an end, and Finish reads the result, so it must come last. An empty address passes
 * through all the steps without a transfer and ends as a failure. Failures and maintenance are
 * left in the application object for the code that runs afterwards.
 */
#include "launcher/version_check.h"

#include "launcher/failure_notes.h"
#include "launcher/language_settings.h"
#include "launcher/leftover_files.h"
#include "launcher/startup.h"

namespace {

LauncherMessage ErrorMessage(std::string text) { return {"Error", std::move(text), MessageIcon::Error}; }

}  // namespace

VersionCheckSettings VersionCheckSettingsIn(ProfileStore& profiles, const std::string& folder) {
    const LauncherSites sites = ReadLauncherSites(profiles, folder);
    const std::string language = GetUserLanguageCode(profiles, LanguageFilesIn(folder), GetSystemLanguageCode());
    VersionCheckSettings settings{VersionCheckUrl(sites), GetHomePageUrl(sites, &language), kVersionCheckTimeoutMs, ""};
    // The note is needed only without an address. The raw setting is read again, with "" as
    // default, so the note can tell an absent setting from an unusable one.
    if (settings.url.empty()) {
        const std::string config = PathInFolder(folder, kConnectConfigFile);
        settings.noAddressNote =
            NoVersionServiceNote(config, profiles.HasFile(config),
                                 profiles.GetString("Settings", "VersionServiceHost", "", 256, config));
    }
    return settings;
}

std::string ConnectFailureText(std::string_view homePageUrl, std::string_view errorText) {
    std::string text = kConnectFailureFormat;
    // Inserted by position, never used as a format: the texts may hold any character.
    const std::size_t first = text.find("%s");
    text.replace(first, 2, homePageUrl);
    // The search starts behind the inserted home page. If that page itself contained "%s", a
    // search from `first` would replace the wrong place.
    text.replace(text.find("%s", first + homePageUrl.size()), 2, errorText);
    return text;
}

TPVPatchRequest PatchRequestFor(const CUpgradeApp& app, std::string patchUrl) {
    TPVPatchRequest r;
    r.gameCode = kPatchGameCode;
    r.patchUrl = std::move(patchUrl);
    r.patchFolder = app.installFolder;
    r.patchCommand = app.NarrowCommandLine();
    r.passOwnProcessId = 1;
    r.smallPatch = 0;
    r.fromHostFolder = 1;
    return r;
}

ClientVersionCheck::ClientVersionCheck(CUpgradeApp& app, LauncherFiles& files, LauncherBridge& bridge,
                                       VersionCheckSettings settings)
    : app_(app), files_(files), bridge_(bridge), settings_(std::move(settings)) {}

void ClientVersionCheck::Begin() {
    // Runs even when no address is set. Without a known install folder nothing is deleted.
    if (!app_.installFolder.empty()) DeleteLeftoverFiles(files_, app_.installFolder);
    if (settings_.url.empty()) return;  // no one to ask
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
    fetch_.Start(settings_.url, VersionCheckRequestBody(), settings_.timeoutMs);
}

bool ClientVersionCheck::Tick() {
    if (settings_.url.empty() || fetch_.Done()) return true;
    // Still returns false after expiring the transfer; a later Tick sees it done.
    if (std::chrono::steady_clock::now() >= deadline_) fetch_.Expire();
    return false;
}

int ClientVersionCheck::Finish(MessagePresenter& owner) {
    // Every way out but the start and the patch handed on is a failure of the check.
    const auto failed = [&](const std::string& text) {
        owner.Show(ErrorMessage(text));
        app_.versionCheckFailed = 1;
        return IDCANCEL;
    };
    // Comes before Result because Begin started no transfer in this case.
    if (settings_.url.empty())
        return failed(WithNote(ConnectFailureText(settings_.homePageUrl, kNoVersionServiceErrorText),
                               settings_.noAddressNote));
    const VersionFetchResult fetched = fetch_.Result();
    // An oversized body means that the service did answer, so it is not reported as a connection
    // failure. It goes on as an empty VersionReply and is not parsed.
    if (!fetched.transferred && !fetched.tooLarge) {
        // The home page is where the user may turn; the address tried is what failed.
        return failed(WithNote(ConnectFailureText(settings_.homePageUrl, fetched.errorText),
                               TriedAddressNote(settings_.url)));
    }
    const VersionReply reply = fetched.tooLarge ? VersionReply{} : ReadVersionReply(fetched.body);
    switch (reply.verdict) {
    case VersionVerdict::Unreadable: return failed(kUnreadableReplyText);
    case VersionVerdict::WrongServiceCode: return failed(kWrongServiceCodeText);
    default: break;
    }
    // A reply without the flag leaves the old value alone. Unreadable replies and those of another
    // service have returned above, so they cannot change it.
    if (reply.maintenance) app_.maintenanceFlag = *reply.maintenance ? 1 : 0;
    if (reply.verdict == VersionVerdict::UpToDate) return IDOK;
    if (reply.verdict == VersionVerdict::UnsafePatchUrl) {
        // Never handed on: the address would reach the game manager's command line.
        return failed(kUnreadableReplyText);
    }
    if (bridge_.ExecuteTPVPatcher(PatchRequestFor(app_, reply.patchUrl)) == 0) return failed(kPatcherMissingText);
    // The same result as a failure, but versionCheckFailed stays untouched and no message is
    // shown.
    return IDCANCEL;
}

int ClientVersionCheck::Run(MessagePresenter& owner) {
    Begin();
    // Without an address there is nothing to wait for.
    if (!settings_.url.empty()) fetch_.WaitWithDeadline(static_cast<int>(settings_.timeoutMs));
    return Finish(owner);
}
