// The one shape every call wrapper of the API has: build the call, run it through the transport,
// finish (copy out, pick the value to return). A wrapper names its call and its finish; running
// out of memory anywhere in between gives the finish's empty value (0, null, an empty record).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "gameapi/manager.h"
#include "gameapi/narrow_text.h"
#include "serial/fixed_string.h"

namespace gameapi {

inline uint32_t CodePage() { return CZTManager::CodePage(); }

// A narrow argument of `capacity` chars in the transport's code page, as UTF-16.
inline CZTWideText Wide(const char* text, uint32_t capacity) { return CZTWideText(CodePage(), text, capacity); }

// A reply text into a caller's buffer of `capacity` chars (nothing for a null buffer).
template <uint32_t N>
char* CopyOut(const CZTFixedString<N>& text, char* out, uint32_t capacity) {
    return CopyNarrowOut(CodePage(), text.view(), out, capacity);
}

inline void Empty(char* out) {
    if (out) *out = 0;
}

// The call's result as the transport gives it; 0 when there is no transport.
inline int Execute(CZTFunc& call) {
    CZTManager* manager = CZTManager::GetInstance();
    return manager ? manager->CallZTFunc(&call) : 0;
}

// Builds the call with `build` (which returns it), runs it and returns finish(call, result).
template <class Build, class Finish>
auto Run(Build&& build, Finish&& finish) noexcept {
    using Call = std::invoke_result_t<Build&>;
    using Value = std::invoke_result_t<Finish&, Call&, int>;
    try {
        Call call = build();
        const int result = Execute(call);
        return finish(call, result);
    } catch (...) {
        return Value{};
    }
}

// Finishes: the transport's result; 1 or 0; 1 or 0 with the copy-out done on success only.
inline constexpr auto kResult = [](CZTFunc&, int result) { return result; };
inline constexpr auto kOneOrZero = [](CZTFunc&, int result) { return result != 0 ? 1 : 0; };
template <class Copy>
auto CopiedOnSuccess(Copy copy) {
    return [copy](auto& call, int result) {
        if (result == 0) return 0;
        copy(call);
        return 1;
    };
}

}  // namespace gameapi
