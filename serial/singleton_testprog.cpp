// First uses of the single-instance bases, each in a fresh process so that every run of the test
// sees a true first use (a repeated test in one process would find the instances built already).
//   first-use   16 threads at once reach each kind of singleton first: one instance, built once
//   retry       the first 3 atomic creations throw: their callers get null, a later one builds it
// Exit 0 when the behaviour holds; otherwise 1 with what was seen.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "serial/singleton.h"

namespace {

std::atomic<int> gBuilt{0};
std::atomic<int> gFailuresLeft{0};

class Manager : public AtomicSingleton<Manager> {
    friend class AtomicSingleton<Manager>;
    Manager() {
        if (gFailuresLeft.fetch_sub(1) > 0) throw std::runtime_error("not now");
        ++gBuilt;
    }
};

class Keeper : public Singleton2<Keeper> {
public:
    Keeper() { ++built; }
    static inline std::atomic<int> built{0};
};

class Local : public Singleton<Local> {
public:
    Local() { ++built; }
    static inline std::atomic<int> built{0};
};

template <class F>
std::set<void*> FromThreads(int count, F get) {
    std::atomic<bool> go{false};
    std::vector<void*> seen(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[static_cast<std::size_t>(i)] = get();
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    return {seen.begin(), seen.end()};
}

bool Check(bool ok, const char* what) {
    if (!ok) std::printf("failed: %s\n", what);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "first-use") == 0) {
        const auto managers = FromThreads(16, [] { return static_cast<void*>(Manager::GetInstance()); });
        const auto keepers = FromThreads(16, [] { return static_cast<void*>(Keeper::GetInstance()); });
        const auto locals = FromThreads(16, [] { return static_cast<void*>(Local::GetInstance()); });
        bool ok = Check(managers.size() == 1 && !managers.count(nullptr), "one atomic instance");
        ok &= Check(gBuilt == 1, "atomic instance built once");
        ok &= Check(keepers.size() == 1 && Keeper::built == 1, "one kept instance, built once");
        ok &= Check(locals.size() == 1 && Local::built == 1, "one static instance, built once");
        return ok ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "retry") == 0) {
        gFailuresLeft = 3;
        const auto seen = FromThreads(8, [] { return static_cast<void*>(Manager::GetInstance()); });
        Manager* const instance = Manager::GetInstance();
        bool ok = Check(instance != nullptr, "built after the failures");
        ok &= Check(Manager::GetInstance() == instance, "the same instance afterwards");
        for (void* p : seen) ok &= Check(p == nullptr || p == instance, "no second instance");
        ok &= Check(seen.count(nullptr) == 1, "the failed creations answered null");
        return ok ? 0 : 1;
    }
    return 2;
}
