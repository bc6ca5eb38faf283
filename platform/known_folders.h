// The folders Windows code finds through shell known-folder ids, laid out under one platform root:
// $QUOR_ROOT, else $XDG_DATA_HOME/quor, else ~/.local/share/quor, else /tmp/quor.<uid>. Paths are
// UTF-8; folders are created owner-only (0700) on first use. The root and every folder below it that
// we use must belong to us and be writable by nobody else, or it is refused: another user who made
// one first (in /tmp above all) could swap or read what we keep there.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

enum class KnownFolder {
    ProgramFiles,   // <root>/ProgramFiles
    CommonAppData,  // <root>/ProgramData
    AppData,        // <root>/AppData
    Documents,      // <root>/Documents
    Temp,           // <root>/Temp
};

// The platform root, read from the environment at each call (tests switch it per fixture).
std::string PlatformRoot();

// The folder's path, created when missing; empty when it cannot be created or is refused.
std::string KnownFolderPath(KnownFolder folder);

// <root>/<relative> ("a/b" names nested folders), each folder from the root down created when missing
// and checked as above; empty on failure, with the reason in `error` when given.
std::string PlatformFolder(const std::string& relative, std::string* error = nullptr);

// The user's private folder for named objects and lock files: $XDG_RUNTIME_DIR/quor when the
// runtime folder is set and ours, else /dev/shm/quor.<uid>. Created 0700; refused (empty, the reason
// in `error`) when it belongs to another user or is open to others in any way.
std::string RuntimeFolder(std::string* error = nullptr);

// Creates `path` and its missing parents with mode 0700; true when it exists as a folder afterwards.
bool MakeFolders(const std::string& path);

// Full path of the running program (/proc/self/exe) and of the module that holds `address`.
std::string ExecutablePath();
std::string ModulePath(const void* address);

// Full path of the program of this process's parent ("" when it cannot be read, as for a parent
// that has ended or belongs to another user).
std::string ParentProcessExecutablePath();

// Everything before the last '/' (the path itself when it has none).
std::string ParentFolder(const std::string& path);

}  // namespace plat
