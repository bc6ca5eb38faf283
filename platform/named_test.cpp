#include "platform/named.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

using plat::NamedEvent;
using plat::NamedMutex;
using plat::OpenResult;
using plat::SharedBlock;
using LockResult = NamedMutex::LockResult;

class NamedTest : public qtest::IsolatedTest {
protected:
    // Starts the peer and waits until it set `ready` (a manual-reset event created here first).
    qtest::HelperProcess StartReady(const std::string& ready, const std::vector<std::string>& args) {
        auto e = NamedEvent::Create(plat::Widen(ready), true, false);
        auto child = qtest::HelperProcess::Start("ipc", args);
        EXPECT_TRUE(e.object->Wait(10000)) << child.Output();
        return child;
    }
    void Release(const std::string& name) {
        auto e = NamedEvent::Create(plat::Widen(name + "!release"), true, false);
        e.object->Set();
    }
};

TEST(ObjectNameTest, PerUserNamespaceKindAndDigest) {
    qtest::ScopedIsolation iso;
    const std::string prefix = iso.runtimeFolder() + "/quor/" + iso.objectNamespace() + ".";
    // SHA-256 of "abc".
    EXPECT_EQ(plat::ObjectName("event", u"abc"),
              prefix + "event.ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(plat::ObjectName("event", u"abc"), plat::ObjectName("mutex", u"abc"));
    EXPECT_NE(plat::ObjectName("event", u"abc"), plat::ObjectName("event", u"abd"));
    // Any text, however long and whatever it holds, gives a valid name.
    const std::string longName = plat::ObjectName("block", std::u16string(4095, u'/'));
    EXPECT_EQ(longName.size(), prefix.size() + 6 + 64);
    EXPECT_EQ(longName.find('/', prefix.size()), std::string::npos);
    EXPECT_EQ(plat::ObjectName("block", u"\u00e9t\u00e9"), plat::ObjectName("block", plat::Widen("\xC3\xA9t\xC3\xA9")));
}

// ---- mutex ----

TEST_F(NamedTest, MutexHeldByAnotherProcessRefusesTryAndTimesOut) {
    auto m = NamedMutex::CreateOrOpen(u"m").object;
    ASSERT_TRUE(m);
    auto child = StartReady("m!ready", {"mutex-hold", "m"});
    EXPECT_EQ(m->TryLock(), LockResult::TimedOut);
    EXPECT_EQ(m->Lock(50), LockResult::TimedOut);
    Release("m");
    EXPECT_EQ(child.Wait(10000), 0) << child.Output();
    EXPECT_EQ(m->Lock(10000), LockResult::Acquired);
    EXPECT_TRUE(m->Unlock());
}

TEST_F(NamedTest, MutexOfKilledOwnerIsAcquiredAsAbandonedAndWorksOn) {
    auto m = NamedMutex::CreateOrOpen(u"m").object;
    ASSERT_TRUE(m);
    auto child = StartReady("m!ready", {"mutex-hold", "m"});
    child.Kill();
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_EQ(m->Lock(10000), LockResult::Abandoned);
    EXPECT_TRUE(m->Unlock());
    EXPECT_EQ(m->TryLock(), LockResult::Acquired);
    EXPECT_TRUE(m->Unlock());
}

TEST_F(NamedTest, MutexOfEndedThreadIsAbandoned) {
    auto m = NamedMutex::CreateOrOpen(u"m").object;
    ASSERT_TRUE(m);
    std::thread([&] { EXPECT_EQ(m->Lock(1000), LockResult::Acquired); }).join();
    EXPECT_EQ(m->TryLock(), LockResult::Abandoned);
    EXPECT_TRUE(m->Unlock());
}

TEST_F(NamedTest, MutexIsRecursiveForItsOwnerOnly) {
    auto opened = NamedMutex::CreateOrOpen(u"m");
    ASSERT_TRUE(opened.object);
    EXPECT_EQ(opened.how, OpenResult::Created);
    auto& m = opened.object;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->Lock(1000), LockResult::Acquired);
    for (int i = 0; i < 3; ++i) {
        auto child = qtest::HelperProcess::Start("ipc", {"mutex-try", "m"});
        EXPECT_EQ(child.Wait(10000), 1) << "held after " << i << " unlocks";
        EXPECT_TRUE(m->Unlock());
    }
    auto child = qtest::HelperProcess::Start("ipc", {"mutex-try", "m"});
    EXPECT_EQ(child.Wait(10000), 0);
    EXPECT_FALSE(m->Unlock());  // not held any more

    std::thread other([&] { EXPECT_FALSE(m->Unlock()); });
    ASSERT_EQ(m->Lock(1000), LockResult::Acquired);
    other.join();
    std::thread([&] { EXPECT_FALSE(m->Unlock()); }).join();
    EXPECT_TRUE(m->Unlock());
}

