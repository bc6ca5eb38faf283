/*
 * Passes registration and lookup straight to the host table, which keeps the ids and functions.
 */
#include "platform/host_callback.h"

#include "platform/host_table.h"

namespace plat {

uint32_t RegisterHostCallback(HostCallback callback) { return detail::HostTable().registerCallback(callback); }

HostCallback FindHostCallback(uint32_t id) { return detail::HostTable().findCallback(id); }

}  // namespace plat
