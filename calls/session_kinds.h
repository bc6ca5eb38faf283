// Calls that belong to one kind of session: chat, file upload, file download and whiteboard. The
// request key is the session's serial key, as for the calls of every session kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "calls/keyed_calls.h"
#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/chat_message.h"
#include "serial/records/file.h"

// Sends a message in a chat session.
struct CZTCSSendChatMessageFunc : KeyedRecordCall<CZTCSSendChatMessageFunc, CallCode(0xC101), CZTChatMessage> {
    using KeyedRecordCall::KeyedRecordCall;
};

// The pending file events of an upload or download session, from the client library's own queue.
struct CZTFUDSGetFileEventFunc : KeyedListCall<CZTFUDSGetFileEventFunc, CallCode(0xC201), CZTFileEvent> {
    using KeyedListCall::KeyedListCall;
};

// A request that carries one path: a file to send, or the download folder to use.
template <class D, CallCode kCallCode>
struct PathRequestCall : KeyedCall<D, kCallCode> {
    CZTFixedString<260> path;

    PathRequestCall() = default;
    PathRequestCall(uint32_t sessionKey, const char16_t* newPath)
        : KeyedCall<D, kCallCode>(sessionKey), path(newPath) {}

    using S = PathRequestCall;
    static constexpr auto request = wire::fields(&S::path);
    static constexpr auto reply = wire::fields();
};

// Queues one file for sending; the reply result tells whether it was queued.
struct CZTFUSSendFileFunc : PathRequestCall<CZTFUSSendFileFunc, CallCode(0xC202)> {
    using PathRequestCall::PathRequestCall;
};

// A control of one file of a transfer. The sessions act on control kinds 1 to 3 and answer any
// other with result 0.
template <class D, CallCode kCallCode>
struct TransferControlCall : KeyedCall<D, kCallCode> {
    uint32_t controlKind = 0;
    uint32_t fileId = 0;

    TransferControlCall() = default;
    TransferControlCall(uint32_t sessionKey, uint32_t kind, uint32_t file)
        : KeyedCall<D, kCallCode>(sessionKey), controlKind(kind), fileId(file) {}

    using S = TransferControlCall;
    static constexpr auto request = wire::fields(&S::controlKind, &S::fileId);
    static constexpr auto reply = wire::fields();
};

struct CZTFUSControlFunc : TransferControlCall<CZTFUSControlFunc, CallCode(0xC203)> {
    using TransferControlCall::TransferControlCall;
};
struct CZTFDSControlFunc : TransferControlCall<CZTFDSControlFunc, CallCode(0xC301)> {
    using TransferControlCall::TransferControlCall;
};

// The folder the download session writes received files into.
struct CZTFDSGetDownloadDirFunc : KeyedCall<CZTFDSGetDownloadDirFunc, CallCode(0xC302)> {
    CZTFixedString<260> downloadDir;

    using KeyedCall::KeyedCall;

    using S = CZTFDSGetDownloadDirFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::downloadDir);
};

struct CZTFDSSetDownloadDirFunc : PathRequestCall<CZTFDSSetDownloadDirFunc, CallCode(0xC303)> {
    using PathRequestCall::PathRequestCall;
};

// Whiteboard data; the service's whiteboard session passes the value and the bytes on unchanged.
struct CZTWSSendWBMessageFunc : KeyedCall<CZTWSSendWBMessageFunc, CallCode(0xC401)> {
    static constexpr uint32_t kMaxData = 0x8000;

    uint32_t value = 0;
    std::vector<uint8_t> data;  // its size is the data length; on the heap, for callers on a stack

    CZTWSSendWBMessageFunc() = default;
    // Copies at most kMaxData + 1 bytes, so a longer drawing reaches the service as one too long to
    // send rather than cut to the limit; null data stands for none.
    CZTWSSendWBMessageFunc(uint32_t sessionKey, uint32_t whiteboardValue, const void* bytes, uint32_t length)
        : KeyedCall(sessionKey), value(whiteboardValue) {
        if (bytes) {
            const auto* first = static_cast<const uint8_t*>(bytes);
            data.assign(first, first + std::min(length, kMaxData + 1));
        }
    }

    using S = CZTWSSendWBMessageFunc;
    static constexpr auto request = wire::fields(&S::value, wire::blob<kMaxData + 1>(&S::data));
    static constexpr auto reply = wire::fields();
};

// The serial key of the session the whiteboard belongs to; 0 once that session no longer exists.
struct CZTWSGetAssocSerialKeyFunc : KeyedCall<CZTWSGetAssocSerialKeyFunc, CallCode(0xC402)> {
    uint32_t assocSerialKey = 0;

    using KeyedCall::KeyedCall;

    using S = CZTWSGetAssocSerialKeyFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::assocSerialKey);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTCSSendChatMessageFunc);
QUOR_CALL_INSTANCE(CZTFUDSGetFileEventFunc);
QUOR_CALL_INSTANCE(CZTFUSSendFileFunc);
QUOR_CALL_INSTANCE(CZTFUSControlFunc);
QUOR_CALL_INSTANCE(CZTFDSControlFunc);
QUOR_CALL_INSTANCE(CZTFDSGetDownloadDirFunc);
QUOR_CALL_INSTANCE(CZTFDSSetDownloadDirFunc);
QUOR_CALL_INSTANCE(CZTWSSendWBMessageFunc);
QUOR_CALL_INSTANCE(CZTWSGetAssocSerialKeyFunc);