// ---- events ----

struct EventCase {
    const char* kind;
    bool manual;
};

class EventSemanticsTest : public qtest::IsolatedTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventSemanticsTest, SetResetWaitAndSaturation) {
    const EventCase c = GetParam();
    plat::Event unnamed;
    auto named = NamedEvent::Create(u"e", c.manual, false).object;
    ASSERT_TRUE(named);
    const bool isUnnamed = std::string(c.kind) == "unnamed";
    const auto set = [&] { isUnnamed ? unnamed.Set() : named->Set(); };
    const auto reset = [&] { isUnnamed ? unnamed.Reset() : named->Reset(); };
    const auto wait = [&](int ms) { return isUnnamed ? unnamed.Wait(ms) : named->Wait(ms); };

    EXPECT_FALSE(wait(0));
    EXPECT_FALSE(wait(20));  // times out
    set();
    set();  // a second Set on a signalled event changes nothing
    EXPECT_TRUE(wait(0));
    EXPECT_EQ(wait(0), c.manual);  // auto-reset: the one signal was consumed
    reset();
    EXPECT_FALSE(wait(0));
    // A waiter asleep before the Set is woken.
    std::thread setter([&] { set(); });
    EXPECT_TRUE(wait(10000));
    setter.join();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventSemanticsTest,
                         ::testing::Values(EventCase{"unnamed", false}, EventCase{"auto", false},
                                           EventCase{"manual", true}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST_F(NamedTest, EventCreateReportsExistingAndKeepsItsKind) {
    auto first = NamedEvent::Create(u"e", true, true);
    ASSERT_TRUE(first.object);
    EXPECT_FALSE(first.alreadyExisted());
    auto second = NamedEvent::Create(u"e", false, false);
    ASSERT_TRUE(second.object);
    EXPECT_TRUE(second.alreadyExisted());
    EXPECT_TRUE(second.object->manualReset());
    EXPECT_TRUE(second.object->Wait(0));  // the creator's initial state stands
}

TEST_F(NamedTest, OpenOnlyFindsLiveEventsAndTheLastCloseRemovesTheName) {
    EXPECT_FALSE(NamedEvent::Open(u"e"));
    auto created = NamedEvent::Create(u"e", false, false).object;
    auto opened = NamedEvent::Open(u"e");
    ASSERT_TRUE(opened);
    opened->Set();
    EXPECT_TRUE(created->Wait(0));  // one object
    const std::string path = (plat::ObjectName("event", u"e"));
    created.reset();
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);  // still held
    opened.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(NamedEvent::Open(u"e"));
}

TEST_F(NamedTest, ConcurrentCreateOpenAndCloseAgreeOnOneObject) {
    // Each thread has its own descriptors and locks, as another process would.
    const auto hammer = [](std::atomic<int>& created, std::atomic<int>& failed) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    auto e = NamedEvent::Create(u"e", true, false);
                    if (!e.object) ++failed;
                    else if (!e.alreadyExisted()) ++created;
                }
            });
        }
        for (auto& th : threads) th.join();
    };
    std::atomic<int> created{0}, failed{0};
    {
        auto holder = NamedEvent::Create(u"e", true, false).object;
        ASSERT_TRUE(holder);
        hammer(created, failed);
        EXPECT_EQ(created, 0) << "a live event was taken for stale";
    }
    hammer(created, failed);
    EXPECT_EQ(failed, 0);
    EXPECT_GE(created, 1);
    EXPECT_FALSE(NamedEvent::Open(u"e"));  // the last close of each round removed the name
    EXPECT_NE(::access((plat::ObjectName("event", u"e")).c_str(), F_OK), 0);
}

