// The folders Windows code finds through shell known-folder ids, laid out under one platform root:
// $QUOR_ROOT, else $XDG_DATA_HOME/quor, else ~/.local/share/quor. Paths are UTF-8; folders are
// created owner-only (0700) on first use.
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

// The folder's path, created when missing; empty when it cannot be created.
std::string KnownFolderPath(KnownFolder folder);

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
