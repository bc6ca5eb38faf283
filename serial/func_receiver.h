// Anything calls are handed to: a session object of the client library, the service's client.
#pragma once

#include "serial/func.h"

class CZTFuncReceiver {
public:
    virtual ~CZTFuncReceiver() = default;
    // The call stays the caller's; the handled flag: 1 when answered here.
    virtual int OnFunc(CZTFunc* /*call*/) { return 0; }
};
