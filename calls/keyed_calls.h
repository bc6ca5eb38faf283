// Shapes shared by the calls addressed to one chat room or session. The request key is the room's or
// the session's key, and every value constructor takes it first.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/core.h"
#include "serial/func.h"

// Registers a host window for the notifications of the room or session.
template <class D, CallCode kCallCode>
struct KeyedCallbackCall : CallbackCall<D, kCallCode> {
    KeyedCallbackCall() = default;
    KeyedCallbackCall(uint32_t key, uint32_t window, uint32_t message) {
        this->requestKey = key;
        this->Target(window, message);
    }
};

// A request that carries one record, copied in.
template <class D, CallCode kCallCode, class T>
struct KeyedRecordCall : Call<D, kCallCode> {
    T record;

    KeyedRecordCall() = default;
    KeyedRecordCall(uint32_t key, const T& value) : record(value) { this->requestKey = key; }

    using S = KeyedRecordCall;
    static constexpr auto request = wire::fields(&S::record);
    static constexpr auto reply = wire::fields();
};

// A request of the key alone whose reply is a list.
template <class D, CallCode kCallCode, class T>
struct KeyedListCall : Call<D, kCallCode> {
    std::vector<T> items;

    KeyedListCall() = default;
    explicit KeyedListCall(uint32_t key) { this->requestKey = key; }

    using S = KeyedListCall;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::items);
};
