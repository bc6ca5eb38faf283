// Calls of the core area: the windows that receive notifications, attaching to and detaching from the
// service, and the stand-alone messenger.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

// A host window and the window message under which notifications are posted to it; the same pair
// registers for the service's notifications and for those of one room or session.
template <class D, CallCode kCallCode>
struct CallbackCall : Call<D, kCallCode> {
    uint32_t windowHandle = 0;
    uint32_t messageId = 0;

    using S = CallbackCall;
    static constexpr auto request = wire::fields(&S::windowHandle, &S::messageId);
    static constexpr auto reply = wire::fields();

protected:
    CallbackCall() = default;
    CallbackCall(uint32_t window, uint32_t message) : windowHandle(window), messageId(message) {}
};

// Adds a (window, message) pair to the windows that receive notifications.
struct CZTRegisterCallbackFunc : CallbackCall<CZTRegisterCallbackFunc, CallCode(0x1002)> {
    CZTRegisterCallbackFunc() = default;
    CZTRegisterCallbackFunc(uint32_t window, uint32_t message) : CallbackCall(window, message) {}
};

// Removes a window from those that receive notifications.
struct CZTResetCallbackFunc : Call<CZTResetCallbackFunc, CallCode(0x1003)> {
    uint32_t windowHandle = 0;

    CZTResetCallbackFunc() = default;
    explicit CZTResetCallbackFunc(uint32_t window) : windowHandle(window) {}

    using S = CZTResetCallbackFunc;
    static constexpr auto request = wire::fields(&S::windowHandle);
    static constexpr auto reply = wire::fields();
};

// Sent by the client library itself when it attaches; the service registers the process. The locale
// and region of the first attach fix the service's locale.
struct CZTAttachToZTCOServerFunc : Call<CZTAttachToZTCOServerFunc, CallCode(0x1004)> {
    uint32_t processId = 0;
    uint32_t uGameCode = 0;  // 65537 marks a host of the plug kind
    uint32_t flags = 0;
    uint32_t localeId = 1;
    uint32_t region = 0;

    CZTAttachToZTCOServerFunc() = default;
    CZTAttachToZTCOServerFunc(uint32_t process, uint32_t gameCode, uint32_t attachFlags, uint32_t locale,
                              uint32_t regionNumber)
        : processId(process), uGameCode(gameCode), flags(attachFlags), localeId(locale), region(regionNumber) {}

    using S = CZTAttachToZTCOServerFunc;
    static constexpr auto request = wire::fields(&S::processId, &S::uGameCode, &S::flags, &S::localeId, &S::region);
    static constexpr auto reply = wire::fields();
};

// Sent by the client library itself when it detaches; the service unregisters the process.
struct CZTDetachFromZTCOServerFunc : Call<CZTDetachFromZTCOServerFunc, CallCode(0x1005)> {
    uint32_t processId = 0;

    CZTDetachFromZTCOServerFunc() = default;
    explicit CZTDetachFromZTCOServerFunc(uint32_t process) : processId(process) {}

    using S = CZTDetachFromZTCOServerFunc;
    static constexpr auto request = wire::fields(&S::processId);
    static constexpr auto reply = wire::fields();
};

// Brings the stand-alone messenger to the front.
struct CZTBringForwardStandAloneMsgFunc : Call<CZTBringForwardStandAloneMsgFunc, CallCode(0x1006)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// Starts the stand-alone messenger; the client library answers it with result 0.
struct CZTStartStandAloneMsgFunc : Call<CZTStartStandAloneMsgFunc, CallCode(0x1007)> {
    CZTFixedString<1024> startText;

    CZTStartStandAloneMsgFunc() = default;
    explicit CZTStartStandAloneMsgFunc(const char16_t* text) : startText(text) {}

    using S = CZTStartStandAloneMsgFunc;
    static constexpr auto request = wire::fields(&S::startText);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTRegisterCallbackFunc);
QUOR_CALL_INSTANCE(CZTResetCallbackFunc);
QUOR_CALL_INSTANCE(CZTAttachToZTCOServerFunc);
QUOR_CALL_INSTANCE(CZTDetachFromZTCOServerFunc);
QUOR_CALL_INSTANCE(CZTBringForwardStandAloneMsgFunc);
QUOR_CALL_INSTANCE(CZTStartStandAloneMsgFunc);
