// The values this system leaves to its implementer, in one place: every deliverable and every test
// peer reads them from here, so they always agree. Keys and passwords here are only the defaults of
// settings; code takes them through those settings, never from this header at the point of use.
#pragma once

#include <array>
#include <cstdint>

namespace quor::constants {

// ---- stream cryptors and frames ----

// What version 1's Decrypt reports for a sealed payload shorter than its 10-byte overhead: there
// is no check value to match, so it reads as a bad check value (kCryptorBadCheck).
inline constexpr int kShortSealedPayloadResult = -2;

// ---- end stream cryptors and frames ----


// ---- typed smart streams and the sealed container ----

// ---- end typed smart streams and the sealed container ----


// ---- signed tokens ----

// ---- end signed tokens ----


// ---- machine identity ----

// ---- end machine identity ----

}  // namespace quor::constants
