// The calls the service will serve once the components still to come are built; until then a call
// of one of these classes comes back as it was sent, handled flag 0 and the result it carried. An On
// overload of CZTClient in place of its line serves it. In the area order of the call list.
#pragma once

#include "calls/call_factory.h"

using ServiceNotServed = WireList<
    // chat rooms: the room's callback registration
    CZTCRRegisterCallbackFunc,
    // file sessions: a file's events, which the client library reads for its host
    CZTFUDSGetFileEventFunc>;
