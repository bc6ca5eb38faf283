/*
 * Builds the argument lists for the game manager's patch, launch and install modes and starts the
 * program with them. An Execute function finds the program, fetches the module data for the game
 * code, has its builder turn the request into separate arguments, and passes the result to
 * StartTPV. The builders return nothing when the line would be too long, so no start is tried with
 * a shortened option. Apart from the addresses and the position, texts are passed whole or not at
 * all. Two small functions at the end signal the plug host and compare versions.
 */
#include "client/game_manager.h"

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "config/tpv_module_info.h"
#include "infra/file_version.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "platform/named.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// The subfolder name of the second lookup in FindTPVExe; kTpvProgram is the file name.
constexpr std::u16string_view kTpvWord = u"TPV";
constexpr std::u16string_view kTpvProgram = u"TPV";  // "TPV.exe" elsewhere; programs carry no suffix here

std::u16string Number(int64_t value) { return plat::Widen(std::to_string(value)); }
// Game codes and process ids are written as signed 32-bit numbers, so 4294967295 becomes "-1".
// Checksums go straight through Number, which widens to 64 bits first and keeps them unsigned.
std::u16string Signed(uint32_t value) { return Number(static_cast<int32_t>(value)); }

// -name:'text': the quotes are the game manager's syntax; the argument boundary is what keeps
// the text inside its option.
std::u16string Quoted(std::u16string_view name, std::u16string_view text) {
    std::u16string out = u"-";
    out += name;
    out += u":'";
    out += text;
    out += u"'";
    return out;
}

std::u16string DllArgument(const TpvModule& module) {
    return u"-dll:" + module.text + u":" + Number(module.checksum);
}

std::u16string Country() {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    return locales.GetCountryCode(locales.GetCurrentLocale());
}

// With `pass` false the option is still written, as "-procid:0".
uint32_t ProcessIdFor(bool pass) { return pass ? plat::CurrentProcessId() : 0; }

// The call's outcome is not checked here: the fields start out empty and 0, and the start goes on
// with whatever they hold afterwards.
TpvModule FetchModule(uint32_t gameCode) {
    TpvModule module;
    GetTPVModuleInfo(gameCode, module.text, module.checksum, module.gameChecksum);
    return module;
}

// Returns a reference to one of its arguments, so both must outlive its use; the builders copy the
// text at once through Quoted.
const std::u16string& TokenFor(const std::u16string& token, const TpvUser& user) {
    return token.empty() ? user.passport : token;
}

// Patch and launch look beside the program when asked to, or when the locale keeps no shared folder.
bool LooksInProgramFolder(bool asked) { return asked || !CZTLocaleManager::GetInstance()->UsesSharedFolder(); }

}  // namespace

// `path` is written even when the result is false, so callers use it only after true.
bool FindTPVExe(bool fromProgramFolder, std::u16string& path) {
    std::u16string folder;
    if (!GetTPVFolder(folder, fromProgramFolder)) return false;
    path = folder;
    if (!plat::PathAppend(path, kTpvProgram)) return false;
    if (plat::FileExists(plat::Narrow(path))) return true;
    if (!fromProgramFolder) return false;
    // The first try already appended the program name, so the second starts again from the bare
    // folder and looks for <folder>/TPV/TPV.
    path = folder;
    return plat::PathAppend(path, kTpvWord) && plat::PathAppend(path, kTpvProgram) &&
           plat::FileExists(plat::Narrow(path));
}

// The cut applies only to a given text and counts UTF-16 units. The default needs none: "GAME|"
// and the longest signed code make 16 units.
std::u16string TpvPosition(const std::u16string& position, uint32_t gameCode) {
    if (position.empty()) return u"GAME|" + Signed(gameCode);
    return position.substr(0, kPositionUnits);
}

// The small-patch flag counts only for selector 0. Selector 1 is always "fullpatch", and 2 or more
// is "patch" whatever the flag says.
std::u16string TpvPatchMode(uint32_t selector, bool smallPatch) {
    if (selector == 0) return smallPatch ? u"smallpatch" : u"patch";
    return selector == 1 ? u"fullpatch" : u"patch";
}

// The 2 stands for the quotes around the program. For example, a 10-unit program with options of 5
// and 7 units gives 12 + 6 + 8 = 26.
std::size_t TpvLineUnits(const std::vector<std::u16string>& args) {
    if (args.empty()) return 0;
    std::size_t units = args[0].size() + 2;
    for (std::size_t i = 1; i < args.size(); ++i) units += 1 + args[i].size();
    return units;
}

std::optional<std::vector<std::u16string>> BuildPatcherArguments(const std::u16string& program, const TpvModule& module,
                                                                 const TpvPatchRequest& request,
                                                                 const std::u16string& country, uint32_t processId,
                                                                 bool lookedInProgramFolder) {
    std::vector<std::u16string> args = {
        program,
        DllArgument(module),
        u"-mode:" + TpvPatchMode(request.modeSelector, request.smallPatch),
        u"-game:" + Signed(request.gameCode) + u":" + Number(module.gameChecksum),
        u"-locale:" + country,
        u"-procid:" + Signed(processId),
        Quoted(u"patchdir", request.patchFolder),
        Quoted(u"patchcmd", request.patchCommand),
        Quoted(u"sid", request.sid),
        Quoted(u"position", TpvPosition(request.position, request.gameCode)),
        u"-service:" + Number(request.service),
    };
    // Added before the line is measured, because its 17 units, blank included, reduce the room
    // left for the addresses.
    if (lookedInProgramFolder) args.push_back(u"-load_from_local");
    const std::size_t line = TpvLineUnits(args);
    if (line >= kPatchLineUnits) return std::nullopt;

    // The suffix " -patchurl:'...'" is 13 units and the address; alternatives go from the end until it fits.
    std::u16string urls = request.patchUrls;
    // The finished line is at most 2047 units. With a line of 2000, addresses of 40 units give
    // 2053 and lose their last alternative; if 20 units remain, 2033 fits. The earliest
    // alternatives survive longest, so their order is their priority. An address list that is
    // empty from the start skips the cutting if the line fits and is sent as an empty option.
    while (line + urls.size() + 13 >= kPatchUrlLineUnits) {
        const std::size_t cut = urls.rfind(u';');
        if (cut == std::u16string::npos) return std::nullopt;
        urls.resize(cut);
        if (urls.empty()) return std::nullopt;
    }
    args.push_back(Quoted(u"patchurl", urls));
    return args;
}

