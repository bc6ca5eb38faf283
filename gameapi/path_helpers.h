// Path and text helpers beside the call wrappers: the banner and game-button image folders under the
// plug-in root folder (GetPathKind2), folder creation along a path, and a tokenizer. Paths are narrow
// texts in the transport's code page; '/' separates them here, and '\' is taken as a separator too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kGameApiPathCapacity = 260;

// The plug-in root folder + "/Banner" (or "/GameButton") into `out` (260 chars); when the folder call
// fails the result is "/Banner" alone. Returns `out` (null for a null buffer).
char* GetBannerFolder(char* out);
char* GetGameButtonFolder(char* out);
// The folder + "/" + the part of `name` after its last separator.
char* GetBannerFilePath(const char* name, char* out);
char* GetGameButtonFilePath(const char* name, char* out);

// Creates the folder of every prefix of `path` that ends before a separator, the last part
// excepted (a folder path ends with a separator). 0 without creating anything for a null path or
// one of 260 chars or more; else 1, also when some folder could not be made.
int CreateDirectoryTree(const char* path);

// The pieces of `text` between the delimiters, each with its blanks, tabs, CRs and LFs removed;
// pieces left empty are dropped.
std::vector<std::string> TokenizeString(const std::string& text, const std::string& delimiters);
