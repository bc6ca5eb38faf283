// The calls the service will serve once the components still to come are built; until then a call
// of one of these classes comes back as it was sent, handled flag 0 and the result it carried. An On
// overload of CZTClient in place of its line serves it. In the area order of the call list. Every
// call the service is to serve is served today (the client library's own are in client_side_calls.h).
#pragma once

#include "calls/call_factory.h"

using ServiceNotServed = WireList<>;
