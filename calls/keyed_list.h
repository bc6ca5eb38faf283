// The shape shared by the calls that read a list from one chat room or session: the request carries
// the room or session key alone, the reply the list.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/func.h"

template <class D, CallCode kCallCode, class T>
struct KeyedListCall : Call<D, kCallCode> {
    std::vector<T> items;

    KeyedListCall() = default;
    explicit KeyedListCall(uint32_t key) { this->requestKey = key; }

    using S = KeyedListCall;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::items);
};
