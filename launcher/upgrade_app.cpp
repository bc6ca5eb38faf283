/*
 * Turns the program's argument list and path into the values the launcher's later steps read.
 * StoreCommandLine has to run before ScanBqlFlag, which searches the joined line and not the
 * argument list; LocateInstallation depends on neither.
 */
#include "launcher/upgrade_app.h"

#include "platform/codepage.h"

CUpgradeApp::~CUpgradeApp() {
    if (launcherMutex) launcherMutex->Release();
    launcherMutex.reset();
}

// Joins before the move, which empties `args`. A line that cannot be converted is stored empty, so
// ScanBqlFlag then finds no flag.
void CUpgradeApp::StoreCommandLine(std::vector<std::string> args) {
    std::string joined;
    for (const auto& a : args) {
        if (!joined.empty()) joined += ' ';
        joined += a;
    }
    arguments = std::move(args);
    commandLine = plat::CodePageToUtf16(plat::kCpAcp, joined).value_or(std::u16string());
}

std::string CUpgradeApp::NarrowCommandLine() const {
    return plat::Utf16ToCodePage(plat::kCpAcp, commandLine).value_or(std::string());
}

std::vector<std::string> CUpgradeApp::LauncherArguments() const {
    if (arguments.size() <= 1) return {};
    return {arguments.begin() + 1, arguments.end()};
}

void CUpgradeApp::ScanBqlFlag() {
    bqlFlag = 0;
    const std::string line = NarrowCommandLine();
    for (std::string_view token : CommandLineTokens(line)) {
        // A prefix is enough: "-bql" and "-bql2" both set the flag. Tokens are views into `line`,
        // which must outlive the loop.
        if (token.starts_with("-bql")) {
            bqlFlag = 1;
            return;
        }
    }
}

bool CUpgradeApp::LocateInstallation(const std::string& executablePath) {
    launcherPath = executablePath;
    installFolder = FolderOfPath(launcherPath);
    gamePath.clear();
    if (!installFolder.empty()) gamePath = PathInFolder(installFolder, kGameProgramName);
    return !launcherPath.empty() && !gamePath.empty();
}

// "/opt/q/Engine" gives "/opt/q"; a bare "Engine" gives "", which makes LocateInstallation return
// false.
std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string PathInFolder(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
}

std::vector<std::string_view> CommandLineTokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        // Trailing blanks leave `i` equal to `start`, so no token is added.
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}
