/*
 * Forwards the block calls to the process's shared host table and turns its integer answers into
 * bool or size_t.
 */
#include "platform/host_blocks.h"

#include "platform/host_table.h"

namespace plat {

bool RecordHostBlock(const void* block) { return detail::HostTable().recordBlock(block) != 0; }

bool ForgetHostBlock(const void* block) { return detail::HostTable().forgetBlock(block) != 0; }

std::size_t RecordedHostBlocks() { return detail::HostTable().recordedBlocks(); }

}  // namespace plat
