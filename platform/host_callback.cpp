#include "platform/host_callback.h"

#include <mutex>
#include <vector>

namespace plat {
namespace {

// A host registers a handful of functions; the bound keeps a misbehaving one from growing the table.
constexpr std::size_t kMaxHostCallbacks = 4096;

struct Table {
    std::mutex lock;
    std::vector<HostCallback> callbacks;  // id i + 1 at index i
};

Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

uint32_t RegisterHostCallback(HostCallback callback) {
    if (!callback) return 0;
    Table& table = TheTable();
    const std::lock_guard<std::mutex> hold(table.lock);
    for (std::size_t i = 0; i < table.callbacks.size(); ++i)
        if (table.callbacks[i] == callback) return uint32_t(i + 1);
    if (table.callbacks.size() >= kMaxHostCallbacks) return 0;
    try {
        table.callbacks.push_back(callback);
    } catch (...) {
        return 0;
    }
    return uint32_t(table.callbacks.size());
}

HostCallback FindHostCallback(uint32_t id) {
    Table& table = TheTable();
    const std::lock_guard<std::mutex> hold(table.lock);
    return id >= 1 && id <= table.callbacks.size() ? table.callbacks[id - 1] : nullptr;
}

}  // namespace plat