std::optional<std::vector<std::u16string>> BuildLauncherArguments(const std::u16string& program, const TpvModule& module,
                                                                  const TpvLaunchRequest& request, const TpvUser& user,
                                                                  const std::u16string& country, uint32_t processId,
                                                                  bool lookedInProgramFolder) {
    // The local-load flag follows the service number without a blank, as the game manager has always
    // been given it.
    std::vector<std::u16string> args = {
        program,
        DllArgument(module),
        u"-mode:launch",
        u"-game:" + Signed(request.gameCode) + u":" + Number(module.gameChecksum),
        u"-age:" + Number(user.age),
        u"-locale:" + country,
        u"-procid:" + Signed(processId),
        Quoted(u"token", TokenFor(request.token, user)),
        Quoted(u"passarg", request.passArgument),
        Quoted(u"position", TpvPosition(request.position, request.gameCode)),
        u"-service:" + Number(request.service) + (lookedInProgramFolder ? u"-load_from_local" : u""),
    };
    // This limit is inclusive: a line of exactly 4095 units still passes, while both patch limits
    // must stay unreached.
    if (TpvLineUnits(args) > kLaunchLineUnits) return std::nullopt;
    return args;
}

std::optional<std::vector<std::u16string>> BuildInstallerArguments(const std::u16string& program, const TpvModule& module,
                                                                   const TpvInstallRequest& request, const TpvUser& user,
                                                                   const std::u16string& country, uint32_t processId) {
    // Unlike the other two modes, "-game:" carries the code alone, without the game checksum.
    // "-run" joins the service number in one argument, so service 3 gives "-service:3-run".
    std::vector<std::u16string> args = {
        program,
        DllArgument(module),
        u"-mode:install",
        u"-game:" + Signed(request.gameCode),
        u"-locale:" + country,
        u"-procid:" + Signed(processId),
        Quoted(u"token", TokenFor(request.token, user)),
        Quoted(u"passarg", request.passArgument),
        Quoted(u"sid", request.sid),
        Quoted(u"position", TpvPosition(request.position, request.gameCode)),
        u"-service:" + Number(request.service) + (request.run ? u"-run" : u""),
    };
    if (TpvLineUnits(args) > kLaunchLineUnits) return std::nullopt;
    return args;
}

bool StartTPV(const std::vector<std::u16string>& args) {
    // The join can yield no line, which counts as a failed start.
    const auto line = plat::JoinCommandLine(args);
    if (!line) return false;
    // Nothing waits for the game manager: it runs on its own, as the closed handles left it.
    return plat::StartProcess(*line, true).process.valid();
}

int ExecuteTPVPatcher(const TpvPatchRequest& request) {
    // The same answer steers the lookup and the "-load_from_local" flag, so the game manager is
    // told where its program was looked for.
    const bool local = LooksInProgramFolder(request.fromProgramFolder);
    std::u16string program;
    if (!FindTPVExe(local, program)) return 0;
    const auto args = BuildPatcherArguments(program, FetchModule(request.gameCode), request, Country(),
                                            ProcessIdFor(request.passProcessId), local);
    return args && StartTPV(*args) ? 1 : 0;
}

int ExecuteTPVLauncher(const TpvLaunchRequest& request, const TpvUser& user) {
    if (!user.signedIn) return 0;
    const bool local = LooksInProgramFolder(request.fromProgramFolder);
    std::u16string program;
    if (!FindTPVExe(local, program)) return 0;
    const auto args = BuildLauncherArguments(program, FetchModule(request.gameCode), request, user, Country(),
                                             ProcessIdFor(request.passProcessId), local);
    const int started = args && StartTPV(*args) ? 1 : 0;
    // Runs after the result is fixed, so it cannot change it. It also runs when the arguments did
    // not fit, but not after the early returns for a missing sign-in or program.
    if (request.afterAttempt) request.afterAttempt();
    return started;
}

int ExecuteTPVInstaller(const TpvInstallRequest& request, const TpvUser& user) {
    const TpvModule module = FetchModule(request.gameCode);
    // The install starts the program where it is expected, found or not.
    std::u16string program;
    // Only the folder lookup and the path join can end the install here; the file itself is not
    // tested, so a missing program shows up as a failed start.
    if (!GetTPVFolder(program, false) || !plat::PathAppend(program, kTpvProgram)) return 0;
    const auto args = BuildInstallerArguments(program, module, request, user, Country(),
                                              ProcessIdFor(request.passProcessId));
    return args && StartTPV(*args) ? 1 : 0;
}

int BringStandAloneForward() {
    // Opens an existing event and never creates one, so 0 means there was nobody to signal.
    const auto event = plat::NamedEvent::Open(kPlugForwardEventName);
    if (!event) return 0;
    event->Set();
    return 1;
}

// Equal versions count as current.
int IsPlugHostVersionCurrent() { return GetFileVersion(nullptr) >= GetPlugInVersion() ? 1 : 0; }
