// The request a client placed in the call area, read as the service reads it: the call of the
// code's class, from exactly the `length` bytes the length word gives, unscrambled first when the
// class's frames are scrambled on the transfer.
#pragma once

#include <cstdint>
#include <memory>

#include "serial/func.h"

struct ServiceRequest {
    enum class Fate { Decoded, UnknownCode, Refused };
    std::unique_ptr<CZTFunc> call;  // set only when Decoded
    Fate fate = Fate::Refused;
};

// Reads `length` bytes at `frame` (never more), which stay as they are.
ServiceRequest ReadServiceRequest(uint32_t code, const uint8_t* frame, uint32_t length);