TEST_F(NamedTest, AutoResetEventWakesOneOfTwoWaitingProcesses) {
    auto e = NamedEvent::Create(u"e", false, false).object;
    ASSERT_TRUE(e);
    auto a = StartReady("ra", {"event-wait", "e", "1500", "ra"});
    auto b = StartReady("rb", {"event-wait", "e", "1500", "rb"});
    e->Set();
    const auto ra = a.Wait(10000), rb = b.Wait(10000);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(*ra + *rb, 1) << "exactly one woken, the other timed out";
}

TEST_F(NamedTest, ManualResetEventWakesEveryWaitingProcess) {
    auto e = NamedEvent::Create(u"e", true, false).object;
    ASSERT_TRUE(e);
    std::vector<qtest::HelperProcess> waiters;
    for (const char* r : {"r0", "r1", "r2"}) waiters.push_back(StartReady(r, {"event-wait", "e", "10000", r}));
    e->Set();
    for (auto& w : waiters) EXPECT_EQ(w.Wait(15000), 0);
}

TEST_F(NamedTest, EventOfKilledCreatorReadsAbsentAndIsCreatedAfresh) {
    auto child = StartReady("e!ready", {"event-create-hold", "e"});
    ASSERT_TRUE(NamedEvent::Open(u"e"));  // live while the creator holds it
    child.Kill();
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_FALSE(NamedEvent::Open(u"e"));
    auto again = NamedEvent::Create(u"e", true, false);
    ASSERT_TRUE(again.object);
    EXPECT_FALSE(again.alreadyExisted());
    EXPECT_TRUE(again.object->manualReset());
}

// ---- waiting for any ----

// Each path of the kernel (futex_waitv or the polling fallback), with the usual look before a sleep
// and with the longer look of the hand-shakes.
class WaitAnyTest : public qtest::IsolatedTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        qtest::IsolatedTest::SetUp();
        plat::detail::ForceWaitAnyFallback(std::get<0>(GetParam()));
    }
    void TearDown() override {
        plat::detail::ForceWaitAnyFallback(false);
        qtest::IsolatedTest::TearDown();
    }
    int WaitAny(const plat::WaitTarget* set, int count, int timeoutMs) const {
        return plat::WaitAny(set, count, timeoutMs,
                             std::get<1>(GetParam()) ? plat::kAnswerWaitSpin : std::chrono::nanoseconds{});
    }
};

TEST_P(WaitAnyTest, ReturnsTheSignalledObjectOrTheTimeOut) {
    // As the service loop waits: two named events of other processes and one of this process.
    auto call = NamedEvent::Create(u"call", false, false).object;
    plat::Event notice;
    auto patch = NamedEvent::Create(u"patch", true, false).object;
    ASSERT_TRUE(call && patch);
    const plat::WaitTarget set[] = {call->target(), notice.target(), patch->target()};

    EXPECT_EQ(WaitAny(set, 3, 30), plat::kWaitTimeout);

    auto setter = qtest::HelperProcess::Start("ipc", {"event-set", "patch"});
    EXPECT_EQ(WaitAny(set, 3, 10000), 2);
    EXPECT_EQ(setter.Wait(10000), 0);
    EXPECT_EQ(WaitAny(set, 3, 0), 2);  // manual reset: still signalled
    patch->Reset();

    std::thread t([&] { notice.Set(); });
    EXPECT_EQ(WaitAny(set, 3, 10000), 1);
    t.join();
    EXPECT_EQ(WaitAny(set, 3, 0), plat::kWaitTimeout);  // the auto-reset one was consumed

    // Several signalled: the lowest index wins, the others stay signalled.
    notice.Set();
    call->Set();
    EXPECT_EQ(WaitAny(set, 3, 10), 0);
    EXPECT_EQ(WaitAny(set, 3, 10), 1);
    EXPECT_EQ(WaitAny(set, 3, 0), plat::kWaitTimeout);
}

INSTANTIATE_TEST_SUITE_P(Paths, WaitAnyTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Fallback" : "Waitv") +
                                    (std::get<1>(info.param) ? "LongLook" : "UsualLook");
                         });

// ---- shared block ----

