#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/named.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

using plat::RegHive;
using plat::RegKey;
using plat::RegResult;

class Registry : public qtest::IsolatedTest {};

TEST_F(Registry, CreatesReadsWritesAndDeletes) {
    EXPECT_FALSE(RegKey::Open(RegHive::LocalMachine, u"SOFTWARE\\Brastel\\Shared"));
    const auto key = RegKey::Create(RegHive::LocalMachine, u"SOFTWARE\\Brastel\\Shared");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->WriteString(u"", u"/opt/shared"), RegResult::Ok);
    EXPECT_EQ(key->WriteU32(u"Count", 0xFFFFFFFEu), RegResult::Ok);

    // Names ignore case and empty path components; parents exist as keys of their own.
    const auto again = RegKey::Open(RegHive::LocalMachine, u"software\\\\BRASTEL\\shared\\");
    ASSERT_TRUE(again);
    std::u16string text;
    uint32_t number = 0;
    EXPECT_EQ(again->ReadString(u"", text), RegResult::Ok);
    EXPECT_EQ(text, u"/opt/shared");
    EXPECT_EQ(again->ReadU32(u"COUNT", number), RegResult::Ok);
    EXPECT_EQ(number, 0xFFFFFFFEu);
    EXPECT_EQ(again->ReadString(u"Count", text), RegResult::WrongType);
    EXPECT_EQ(again->ReadString(u"Other", text), RegResult::NotFound);
    EXPECT_TRUE(RegKey::Open(RegHive::LocalMachine, u"SOFTWARE"));
    EXPECT_FALSE(RegKey::Open(RegHive::CurrentUser, u"SOFTWARE"));  // hives are apart

    // Overwriting keeps one value; the type may change.
    EXPECT_EQ(key->WriteString(u"count", u"ten"), RegResult::Ok);
    EXPECT_EQ(key->ReadString(u"Count", text), RegResult::Ok);
    EXPECT_EQ(text, u"ten");

    EXPECT_EQ(key->DeleteValue(u"COUNT"), RegResult::Ok);
    EXPECT_EQ(key->DeleteValue(u"Count"), RegResult::NotFound);
    EXPECT_EQ(plat::RegDeleteKey(RegHive::LocalMachine, u"SOFTWARE\\Brastel"), RegResult::HasSubkeys);
    EXPECT_EQ(plat::RegDeleteKey(RegHive::LocalMachine, u"SOFTWARE\\Brastel\\Shared"), RegResult::Ok);
    EXPECT_EQ(plat::RegDeleteKey(RegHive::LocalMachine, u"SOFTWARE\\Brastel\\Shared"), RegResult::NotFound);
    EXPECT_EQ(plat::RegDeleteKey(RegHive::LocalMachine, u""), RegResult::Invalid);
    // A key deleted under an open handle refuses its reads and writes.
    EXPECT_EQ(key->ReadString(u"", text), RegResult::NotFound);
    EXPECT_EQ(key->WriteString(u"", u"x"), RegResult::NotFound);
    EXPECT_FALSE(RegKey::Open(RegHive::LocalMachine, u"SOFTWARE\\Brastel\\Shared"));

    struct stat st {};
    ASSERT_EQ(::stat((root() + "/Registry/LocalMachine.hive").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Registry, RefusesOverlongNames) {
    EXPECT_FALSE(RegKey::Create(RegHive::CurrentUser, u"a\\" + std::u16string(256, u'k')));
    const auto key = RegKey::Create(RegHive::CurrentUser, u"a\\" + std::u16string(255, u'k'));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->WriteU32(std::u16string(16384, u'v'), 1), RegResult::Invalid);
}

