// The stand-in game manager put where libQuorlink.so looks for the game manager under a locale:
// "TPV" in the "TPV" folder of the locale's shared folder, below the platform root ($QUOR_ROOT).
// A program that checks for the game manager (the launcher, a game) then finds fake_tpv.
#pragma once

#include <cstdint>
#include <string>

namespace qpeer {

// The path of the link to fake_tpv, its folders made; empty when it could not be put there.
std::string InstallFakeTpv(uint32_t locale);

}  // namespace qpeer
