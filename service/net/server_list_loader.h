// The server lists that the login server pushes (packet 13) and that the login reads back into
// layer 1 of the server-address configuration: "chnserver.cfg" for a passport login (kind 1),
// "newserver.cfg" otherwise, in the data folder, each an "ssi3" file. Stream layout (typed values):
//
//   version u32
//   >= 200  login count u16, per entry id u32 | host string (<= 31 kept) | port u16 | u16 ignored
//           stat count u16, per entry id u32 | host string | port u16
//           128 pairs of u32, ignored
//   >= 201  count u16, per entry u32 | string | u16 | u16, ignored; then 128 u32, ignored
//   >= 202  session count u16, per entry host string | port u16 (id 0)
//   >= 203  channel count u16, per entry host string | port u16 (id 0)
//   >= 204  count u16, per entry u32 | string | u16, ignored
//
// A list is taken only when it reads cleanly and holds the configuration's current first login
// server; anything else leaves the configuration and the file on disk as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/server_info_manager.h"
#include "service/net/packets/server_data.h"

class CISmartStream;

inline constexpr uint32_t kPassportLoginKind = 1;
inline constexpr uint32_t kServerListFirstVersion = 200;
// More entries of one kind than any configuration needs: such a list is refused rather than held.
inline constexpr uint32_t kMostServersPerKind = 1024;

// "<data folder>\chnserver.cfg" for login kind 1, else "<data folder>\newserver.cfg".
std::u16string ServerListPath(const std::u16string& dataFolder, uint32_t loginKind);

// The entries of the stream (kinds 1, 3, 2 and 6, in that order); nothing when the stream does not
// read cleanly (a value cut short, or its field signature does not check), a count is more than the
// rest of the stream can hold, or a kind has more than kMostServersPerKind entries. A version below
// 200 gives no entries. `version` (optional) receives the version read.
std::optional<ServerInfoList> ReadServerList(CISmartStream& in, uint32_t* version = nullptr);

// Reads the stream and, when the list holds the configuration's first login server (by exact host
// and port; a version below 200 is not checked), makes it layer 1. 1 when it was taken, else 0.
uint32_t ApplyServerList(CISmartStream& in, CZTServerInfoManager& config);

// ApplyServerList over the file of the login kind; 0 when the file is missing or damaged. The
// login packet carries the result.
uint32_t LoadServerList(const std::u16string& dataFolder, uint32_t loginKind,
                        CZTServerInfoManager& config = *CZTServerInfoManager::GetInstance());

// Packet 13: a list that is taken is sealed again (checksum, compression, scrambling) and replaces
// the file of the login kind; one that is not taken changes nothing. The result as LoadServerList's.
uint32_t OnServerConfigPacket(const CServerConfigPacket& packet, const std::u16string& dataFolder,
                              uint32_t loginKind, CZTServerInfoManager& config = *CZTServerInfoManager::GetInstance());
