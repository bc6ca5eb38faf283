// zlib's adler32 as this system uses it everywhere: started with 0, not zlib's initial 1, over the
// sealed streams' plain bytes, "ssi3" files and the files whose checksum is reported.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum of `size` bytes continued from `running` (0 to start), so a long input can be taken
// in pieces.
uint32_t Adler32Seed0(const uint8_t* data, std::size_t size, uint32_t running = 0);