TEST_F(Registry, ADamagedHiveIsNeitherReadNorOverwritten) {
    ASSERT_TRUE(RegKey::Create(RegHive::CurrentUser, u"Software\\X"));
    const std::string hive = root() + "/Registry/CurrentUser.hive";
    std::string bytes = qtest::ReadFile(hive);
    bytes.pop_back();
    ASSERT_TRUE(qtest::WriteFile(hive, bytes));
    EXPECT_FALSE(RegKey::Open(RegHive::CurrentUser, u"Software\\X"));
    EXPECT_FALSE(RegKey::Create(RegHive::CurrentUser, u"Software\\Y"));
    EXPECT_EQ(plat::RegDeleteKey(RegHive::CurrentUser, u"Software\\X"), RegResult::Failed);
    EXPECT_EQ(qtest::ReadFile(hive), bytes);
}

TEST_F(Registry, ConcurrentWritersOfTwoProcessesKeepEveryValue) {
    // Two helper processes and a thread of this one write distinct values into one key at once.
    constexpr int kPerWriter = 40;
    const auto name = [](char prefix, int i) { return plat::Widen(prefix + std::to_string(i)); };
    auto a = qtest::HelperProcess::Start("platform_helper", {"reg-write", "Software\\Shared", "a", "40"});
    auto b = qtest::HelperProcess::Start("platform_helper", {"reg-write", "Software\\Shared", "b", "40"});
    ASSERT_TRUE(a.started() && b.started());
    std::thread local([&] {
        const auto key = RegKey::Create(RegHive::CurrentUser, u"Software\\Shared");
        for (int i = 0; key && i < kPerWriter; ++i) key->WriteU32(name('c', i), static_cast<uint32_t>(i));
    });
    local.join();
    EXPECT_EQ(a.Wait(60000), 0) << a.Output();
    EXPECT_EQ(b.Wait(60000), 0) << b.Output();

    const auto key = RegKey::Open(RegHive::CurrentUser, u"Software\\Shared");
    ASSERT_TRUE(key);
    for (char prefix : {'a', 'b', 'c'}) {
        for (int i = 0; i < kPerWriter; ++i) {
            uint32_t v = 0;
            ASSERT_EQ(key->ReadU32(name(prefix, i), v), RegResult::Ok) << prefix << i;
            EXPECT_EQ(v, static_cast<uint32_t>(i));
        }
    }
}

// While a RegReadOnce stands the hive file is read once: another process's write shows after the
// scope, this process's own writes at once, and a write made in the scope keeps the other's.
TEST_F(Registry, ReadsWithinAReadOnceScopeComeFromOneReadOfTheHive) {
    const auto key = RegKey::Create(RegHive::CurrentUser, u"Software\\Shared");
    ASSERT_TRUE(key);
    uint32_t v = 0;
    const auto writeElsewhere = [](const char* prefix) {
        auto other = qtest::HelperProcess::Start("platform_helper", {"reg-write", "Software\\Shared", prefix, "1"});
        EXPECT_EQ(other.Wait(60000), 0) << other.Output();
    };
    {
        const plat::RegReadOnce once;
        EXPECT_EQ(key->ReadU32(u"a0", v), RegResult::NotFound);
        writeElsewhere("a");
        EXPECT_EQ(key->ReadU32(u"a0", v), RegResult::NotFound);  // the hive as the first read found it
        EXPECT_EQ(key->WriteU32(u"own", 7), RegResult::Ok);
        EXPECT_EQ(key->ReadU32(u"own", v), RegResult::Ok);
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(key->ReadU32(u"a0", v), RegResult::Ok) << "the write lost the other process's value";
        writeElsewhere("b");
    }
    EXPECT_EQ(key->ReadU32(u"b0", v), RegResult::Ok) << "a read after the scope still came from its copy";
    EXPECT_EQ(key->ReadU32(u"own", v), RegResult::Ok);
}

// A writer killed between creating its temporary and renaming it used to leave the file for good.
TEST_F(Registry, TheNextWriterRemovesTemporariesOfADeadWriter) {
    ASSERT_TRUE(RegKey::Create(RegHive::CurrentUser, u"Software\\X"));
    const std::string stale = root() + "/Registry/CurrentUser.hive.Ab12Cd";
    const std::string other = root() + "/Registry/LocalMachine.hive.Ab12Cd";
    const std::string unrelated = root() + "/Registry/CurrentUser.hive.keep";
    for (const auto& path : {stale, other, unrelated}) ASSERT_TRUE(qtest::WriteFile(path, "half a hive"));
    EXPECT_EQ(RegKey::Create(RegHive::CurrentUser, u"Software\\X")->WriteU32(u"n", 1), RegResult::Ok);
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(other.c_str(), F_OK), 0) << "the other hive's writer lock was not held";
    EXPECT_EQ(::access(unrelated.c_str(), F_OK), 0);
}

