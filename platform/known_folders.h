// The folders Windows code finds through shell known-folder ids, laid out under one platform root:
// $QUOR_ROOT, else $XDG_DATA_HOME/quor (when that folder is ours), else <home>/.local/share/quor.
// Paths are UTF-8; folders are created owner-only (0700) on first use. The root and every folder
// below it that we use must belong to us and be writable by nobody else, or it is refused: another
// user who made one first could swap or read what we keep there. Nothing falls back to a folder that
// every user can write to (/tmp, /dev/shm), where another user could take the name first.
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

// The platform root, read from the environment at each call (tests switch it per fixture); empty
// when there is none (no root set and no home of the user's own).
std::string PlatformRoot();

// The user's home: $HOME when it is a folder of ours that no other user may write to, else the home
// the user database gives, on the same terms; empty, the reason in `error`, when neither is.
std::string UserHome(std::string* error = nullptr);

// The folder's path, created when missing; empty when it cannot be created or is refused.
std::string KnownFolderPath(KnownFolder folder);

// <root>/<relative> ("a/b" names nested folders), each folder from the root down created when missing
// and checked as above; empty on failure, with the reason in `error` when given.
std::string PlatformFolder(const std::string& relative, std::string* error = nullptr);

// The user's private folder for named objects and lock files: $XDG_RUNTIME_DIR/quor when the
// runtime folder is set and ours, else the folder that <home>/.cache/quor/run links to, one of a
// name nobody can guess in memory (/dev/shm), made when missing. Created 0700; refused (empty, the
// reason in `error`, which names the folder) when one on the way belongs to another user or is
// open to others in any way, or when the user has no home.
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