TEST_F(NamedTest, SharedBlockIsSharedAndZeroFilled) {
    constexpr std::size_t kSize = 0x20003C;
    auto created = SharedBlock::CreateOrOpen(u"b", kSize);
    ASSERT_TRUE(created.object);
    EXPECT_EQ(created.how, OpenResult::Created);
    EXPECT_EQ(created.object->size(), kSize);
    EXPECT_EQ(created.object->data()[kSize - 1], 0);
    auto child = qtest::HelperProcess::Start("ipc", {"block-write", "b", "0x20003C", "0x20003B", "171"});
    EXPECT_EQ(child.Wait(10000), 0);
    EXPECT_EQ(created.object->data()[kSize - 1], 171);
    EXPECT_EQ(SharedBlock::CreateOrOpen(u"b", kSize).how, OpenResult::Opened);
}

TEST_F(NamedTest, ShortSegmentIsRefusedBeforeAccess) {
    auto small = SharedBlock::CreateOrOpen(u"b", 16);
    ASSERT_TRUE(small.object);
    auto opened = SharedBlock::Open(u"b", 0x20003C);
    EXPECT_EQ(opened.how, OpenResult::TooSmall);
    EXPECT_FALSE(opened.object);
    EXPECT_EQ(SharedBlock::CreateOrOpen(u"b", 0x20003C).how, OpenResult::TooSmall);
    // Another process is refused the same way instead of dying of SIGBUS.
    auto child = qtest::HelperProcess::Start("ipc", {"block-write", "b", "0x20003C", "0x20003B", "1"});
    EXPECT_EQ(child.Wait(10000), 3);
    EXPECT_EQ(SharedBlock::Open(u"absent", 16).how, OpenResult::NotFound);
}

