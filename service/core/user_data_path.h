// The per-user base path of the logged-in user's files (the friend cache is it plus ".dat", the
// settings file plus ".cfg"): the data folder and 16 upper-case hex digits of a value derived from
// the user's serial, so the same user always finds the same files and another user other ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The value of `serial`: 0 gives a fixed value; any other serial XOR two fixed masks, the high half
// all ones when the low half has its top bit set. Existing users' files depend on these values.
uint64_t UserDataValue(uint32_t serial);
std::u16string UserDataPath(std::u16string_view dataFolder, uint32_t serial);
