#include "platform/known_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_lock.h"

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

// Why `path` cannot be this user's home ("" when it can): it must be a folder of ours that no other
// user may write to (its group may, when that is the user's own group).
std::string HomeRefusal(const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/') return "is not an absolute path";
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & 002) != 0 || ((st.st_mode & 020) != 0 && st.st_gid != ::getegid())) return "is open to other users";
    return std::string();
}

// The folder a variable names when it is set and plainly the user's own, or not made yet: a value
// inherited across a switch of user, or a folder another user made, is passed over.
bool OwnFolderVariable(const char* name, unsigned refusedBits, std::string& folder) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return false;
    struct stat st {};
    if (::stat(value, &st) != 0 ? errno != ENOENT
                                : !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & refusedBits) != 0)
        return false;
    folder = value;
    return true;
}

// Where a runtime folder given up for another is kept, in memory (the named blocks carry requests and
// events, which should not reach a disk), under a name nobody can guess.
constexpr const char* kMemoryFolderPattern = "/dev/shm/quor.%u.XXXXXX";
constexpr int kRunLinkLockMs = 5000;

bool IsPrivateFolderOfOurs(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// "<base>/run": a link, in a folder only this user can write to, to a private folder in memory. It
// is made (or made again, after a restart emptied the memory) under a lock, so the processes of the
// user all come to the same folder.
std::string RunLink(const std::string& base, std::string* error) {
    const std::string link = base + "/run";
    std::string target = LinkTarget(link);
    if (IsPrivateFolderOfOurs(target)) return target;
    FileLock lock(base + "/run.lock", kRunLinkLockMs);
    if (!lock.held()) {
        if (error) *error = base + "/run.lock: cannot be taken; no runtime folder";
        return std::string();
    }
    target = LinkTarget(link);
    if (IsPrivateFolderOfOurs(target)) return target;
    char made[64];
    std::snprintf(made, sizeof made, kMemoryFolderPattern, static_cast<unsigned>(::geteuid()));
    if (!::mkdtemp(made)) {
        if (error) *error = std::string(made) + ": cannot be created (" + std::strerror(errno) + ")";
        return std::string();
    }
    const std::string staged = link + "." + std::to_string(::getpid());
    ::unlink(staged.c_str());
    if (::symlink(made, staged.c_str()) != 0 || ::rename(staged.c_str(), link.c_str()) != 0) {
        if (error) *error = link + ": cannot be made (" + std::strerror(errno) + ")";
        ::unlink(staged.c_str());
        ::rmdir(made);
        return std::string();
    }
    return made;
}

}  // namespace

std::string UserHome(std::string* error) {
    std::string why;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        why = HomeRefusal(home);
        if (why.empty()) return home;
        why = std::string(home) + " (HOME) " + why;
    }
    // As after a switch of user that kept the environment: the user database says where the home is.
    std::string entry;
    std::vector<char> buf(16384);
    passwd pw {}, *found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        entry = found->pw_dir;
    if (!entry.empty() && entry != (home ? home : "")) {
        const std::string refused = HomeRefusal(entry);
        if (refused.empty()) return entry;
        why += (why.empty() ? "" : "; ") + entry + " (the user database's) " + refused;
    }
    if (why.empty()) why = "HOME is not set and user " + std::to_string(::geteuid()) + " has no home in the user database";
    if (error) *error = "no home folder: " + why;
    return std::string();
}

std::string PlatformRoot() {
    if (const char* root = std::getenv("QUOR_ROOT"); root && *root) return root;
    std::string data;
    if (OwnFolderVariable("XDG_DATA_HOME", 022, data)) return data + "/quor";
    const std::string home = UserHome();
    return home.empty() ? std::string() : home + "/.local/share/quor";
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
    if (root.empty()) {
        std::string why;
        UserHome(&why);
        if (error) *error = "no data folder: QUOR_ROOT and XDG_DATA_HOME are not set or not ours, and " + why;
        return std::string();
    }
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
    // The session's runtime folder is made for this by the login manager; one that is not plainly
    // ours (a value inherited across a user switch) is passed over.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
            const std::string folder = std::string(xdg) + "/quor";
            return MakePrivateFolder(folder, 077, error) ? folder : std::string();
        }
    }
    // Without one, nothing at a name in a folder every user can write to, which another user could
    // take first: the way in is under the user's own home.
    std::string why;
    const std::string home = UserHome(&why);
    if (home.empty()) {
        if (error) *error = "no runtime folder: XDG_RUNTIME_DIR is not set or not ours, and " + why;
        return std::string();
    }
    const std::string cache = home + "/.cache", base = cache + "/quor";
    if (!MakePrivateFolder(cache, 022, error) || !MakePrivateFolder(base, 077, error)) return std::string();
    return RunLink(base, error);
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
