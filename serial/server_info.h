// ServerAddress and ServerInfo: the server address entry that the locale tables, the server-address
// layers, the server-information calls and the client core hand to each other. Where a call carries
// entries, each travels inline, with no section around it:
//     u32 id | u32 kind | wstr(32) host | u16 port | wstr(2048) URL
// or, in the server-information reply, the same without the URL (ServerInfo::withoutUrl); a list is a u32 count, then the entries one after the other (std::vector<ServerInfo> as a
// field of a wire class).
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire.h"

// Kinds of server (the element names of the XML server configuration in comments).
enum ServerKind : uint32_t {
    kServerKindLogin = 1,      // "LoginServer"
    kServerKindSession = 2,    // "SessionServer"
    kServerKindStat = 3,       // "StatServer"; also asked for guild online information
    kServerKindChannel = 6,    // "ChannelServer"
    kServerKindAuth = 16,      // "AuthServer"
    kServerKindNote = 255,     // "NoteServer"; its URL is the entry's point
};

class ServerAddress {
    CZTFixedString<32> host_;
    uint16_t port_ = 0;

public:
    ServerAddress() = default;
    ServerAddress(const char16_t* host, uint16_t port) : host_(host), port_(port) {}

    CZTFixedString<32> GetHost() const { return host_; }
    void SetHost(const char16_t* host) { host_.Assign(host); }
    uint16_t GetPort() const { return port_; }
    void SetPort(uint16_t port) { port_ = port; }

    using S = ServerAddress;
    static constexpr auto fields = wire::fields(&S::host_, &S::port_);
};

class ServerInfo {
    uint32_t id_ = 0;
    uint32_t kind_ = 0;
    ServerAddress address_;
    CZTFixedString<2048> url_;

public:
    ServerInfo() = default;
    ServerInfo(uint32_t kind, const char16_t* host, uint16_t port) : kind_(kind), address_(host, port) {}

    uint32_t GetId() const { return id_; }
    void SetId(uint32_t id) { id_ = id; }
    uint32_t GetKind() const { return kind_; }
    void SetKind(uint32_t kind) { kind_ = kind; }
    ServerAddress GetAddress() const { return address_; }
    void SetHost(const char16_t* host) { address_.SetHost(host); }
    void SetPort(uint16_t port) { address_.SetPort(port); }
    CZTFixedString<2048> GetUrl() const { return url_; }
    void SetUrl(const char16_t* url) { url_.Assign(url); }

    friend bool operator==(const ServerInfo& a, const ServerInfo& b) { return wire::EqualValues(a, b); }

    using S = ServerInfo;
    // The entry as the server-information reply carries it: no URL.
    static constexpr auto withoutUrl = wire::fields(&S::id_, &S::kind_, &S::address_);
    static constexpr auto fields = wire::fields(withoutUrl, &S::url_);
};
