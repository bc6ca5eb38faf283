// Host functions that travel as 32-bit ids: a call names a host's callback by an id of this
// process's table, as a pointer does not fit the 32 bits that cross the wire. Ids start at 1; 0 is
// never a callback. Registering the same function again gives its first id.
#pragma once

#include <cstdint>

namespace plat {

using HostCallback = void (*)(uint32_t value);

// The function's id; 0 for a null function or a full table.
uint32_t RegisterHostCallback(HostCallback callback);

// The function registered under the id; null for an id that names none.
HostCallback FindHostCallback(uint32_t id);

}  // namespace plat
