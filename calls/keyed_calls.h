// Shapes shared by the calls addressed to one chat room, session or channel. The request key is the room's or
// the session's key, and every value constructor takes it first.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/core.h"
#include "serial/func.h"

// A call addressed to one chat room, session or channel: the request key is its key.
template <class D, CallCode kCallCode>
struct KeyedCall : Call<D, kCallCode> {
    KeyedCall() = default;
    explicit KeyedCall(uint32_t key) { this->requestKey = key; }
};

// Registers a host window for the notifications of the room or session.
template <class D, CallCode kCallCode>
struct KeyedCallbackCall : CallbackCall<D, kCallCode> {
    KeyedCallbackCall() = default;
    KeyedCallbackCall(uint32_t key, uint32_t window, uint32_t message)
        : CallbackCall<D, kCallCode>(window, message) {
        this->requestKey = key;
    }
};

// A request that carries one record, copied in.
template <class D, CallCode kCallCode, class T>
struct KeyedRecordCall : KeyedCall<D, kCallCode> {
    T record;

    KeyedRecordCall() = default;
    KeyedRecordCall(uint32_t key, const T& value) : KeyedCall<D, kCallCode>(key), record(value) {}

    using S = KeyedRecordCall;
    static constexpr auto request = wire::fields(&S::record);
    static constexpr auto reply = wire::fields();
};

// A request of the key alone whose reply is a list.
template <class D, CallCode kCallCode, class T>
struct KeyedListCall : KeyedCall<D, kCallCode> {
    std::vector<T> items;

    using KeyedCall<D, kCallCode>::KeyedCall;

    using S = KeyedListCall;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::items);
};
