#include "platform/known_folders.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* SubfolderName(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::ProgramFiles: return "ProgramFiles";
        case KnownFolder::CommonAppData: return "ProgramData";
        case KnownFolder::AppData: return "AppData";
        case KnownFolder::Documents: return "Documents";
        case KnownFolder::Temp: return "Temp";
    }
    return "Temp";
}

std::string LinkTarget(const std::string& link) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string PlatformRoot() {
    if (const char* root = std::getenv("QUOR_ROOT"); root && *root) return root;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quor";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/quor";
    return "/tmp/quor." + std::to_string(::getuid());
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return IsFolder(path);
}

std::string KnownFolderPath(KnownFolder folder) {
    std::string path = PlatformRoot() + "/" + SubfolderName(folder);
    return MakeFolders(path) ? path : std::string();
}

std::string ExecutablePath() { return LinkTarget("/proc/self/exe"); }

std::string ParentProcessExecutablePath() {
    return LinkTarget("/proc/" + std::to_string(::getppid()) + "/exe");
}


std::string ModulePath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
    char buf[PATH_MAX];
    if (::realpath(info.dli_fname, buf)) return buf;
    return info.dli_fname;
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace plat
