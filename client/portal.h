// Addresses of the maker's web portal (pages, a game's home page, a guild's club page, the login
// redirect that signs the user in on the way) and the platform's local folders.
//
// Address outputs hold at most kUrlUnits units, paths kPathUnits; longer results are cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/records/guild.h"

class CZTClientObject;

inline constexpr std::size_t kUrlUnits = 1023;
inline constexpr std::size_t kPathUnits = 259;
inline constexpr char16_t kLocalFileReferencePrefix[] = u"QSF:";
inline constexpr char16_t kPlugRegistryKey[] = u"SOFTWARE\\Brastel\\BrastelPlug";

// The page of the kind (the host alone for a kind without a page). The open flag, when 0 on
// entry, becomes 1 for kinds 19 and 20. Always 1.
int BuildPortalUrl(uint32_t pageKind, std::u16string& out, uint32_t userId, std::u16string_view name,
                   uint32_t& openFlag);
// The home page of the game registered under exactly that code; 0 when none is.
int GetGameHomeUrl(uint32_t gameCode, std::u16string& out);
// The page of the guild in the list, else the club host's "bqclub/club/". Always 1.
int GetClubUrl(uint64_t guildKey, const CZTGuildListExInfo& guilds, std::u16string& out);

// A guild's mark: "<storage host>/<Data01|Data02 by the key's low bit>/<export folder>/GuildMark/
// <key high 32 bits>/<low 32 bits >> 24>/<low 32 bits>.jpg", and the file "<folder>/<low 32 bits,
// signed>.jpg" it is kept in (a separator ending the folder is not doubled).
std::u16string GuildMarkAddress(std::u16string_view storageHost, uint64_t guildKey);
std::u16string GuildMarkFile(std::u16string_view folder, uint64_t guildKey);

// What the login redirect needs of the signed-in user.
struct PortalUser {
    bool signedIn = false;  // the primary auth connection is signed in
    uint64_t userKey = 0;
    uint32_t status = 0;
    std::u16string passport;
};
// The target wrapped in the login host's redirect, which signs the user in with the passport:
// 1, or 0 when the user is not signed in (or offline, status 14, or without a key) or the target is
// empty. The target and the passport are percent-encoded as query values.
int BuildLoginRedirectUrl(std::u16string_view target, std::u16string& out, uint32_t maskGameCode,
                          const PortalUser& user);
// Every unit outside A-Z a-z 0-9 - . _ ~ as %XX of its UTF-8 bytes.
std::u16string PercentEncode(std::u16string_view text);

// 1 when notes can be used: the user is signed in and the current region has a note service.
// Otherwise the host's first window is told why (client string 82 or 83) and the answer is 0.
int CheckNoteService(CZTClientObject& client, bool signedIn);

// The maker's shared folder, with the current region's folder word when the locale uses the
// shared folder; not created. Empty when there is none.
std::u16string GetRegionFolder();
// The plug-in's root: the registry's "RootPath" under kPlugRegistryKey, else the program files
// folder with "Brastel/BrastelPlug". GetPlugRootPath keeps the first answer for the process.
std::u16string FindPlugRootPath();
std::u16string GetPlugRootPath();

// "QSF:<name>": the name in the region folder when the file is there, else in the temporary
// folder; `out` holds the last path tried. 1 when that file exists. A reference without the exact
// prefix, or whose name is empty, "." or ".." or holds a separator, resolves to nothing (0, `out`
// empty): the name cannot reach outside the two folders.
int ResolveLocalFileReference(std::u16string_view reference, std::u16string& out);
