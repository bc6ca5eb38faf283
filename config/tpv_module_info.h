// What the game manager (TPV) is to load, from the platform site's module document
// "<platform URL>/<game-manager folder word>/JS/TPVModuleInfo.js" of the current locale: a script
// carrying, after its first single quote, the XML
//   <root> <TPVDll host="module text" crc="decimal"/>
//          <GameData> <any gamecode="decimal" crc="decimal"/> ... </GameData> </root>
#pragma once

#include <cstdint>
#include <string>

// 1 when the document was fetched and parsed, else 0. The module text and checksum come from
// "TPVDll"; with a game code other than 0, the game checksum from the last "GameData" child whose
// game code matches. Outputs the document has no element for keep their values. Checksums are read
// as unsigned 32-bit decimals.
int GetTPVModuleInfo(uint32_t gameCode, std::u16string& moduleText, uint32_t& moduleChecksum, uint32_t& gameChecksum);
