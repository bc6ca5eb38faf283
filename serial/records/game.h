// CZTMyGameInfo ("mg" v1): the game setting of the user's server-side configuration, ten u32 values
// in array order (always 40 bytes).
#pragma once

#include <cstdint>

#include "serial/wire_class.h"

struct CZTMyGameInfo : Record<CZTMyGameInfo, SectionTag('m', 'g')> {
    uint32_t values[10] = {};

    using S = CZTMyGameInfo;
    static constexpr auto fields = wire::fields(&S::values);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTMyGameInfo);
