// Message boxes. A library here has no desktop to show one on: a box becomes one line on standard
// error and answers 0, unless a provider is installed (a program with dialogs, or a test).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace plat {

inline constexpr uint32_t kMessageBoxIconError = 0x10;

using MessageBoxProvider = std::function<int(std::u16string_view text, std::u16string_view caption, uint32_t style)>;

// The provider's answer; 0 from the stand-in.
int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t style);

// While alive, boxes of the process go to `provider`.
class ScopedMessageBoxProvider {
public:
    explicit ScopedMessageBoxProvider(MessageBoxProvider provider);
    ~ScopedMessageBoxProvider();
    ScopedMessageBoxProvider(const ScopedMessageBoxProvider&) = delete;
    ScopedMessageBoxProvider& operator=(const ScopedMessageBoxProvider&) = delete;

private:
    MessageBoxProvider previous_;
};

}  // namespace plat
