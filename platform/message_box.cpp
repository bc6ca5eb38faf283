/*
 * Sends message boxes to the one provider the process shares, or writes caption and text to
 * standard error when none is installed; a scoped object swaps a provider in and later restores
 * the previous one.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/text.h"

namespace plat {
namespace {

std::mutex& ProviderLock() {
    static std::mutex lock;
    return lock;
}

MessageBoxProvider& Provider() {
    static MessageBoxProvider provider;
    return provider;
}

}  // namespace

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t style) {
    // Copied out so that the provider runs without the lock: one that shows a box itself would
    // otherwise deadlock.
    MessageBoxProvider provider;
    {
        const std::lock_guard hold(ProviderLock());
        provider = Provider();
    }
    if (provider) return provider(text, caption, style);
    const std::string line = Narrow(caption) + " " + Narrow(text) + "\n";
    std::fputs(line.c_str(), stderr);
    return 0;
}

ScopedMessageBoxProvider::ScopedMessageBoxProvider(MessageBoxProvider provider) {
    const std::lock_guard hold(ProviderLock());
    previous_ = std::move(Provider());
    Provider() = std::move(provider);
}

ScopedMessageBoxProvider::~ScopedMessageBoxProvider() {
    const std::lock_guard hold(ProviderLock());
    Provider() = std::move(previous_);
}

}  // namespace plat
