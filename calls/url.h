// Calls of the address and transfer area: web page addresses, local folders, downloads and uploads.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

// Which one field of a web-address request travels after the kind; any other kind carries none.
enum UrlKind : uint32_t {
    kUrlKindPage = 1,
    kUrlKindGame = 2,
    kUrlKindGuild = 3,
    kUrlKindText = 4,
};

// The address of a web page, in the older form with a 32-bit guild key; answered through a
// CZTGetUrlExFunc built from it.
struct CZTGetUrlFunc : Call<CZTGetUrlFunc, CallCode(0x8004)> {
    uint32_t urlKind = kUrlKindPage;
    uint32_t pageNumber = 0;
    uint32_t uGameCode = 0;
    uint32_t guildKey = 0;
    CZTFixedString<256> urlText;
    uint32_t userId = 0;
    CZTFixedString<256> userName;
    uint32_t autoLogin = 0;  // non-zero: wrapped into a login redirect while the user is signed in
    uint32_t reservedFlag1 = 0;
    uint32_t reservedFlag2 = 0;
    CZTFixedString<1024> url;

    using S = CZTGetUrlFunc;
    static constexpr auto request = wire::fields(
        wire::select(&S::urlKind, wire::option(kUrlKindPage, &S::pageNumber), wire::option(kUrlKindGame, &S::uGameCode),
                     wire::option(kUrlKindGuild, &S::guildKey), wire::option(kUrlKindText, &S::urlText)),
        &S::userId, &S::userName, wire::u8(&S::autoLogin), wire::u8(&S::reservedFlag1), wire::u8(&S::reservedFlag2));
    static constexpr auto reply = wire::fields(&S::url);
};

// The address of a web page.
struct CZTGetUrlExFunc : Call<CZTGetUrlExFunc, CallCode(0x8009)> {
    static constexpr uint32_t kDefaultLoginGameCode = 0x10000;

    uint32_t urlKind = kUrlKindPage;
    uint32_t pageNumber = 0;
    uint32_t uGameCode = 0;
    uint64_t guildKey = 0;
    CZTFixedString<512> urlText;
    uint32_t userId = 0;
    CZTFixedString<256> userName;
    uint32_t autoLogin = 0;
    uint32_t reservedFlag1 = 0;
    uint32_t reservedFlag2 = 0;
    uint32_t loginGameCode = kDefaultLoginGameCode;  // the game code the login redirect names
    CZTFixedString<1024> url;

    using S = CZTGetUrlExFunc;
    static constexpr auto request = wire::fields(
        wire::select(&S::urlKind, wire::option(kUrlKindPage, &S::pageNumber), wire::option(kUrlKindGame, &S::uGameCode),
                     wire::option(kUrlKindGuild, &S::guildKey), wire::option(kUrlKindText, &S::urlText)),
        &S::userId, &S::userName, wire::u8(&S::autoLogin), wire::u8(&S::reservedFlag1), wire::u8(&S::reservedFlag2),
        &S::loginGameCode);
    static constexpr auto reply = wire::fields(&S::url);
};

// A local folder of the platform: kind 0 the shared folder, 2 the plug-in root; other kinds get result 0.
struct CZTGetPathFunc : Call<CZTGetPathFunc, CallCode(0x8005)> {
    uint32_t pathKind = 0;
    CZTFixedString<260> path;

    CZTGetPathFunc() = default;
    explicit CZTGetPathFunc(uint32_t kind) : pathKind(kind) {}

    using S = CZTGetPathFunc;
    static constexpr auto request = wire::fields(&S::pathKind);
    static constexpr auto reply = wire::fields(&S::path);
};

// Downloads a web address into a local file; the result tells whether it succeeded.
struct CZTDownloadFileFunc : Call<CZTDownloadFileFunc, CallCode(0x800A)> {
    CZTFixedString<256> url;
    CZTFixedString<256> localPath;

    CZTDownloadFileFunc() = default;
    CZTDownloadFileFunc(const char16_t* address, const char16_t* path) : url(address), localPath(path) {}

    using S = CZTDownloadFileFunc;
    static constexpr auto request = wire::fields(&S::url, &S::localPath);
    static constexpr auto reply = wire::fields();
};

// Uploads a local file to a web address as a multipart form; the reply holds the server's answer.
struct CZTUploadFileFunc : Call<CZTUploadFileFunc, CallCode(0x800B)> {
    CZTFixedString<1024> uploadUrl;
    CZTFixedString<256> localPath;
    CZTFixedString<256> fieldName;  // the form field that carries the file
    uint32_t sendPassport = 0;
    CZTFixedString<1024> response;

    CZTUploadFileFunc() = default;
    CZTUploadFileFunc(const char16_t* address, const char16_t* path, const char16_t* field, uint32_t passport)
        : uploadUrl(address), localPath(path), fieldName(field), sendPassport(passport) {}

    using S = CZTUploadFileFunc;
    static constexpr auto request = wire::fields(&S::uploadUrl, &S::localPath, &S::fieldName, wire::u8(&S::sendPassport));
    static constexpr auto reply = wire::fields(&S::response);
};

// Downloads a guild's mark image into a folder.
struct CZTDownloadGuildMarkFileFunc : Call<CZTDownloadGuildMarkFileFunc, CallCode(0x801D)> {
    uint32_t reserved = 0;
    uint64_t guildKey = 0;
    CZTFixedString<256> localFolder;

    CZTDownloadGuildMarkFileFunc() = default;
    CZTDownloadGuildMarkFileFunc(uint32_t reservedValue, uint32_t guildKeyLow, uint32_t guildKeyHigh,
                                 const char16_t* folder)
        : reserved(reservedValue), guildKey(uint64_t(guildKeyHigh) << 32 | guildKeyLow), localFolder(folder) {}

    using S = CZTDownloadGuildMarkFileFunc;
    static constexpr auto request = wire::fields(&S::reserved, &S::guildKey, &S::localFolder);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetUrlFunc);
QUOR_CALL_INSTANCE(CZTGetUrlExFunc);
QUOR_CALL_INSTANCE(CZTGetPathFunc);
QUOR_CALL_INSTANCE(CZTDownloadFileFunc);
QUOR_CALL_INSTANCE(CZTUploadFileFunc);
QUOR_CALL_INSTANCE(CZTDownloadGuildMarkFileFunc);
