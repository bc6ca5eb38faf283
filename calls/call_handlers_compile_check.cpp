// Sides of the call list, compiled by the compile checks of calls/CMakeLists.txt: as it stands the
// source must compile; QUOR_CHECK_SPOILED spoils it in four ways, and each must break the build with
// its own message naming the side and the class.
#include "calls/call_factory.h"

namespace {

struct NotACall {};

class ServiceSide {
public:
    using NotServed = WireList<CZTRegisterCallbackFunc, CZTFinalizeFunc
#ifdef QUOR_CHECK_SPOILED
                               , CZTLoginAuthFunc  // also handled
                               , NotACall          // not a call
#endif
                               >;

    void On(CZTLoginAuthFunc&) {}
#ifndef QUOR_CHECK_SPOILED
    void On(CZTGetMyInfoFunc&) {}  // without it, the class has neither
#endif
    // Every other class, so the variants stay short.
    template <class T>
        requires(!kInWireList<T, WireList<CZTRegisterCallbackFunc, CZTFinalizeFunc, CZTLoginAuthFunc, CZTGetMyInfoFunc>>)
    void On(T&) {}
};

// An overload of the base takes every call, but exactly none of their classes.
class BaseOnlySide {
public:
    void On(CZTFunc&) {}
};

}  // namespace

DispatchFate RunOnServiceSide(CZTFunc& call) {
    ServiceSide side;
    return DispatchCall(side, call);
}

#ifdef QUOR_CHECK_SPOILED
DispatchFate RunOnBaseOnlySide(CZTFunc& call) {
    BaseOnlySide side;
    return DispatchCall(side, call);
}
#endif