// Writers that keep the lock busy are served in turn. The lock used to be polled, so one writer
// that released and took it again at once could win round after round while another starved.
TEST_F(Registry, BusyWritersOfSeveralProcessesAreServedInTurn) {
    constexpr int kWrites = 40;
    auto go = plat::NamedEvent::Create(u"go", true, false).object;
    ASSERT_TRUE(go);
    std::vector<qtest::HelperProcess> writers;
    for (const char* prefix : {"a", "b", "c"}) {
        auto ready = plat::NamedEvent::Create(plat::Widen(std::string(prefix) + "!ready"), true, false).object;
        writers.push_back(qtest::HelperProcess::Start(
            "platform_helper", {"reg-write", "Software\\Turns", prefix, std::to_string(kWrites), "go"}));
        ASSERT_TRUE(ready && ready->Wait(10000)) << writers.back().Output();
    }
    go->Set();  // all start together
    for (auto& w : writers) EXPECT_EQ(w.Wait(60000), 0) << w.Output();

    // Values are appended in the order their writes took the lock.
    plat::RegHiveImage image;
    const std::string bytes = qtest::ReadFile(root() + "/Registry/CurrentUser.hive");
    ASSERT_TRUE(plat::DecodeRegHive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image));
    std::string order;
    for (const auto& key : image.keys)
        if (key.path == "Software\\Turns")
            for (const auto& value : key.values) order += value.name[0];
    ASSERT_EQ(order.size(), 3u * kWrites);
    // While all three are writing, nobody takes the lock more than a few times in a row (a writer
    // that was slow to draw its next ticket, on a busy machine, lets the others go twice).
    const std::size_t allIn = std::max({order.find('a'), order.find('b'), order.find('c')});
    const std::size_t firstDone = std::min({order.rfind('a'), order.rfind('b'), order.rfind('c')});
    ASSERT_LT(allIn, firstDone) << order;
    std::size_t run = 1, longest = 1;
    for (std::size_t i = allIn + 1; i <= firstDone; ++i) {
        run = order[i] == order[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 3u) << order;
}

TEST(RegHiveFormat, DecodesOnlyWholeWellFormedHives) {
    plat::RegHiveImage image;
    image.keys.push_back({"", {}});
    image.keys.push_back({"Software", {{"", plat::RegType::String, "v"}, {"N", plat::RegType::U32, std::string("\x01\0\0\0", 4)}}});
    std::vector<uint8_t> bytes = plat::EncodeRegHive(image);
    plat::RegHiveImage back;
    ASSERT_TRUE(plat::DecodeRegHive(bytes.data(), bytes.size(), back));
    ASSERT_EQ(back.keys.size(), 2u);
    EXPECT_EQ(back.keys[1].values[1].data, std::string("\x01\0\0\0", 4));
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(plat::DecodeRegHive(bytes.data(), cut, back)) << cut;
    }
    bytes.push_back(0);
    EXPECT_FALSE(plat::DecodeRegHive(bytes.data(), bytes.size(), back));  // trailing byte

    image.keys.push_back({"SOFTWARE", {}});  // the same key twice
    bytes = plat::EncodeRegHive(image);
    EXPECT_FALSE(plat::DecodeRegHive(bytes.data(), bytes.size(), back));

    image.keys.pop_back();
    image.keys[1].values[1].data = std::string("\x01\0\0", 3);  // a u32 of three bytes
    bytes = plat::EncodeRegHive(image);
    EXPECT_FALSE(plat::DecodeRegHive(bytes.data(), bytes.size(), back));
}

}  // namespace