TEST_F(NamedTest, ObjectsAreCreatedOwnerOnlyWhateverTheUmask) {
    for (mode_t mask : {0000, 0022, 0077}) {
        const mode_t old = ::umask(mask);
        auto e = NamedEvent::Create(u"e", false, false).object;
        auto m = NamedMutex::CreateOrOpen(u"m").object;
        auto b = SharedBlock::CreateOrOpen(u"b", 64).object;
        ::umask(old);
        ASSERT_TRUE(e && m && b);
        for (const auto& [kind, name] : {std::pair{"event", u"e"}, {"mutex", u"m"}, {"block", u"b"}}) {
            struct stat st;
            ASSERT_EQ(::stat((plat::ObjectName(kind, name)).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << kind << " umask " << mask;
        }
    }
}

// Create, open and close once ran under one guard lock per user: a process stopped while holding
// it stalled every other process's objects. Now only a process stopped in the middle of removing one
// object's name holds up anyone, and only the opens of that object, for a bounded time.
TEST_F(NamedTest, AProcessStoppedWhileRemovingANameHoldsUpOnlyThatObjectAndNotForLong) {
    const std::string path = plat::ObjectName("event", u"x");
    ASSERT_TRUE(qtest::WriteFile(path, std::string(16, '\0')));  // as a dead process leaves it
    auto remover = qtest::HelperProcess::Start("ipc", {"lock-byte", path});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (remover.Output().find("held") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(remover.Output().find("held"), std::string::npos) << remover.Output();
    ASSERT_EQ(::kill(remover.pid(), SIGSTOP), 0);

    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(NamedEvent::Create(u"y", true, false).object);  // create and close
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    start = std::chrono::steady_clock::now();
    auto blocked = NamedEvent::Create(u"x", true, false);
    EXPECT_FALSE(blocked.object);
    EXPECT_NE(blocked.error.find("held in removal"), std::string::npos) << blocked.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    ::kill(remover.pid(), SIGCONT);
    remover.Kill();
    ASSERT_TRUE(remover.Wait(10000));
    auto fresh = NamedEvent::Create(u"x", true, false);
    ASSERT_TRUE(fresh.object) << fresh.error;
    EXPECT_FALSE(fresh.alreadyExisted());
}

// A private folder of the user's own, made for the tests that act as two users: the victim's home.
std::string HomeOf(const qtest::ScopedIsolation& iso, uid_t user) {
    const std::string home = iso.root() + "/home";
    if (::mkdir(home.c_str(), 0700) != 0 || ::chown(home.c_str(), user, user) != 0) return std::string();
    ::chmod(iso.root().c_str(), 0755);  // the way in, for the user
    return home;
}

// Names another user may make first in a folder every user can write to: a folder open to all, a
// file, and links to a folder of theirs and to a system file.
void PreCreate(const std::string& path, uid_t other, int form) {
    qtest::RemoveTree(path);
    ::unlink(path.c_str());
    switch (form) {
        case 0: ::mkdir(path.c_str(), 0777), ::chmod(path.c_str(), 0777), ::chown(path.c_str(), other, other); break;
        case 1: qtest::WriteFile(path, ""), ::chmod(path.c_str(), 0666), ::chown(path.c_str(), other, other); break;
        case 2: ::symlink("/tmp", path.c_str()), ::lchown(path.c_str(), other, other); break;
        default: ::symlink("/etc/passwd", path.c_str()), ::lchown(path.c_str(), other, other); break;
    }
}

// The runtime folder fell back to /dev/shm/quor.<uid>, which any other user could make first (a
// folder, a file, a link): every named object of the victim then failed, and the service could not run.
TEST(NamedObjectsOfTwoUsers, NoNameAnotherUserMakesFirstBlocksTheObjectsOfTheUser) {
    const auto user = qtest::SpareUserId(0), other = qtest::SpareUserId(1);
    if (!user || !other) GTEST_SKIP() << "acting as a second user needs root";
    qtest::ScopedIsolation iso;
    const std::string home = HomeOf(iso, *user);
    ASSERT_FALSE(home.empty());
    const std::string id = std::to_string(*user);
    const std::vector<std::string> squatted = {"/dev/shm/quor." + id, "/dev/shm/quor." + id + ".guard",
                                               "/tmp/quor." + id};
    const auto run = [&](const std::vector<std::string>& env) {
        auto helper = qtest::HelperProcess::StartAs(*user, env, "ipc", {"mutex-create", "m"});
        const auto code = helper.Wait(10000);
        return std::pair{code.value_or(-1), helper.Output()};
    };
    // No session runtime folder, or one of another user's: the way in is under the home.
    const std::string theirs = iso.root() + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), *other, *other), 0);
    for (const std::string& runtime : {std::string(), theirs}) {
        const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + home, "QUOR_NAMESPACE=two"};
        for (int form = 0; form < 4; ++form) {
            for (const std::string& name : squatted) PreCreate(name, *other, form);
            auto [code, output] = run(env);
            if (code == 126) GTEST_SKIP() << "the helper cannot run as another user here: " << output;
            EXPECT_EQ(code, 0) << "form " << form << ": " << output;
        }
    }
    for (const std::string& name : squatted) {
        qtest::RemoveTree(name);
        ::unlink(name.c_str());
    }
    // The objects live in a folder of the user's alone, in memory, behind a link in the home.
    char target[256] = {};
    ASSERT_GT(::readlink((home + "/.cache/quor/run").c_str(), target, sizeof target - 1), 0);
    const std::string folder = target;
    EXPECT_EQ(folder.rfind("/dev/shm/quor." + id + ".", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, *user);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An object file that is not the user's own (only root could put one there) is never used.
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=", "HOME=" + home, "QUOR_NAMESPACE=two"};
    const std::string name = plat::ObjectName("mutex", u"m");
    const std::string planted = folder + "/two.mutex." + name.substr(name.rfind('.') + 1);
    ASSERT_TRUE(qtest::WriteFile(planted, std::string(64, '\0')));
    ASSERT_EQ(::chown(planted.c_str(), *other, *other), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);  // open to us, as a trap would be
    auto [code, output] = run(env);
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find(planted + ": made by another user"), std::string::npos) << output;
    ::unlink(planted.c_str());

    // A folder in memory that went away (a restart) is made afresh.
    qtest::RemoveTree(folder);
    std::tie(code, output) = run(env);
    EXPECT_EQ(code, 0) << output;
    char again[256] = {};
    ASSERT_GT(::readlink((home + "/.cache/quor/run").c_str(), again, sizeof again - 1), 0);
    EXPECT_NE(std::string(again), folder);
    qtest::RemoveTree(again);

    // Without a home of the user's own there is no runtime folder, and the error says why.
    std::tie(code, output) = run({"XDG_RUNTIME_DIR=", "HOME=", "QUOR_NAMESPACE=two"});
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find("no runtime folder: XDG_RUNTIME_DIR is not set or not ours, and no home folder: HOME is "
                          "not set and user " + id + " has no home in the user database"),
              std::string::npos)
        << output;
    std::tie(code, output) = run({"XDG_RUNTIME_DIR=", "HOME=" + theirs, "QUOR_NAMESPACE=two"});
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find(theirs + " (HOME) belongs to another user"), std::string::npos) << output;
}

}  // namespace
