// Isolation for tests: a fresh platform root ($QUOR_ROOT, a new folder under /tmp), a fresh object
// namespace ($QUOR_NAMESPACE) and runtime folder ($XDG_RUNTIME_DIR, under /dev/shm, where named
// objects and lock files live), all restored and the folders removed on destruction.
#pragma once

#include <string>

namespace qtest {

class ScopedIsolation {
public:
    ScopedIsolation();
    ~ScopedIsolation();
    ScopedIsolation(const ScopedIsolation&) = delete;
    ScopedIsolation& operator=(const ScopedIsolation&) = delete;

    const std::string& root() const { return root_; }
    const std::string& objectNamespace() const { return namespace_; }
    const std::string& runtimeFolder() const { return runtime_; }

private:
    std::string root_, namespace_, runtime_;
    std::string oldRoot_, oldNamespace_, oldRuntime_;
    bool hadRoot_ = false, hadNamespace_ = false, hadRuntime_ = false;
};

// Removes a folder tree; true when nothing is left.
bool RemoveTree(const std::string& path);

// Whole contents of a file ("" when unreadable) and writing one (true on success).
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& contents);

}  // namespace qtest
