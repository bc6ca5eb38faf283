// Heap blocks that one module of the process hands to the program (a library's reply frames and the
// event frames it posts to the program's windows), recorded in the process's one table
// (platform/host_table.h), so that another module standing between the two, as a bridge library
// does, can tell a block of the library from any other pointer before it gives one back.
//
// The record says only whether a block is out; the module that made a block still frees it.
#pragma once

#include <cstddef>

namespace plat {

// False for a null block or when no memory was left to record it.
bool RecordHostBlock(const void* block);

// True when the block was recorded; it is not any more. Of callers racing on one block, one is told
// true.
bool ForgetHostBlock(const void* block);

std::size_t RecordedHostBlocks();

}  // namespace plat
