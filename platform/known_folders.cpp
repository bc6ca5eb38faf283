#include "platform/known_folders.h"

#include <cerrno>
#include <cstring>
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

// Makes `path` (its parent exists) or reuses it when it is a folder of ours that nobody else may
// change (`refusedBits` of its mode clear). A link to it counts as the link's owner's word, so only
// links of ours or root's are followed.
bool MakePrivateFolder(const std::string& path, unsigned refusedBits, std::string* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = path + ": cannot be created (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat link {}, st {};
    const char* why = nullptr;
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        why = "is not a folder";
    else if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid() && link.st_uid != 0)
        why = "is a link made by another user";
    else if (st.st_uid != ::geteuid())
        why = "belongs to another user";
    else if ((st.st_mode & refusedBits) != 0)
        why = "is open to other users";
    if (why && error) *error = path + ": " + why + "; not used";
    return why == nullptr;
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
    return "/tmp/quor." + std::to_string(::geteuid());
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

std::string PlatformFolder(const std::string& relative, std::string* error) {
    const std::string root = PlatformRoot();
    // The folders above the root are the user's own business (a home, /tmp); they only have to exist.
    if (!MakeFolders(ParentFolder(root)) || !MakePrivateFolder(root, 022, error)) return std::string();
    std::string path = root;
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) {
            path += "/" + relative.substr(start, end - start);
            if (!MakePrivateFolder(path, 022, error)) return std::string();
        }
        start = end + 1;
    }
    return path;
}

std::string KnownFolderPath(KnownFolder folder) { return PlatformFolder(SubfolderName(folder)); }

std::string RuntimeFolder(std::string* error) {
    std::string folder;
    // The session's runtime folder is made for this by the login manager; one that is not plainly
    // ours (a value inherited across a user switch) is passed over.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            folder = std::string(xdg) + "/quor";
    }
    if (folder.empty()) folder = "/dev/shm/quor." + std::to_string(::geteuid());
    return MakePrivateFolder(folder, 077, error) ? folder : std::string();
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
