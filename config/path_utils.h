// Where the maker's shared folder, the region folder and the game manager (TPV) live on this
// machine, the paths of this process's program and of its parent, folder trees, registry strings,
// the small parsers for flags and dotted versions, and the plug-in version check.
//
// They keep no state: locale-dependent answers follow the locale manager's current locale and
// region at the moment of the call. Paths are UTF-16, at most kMaxPath - 1 units, built with the
// platform's path functions ("/" separates; "\" in a given path separates too). An absolute path
// stands where Windows code requires a drive letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

// Where this process's program, a module and the parent's program are. The default asks the
// platform; tests install one that points into their own root.
class ProgramPathSource {
public:
    virtual ~ProgramPathSource() = default;
    virtual std::u16string OwnProgram();                    // "" when unknown
    virtual std::u16string ModuleOf(const void* address);  // "" when unknown
    virtual std::u16string ParentProgram();                 // "" when unreadable
};
// Installs `source` for the whole process (null restores the platform's); the caller keeps it alive.
void SetProgramPathSource(ProgramPathSource* source);

// The module's path (`module` null: the process's own program); with `fileName`, that name joined
// to the module's folder. Empty on any failure; true when not empty.
bool GetModuleFilePath(std::u16string& out, const void* module = nullptr, const char16_t* fileName = nullptr);
// The same for the program of the parent process.
bool GetParentProcessFilePath(std::u16string& out, const char16_t* fileName = nullptr);

// A string value under HKEY_LOCAL_MACHINE ("" names the default value) of at most kMaxPath - 1
// units, so it fits the 520-byte buffer of its callers.
bool ReadRegistryString(std::u16string_view keyPath, std::u16string_view valueName, std::u16string& out);
// Creates or opens the key and sets a string or u32 value; true on success.
bool WriteRegistryValue(plat::RegHive hive, std::u16string_view keyPath, std::u16string_view valueName,
                        std::u16string_view text);
bool WriteRegistryValue(plat::RegHive hive, std::u16string_view keyPath, std::u16string_view valueName,
                        uint32_t number);

// The platform's known folders, which exist once asked for. Program Files falls back to the
// registry's "ProgramFilesDir"; there is no fixed fallback text, which would be a relative path here.
bool GetProgramFilesFolder(std::u16string& out, bool create);
bool GetCommonAppDataFolder(std::u16string& out, bool create);
// The shared folder of the current locale: HKLM "SOFTWARE\<display name>\Shared", else the common
// application-data folder joined with the display name; the program's folder for a locale without
// one. With `create`, true only when the folder exists afterwards.
bool GetSharedFolder(std::u16string& out, bool create);
// The shared folder joined with the current region's folder word (the program's folder for a
// locale without a shared folder).
bool GetRegionFolder(std::u16string& out, bool create);
// The region folder's "ExData": where crash dumps and log dumps are kept for the server to collect.
bool GetReportFolder(std::u16string& out, bool create);
// The game manager's folder: beside the program, or "TPV" under the shared folder.
bool GetTPVFolder(std::u16string& out, bool fromProgram);
// The game manager's program in the "TPV" folder under the shared folder, then beside the
// program; for a locale without a shared folder beside the program, then in its "TPV" folder.
bool IsTPVExePresent();

// True when the folder exists afterwards. A relative path that does not exist is refused.
bool CreateDirectoryTree(std::u16string_view path);

// Blanks around are ignored; "" gives true; "false" and "0" (any case) give false; all else true.
bool ParseBool(std::u16string_view text);
// An optional sign, then "0x" and hexadecimal digits or decimal digits, after leading blanks; the
// digits read up to the first other character; 0 when there is no digit. Kept modulo 2^32.
int32_t ParseInt(std::u16string_view text);
uint16_t ParseU16(std::u16string_view text);
std::u16string IntToText(int32_t value);
// "a.b.c.d" (empty parts skipped) as (a << 48) | (b << 32) | (c << 16) | d, each part reduced to
// 16 bits; any other number of parts gives 0.
uint64_t ParseDottedVersion(std::u16string_view text);

// The version in the "Version" attribute of the document element "BrastelPlug" of the plug-in's
// version document, fetched from the plug-in site setting; 0 when it cannot be read.
uint64_t GetPlugInVersion();
// The site the version document is fetched from (scheme, host and port, no path).
std::u16string GetPlugInSite();
void SetPlugInSite(std::u16string_view site);

// The country number (the international dialling code) of the system's locale, or of the user's
// with `system` false (one locale here); 0 when the locale names none.
uint32_t GetSystemCountryNumber(bool system);

std::u16string GetServiceProgramName();
std::u16string GetClientLibraryName();
// The low 32 bits of the file's size; 0 when it does not exist.
uint32_t GetFileSize32(std::u16string_view path);
// adler32 started with 0 (as the program's other adler32 users) over the whole file, read in pieces
// of 64 KiB; 0 when the file cannot be opened or read, or is empty.
uint32_t GetFileAdler32(std::u16string_view path);

// The system's message for an error code (an errno value here) in the environment's language; empty
// when there is none. The Windows network-message range 2100 to 2999 has no counterpart here.
std::u16string GetErrorText(uint32_t code);
// GetErrorText of the calling thread's last error.
std::u16string GetLastErrorText();
// Always true: every system this runs on is past the one the check was made for.
bool IsWindows2000OrLater();
