/*
 * Gives a test its own folders and object namespace by changing three environment variables, and
 * holds the file helpers the tests share. The constructor saves the old values before it sets new
 * ones; the destructor puts them back and then removes both folders. The environment belongs to
 * the whole process, so nested scopes must end in reverse order.
 */
#include "platform/testing/temp_root.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace qtest {
namespace {

std::atomic<unsigned> g_counter{0};

// The result tells an unset variable from an empty one, so Restore can unset it again.
bool Save(const char* name, std::string* value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    *value = v;
    return true;
}

void Restore(const char* name, bool had, const std::string& value) {
    if (had) ::setenv(name, value.c_str(), 1);
    else ::unsetenv(name);
}

}  // namespace

ScopedIsolation::ScopedIsolation() {
    hadRoot_ = Save("QUOR_ROOT", &oldRoot_);
    hadNamespace_ = Save("QUOR_NAMESPACE", &oldNamespace_);
    hadRuntime_ = Save("XDG_RUNTIME_DIR", &oldRuntime_);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quor-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("ScopedIsolation: mkdtemp failed");
    root_ = pattern;
    // Named objects and lock files on shared memory, as in use, and gone with the test.
    char runtime[] = "/dev/shm/quor-test-run-XXXXXX";
    if (!::mkdtemp(runtime)) throw std::runtime_error("ScopedIsolation: mkdtemp failed");
    runtime_ = runtime;
    // For example "t1234x0rAb12Cd": process id, counter, then the six random characters of root_.
    // The counter separates scopes within one process.
    namespace_ = "t" + std::to_string(::getpid()) + "x" + std::to_string(g_counter.fetch_add(1)) + "r" +
                 root_.substr(root_.size() - 6);
    ::setenv("QUOR_ROOT", root_.c_str(), 1);
    ::setenv("QUOR_NAMESPACE", namespace_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

ScopedIsolation::~ScopedIsolation() {
    Restore("QUOR_ROOT", hadRoot_, oldRoot_);
    Restore("QUOR_NAMESPACE", hadNamespace_, oldNamespace_);
    Restore("XDG_RUNTIME_DIR", hadRuntime_, oldRuntime_);
    RemoveTree(root_);
    RemoveTree(runtime_);
}

bool RemoveTree(const std::string& path) {
    // FTW_DEPTH visits contents before their folder, which remove() needs empty; FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    const auto remove = [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); };
    ::nftw(path.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
    return ::access(path.c_str(), F_OK) != 0;
}

// Reads to the end of the stream without asking for a size, so it also works for /proc files,
// which report size 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return static_cast<bool>(out);
}

}  // namespace qtest
