/*
 * Checks how server lists are read, taken or refused, and stored, by writing lists with the real
 * output stream and running them through the loader. A ListSpec goes through WriteList into a
 * sealed stream, which reaches the loader as a file, an open stream or a pushed packet. Layer 1 of
 * the configuration is then flattened into Entry values and compared. The fixture first puts one
 * login server into that layer, because a list from version 200 on is taken only when it holds
 * that server. Tests that load several lists put it back before a load that must succeed.
 */
#include "service/net/server_list_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_testing.h"
#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace {

// A manager of its own per test, so layer 1 starts empty.
class TestManager : public CZTServerInfoManager {};

// The id goes to the stream only for logins and stats; WriteList leaves it out for sessions and
// channels, which read back with id 0.
struct Address {
    std::u16string host;
    uint16_t port;
    uint32_t id = 0;
};

// A server list as the login server writes it; `cut` drops everything from that field on.
struct ListSpec {
    uint32_t version = 204;
    std::vector<Address> logins{}, stats{}, sessions{}, channels{};
    // One entry each by default, so the reader has to step over a real entry and not just a zero
    // count.
    uint16_t ignored201 = 1, ignored204 = 1;
};

// Has to mirror ReadBody field for field, in order, width and version threshold, since the
// stream's signature covers the typed values. Below 200 only the version is written, whatever else
// the spec holds.
void WriteList(COSmartStream& out, const ListSpec& spec) {
    out.WriteDWord(spec.version);
    if (spec.version < 200) return;
    out.WriteWord(uint16_t(spec.logins.size()));
    for (const Address& a : spec.logins) {
        out.WriteDWord(a.id);
        out.WriteString(a.host);
        out.WriteWord(a.port);
        // The word the reader drops after each login. If it were left unread after the last login,
        // it would be taken for the stat count, 48879, which the rest of the stream could not
        // hold.
        out.WriteWord(0xBEEF);
    }
    out.WriteWord(uint16_t(spec.stats.size()));
    for (const Address& a : spec.stats) {
        out.WriteDWord(a.id);
        out.WriteString(a.host);
        out.WriteWord(a.port);
    }
    // 128 pairs of u32, read as 2 * kReservedPairs values.
    for (int i = 0; i < 256; ++i) out.WriteDWord(uint32_t(i));
    if (spec.version >= 201) {
        out.WriteWord(spec.ignored201);
        for (int i = 0; i < spec.ignored201; ++i) {
            out.WriteDWord(9);
            out.WriteString(u"ignored");
            out.WriteWord(9);
            out.WriteWord(9);
        }
        for (int i = 0; i < 128; ++i) out.WriteDWord(7);
    }
    // Sessions and channels share this shape: a count, then host and port.
    const auto addresses = [&](const std::vector<Address>& list) {
        out.WriteWord(uint16_t(list.size()));
        for (const Address& a : list) {
            out.WriteString(a.host);
            out.WriteWord(a.port);
        }
    };
    if (spec.version >= 202) addresses(spec.sessions);
    if (spec.version >= 203) addresses(spec.channels);
    if (spec.version >= 204) {
        out.WriteWord(spec.ignored204);
        for (int i = 0; i < spec.ignored204; ++i) {
            out.WriteDWord(9);
            out.WriteString(u"ignored");
            out.WriteWord(9);
        }
    }
}

// The bytes are copied out because the stream that holds them ends with this function. EXPECT is
// used since ASSERT cannot stand in a function that returns a value.
std::vector<uint8_t> Sealed(const ListSpec& spec) {
    COSmartStream out;
    WriteList(out, spec);
    EXPECT_TRUE(out.Seal(true, true, true, 0));
    return std::vector<uint8_t>(out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
}

// A plain copy of one server, so that whole lists compare with one EXPECT_EQ over all four fields.
struct Entry {
    uint32_t kind;
    std::u16string host;
    uint16_t port;
    uint32_t id;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print an entry readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.kind << " " << plat::Narrow(e.host) << ":" << e.port << " id " << e.id << "}";
}

std::vector<Entry> ToEntries(const ServerInfoList& list) {
    std::vector<Entry> out;
    for (const ServerInfo& s : list)
        out.push_back({s.GetKind(), std::u16string(s.GetAddress().GetHost().view()), s.GetAddress().GetPort(), s.GetId()});
    return out;
}

class ServerListTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        data = WidePath("data");
        ASSERT_TRUE(plat::MakeFolders(Path("data")));
        // The current first login server comes from layer 1.
        config.SetLayerEntries(CZTServerInfoManager::kSystem, {ServerInfo(kServerKindLogin, u"10.0.0.1", 7000)});
    }
    std::vector<Entry> Layer1() {
        ServerInfoList entries;
        config.GetLayerEntries(CZTServerInfoManager::kSystem, entries);
        return ToEntries(entries);
    }
    // Writes the file without the loader's acceptance check, so a test can store a list that the
    // loader must refuse. A failed ASSERT here ends only this helper, not the test that called it.
    void PutFile(uint32_t loginKind, const ListSpec& spec) {
        COSmartStream out;
        WriteList(out, spec);
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        ASSERT_TRUE(WriteSealedFile(plat::Narrow(ServerListPath(data, loginKind)), out));
    }

    std::u16string data;
    TestManager config;
};

// Has the host and port of the server SetUp puts into layer 1, and so makes a list acceptable. The
// id 11 plays no part in that, as only host and port are compared.
const Address kCurrent{u"10.0.0.1", 7000, 11};
const Address kOtherLogin{u"10.0.0.2", 7001, 12};

// Only kind 1 has a file of its own; 3 and 0 stand for all other kinds.
TEST_F(ServerListTest, FileOfTheLoginKind) {
    EXPECT_EQ(plat::Narrow(ServerListPath(data, 1)), Path("data/chnserver.cfg"));
    EXPECT_EQ(plat::Narrow(ServerListPath(data, 3)), Path("data/newserver.cfg"));
    EXPECT_EQ(plat::Narrow(ServerListPath(data, 0)), Path("data/newserver.cfg"));
}

// The same addresses are written under each version, and WriteList leaves out the blocks a version
// does not have. The expected lists therefore grow only at 202 (sessions) and 203 (channels),
// while 201 and 204 add ignored entries alone.
TEST_F(ServerListTest, EachVersionReadsItsBlocks) {
    const ListSpec base{.logins = {kCurrent, kOtherLogin},
                        .stats = {{u"10.0.1.1", 8000, 21}},
                        .sessions = {{u"10.0.2.1", 9000}},
                        .channels = {{u"10.0.3.1", 9500}}};
    // The layer gives its entries by kind, ascending.
    const std::vector<Entry> loginAndStat = {{1, u"10.0.0.1", 7000, 11}, {1, u"10.0.0.2", 7001, 12},
                                             {3, u"10.0.1.1", 8000, 21}};
    std::vector<Entry> withSession = loginAndStat;
    // Index 2 is right after the two logins: kind 2 sorts before the stat server's kind 3,
    // although the stream carries stats first.
    withSession.insert(withSession.begin() + 2, {2, u"10.0.2.1", 9000, 0});
    std::vector<Entry> withChannel = withSession;
    withChannel.push_back({6, u"10.0.3.1", 9500, 0});
    const struct {
        uint32_t version;
        std::vector<Entry> expected;
    } cases[] = {
        {199, {}}, {200, loginAndStat}, {201, loginAndStat}, {202, withSession}, {203, withChannel}, {204, withChannel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ListSpec spec = base;
        spec.version = c.version;
        PutFile(3, spec);
        // Each round replaces layer 1, and version 199 empties it, so the current login server is
        // put back before the next list is checked against it.
        config.SetLayerEntries(CZTServerInfoManager::kSystem, {ServerInfo(kServerKindLogin, u"10.0.0.1", 7000)});
        EXPECT_EQ(LoadServerList(data, 3, config), 1u);
        EXPECT_EQ(Layer1(), c.expected);  // below 200 the layer is emptied
    }
}

// The channel's host has 40 units and the reader's buffer holds 32 with the terminator, so 31
// remain. A cut host does not count as a short read: the list is still taken.
TEST_F(ServerListTest, HostsAreCutTo31Units) {
    const std::u16string longHost(40, u'h');
    PutFile(1, {.version = 203, .logins = {kCurrent}, .channels = {{longHost, 1}}});
    ASSERT_EQ(LoadServerList(data, 1, config), 1u);
    EXPECT_EQ(Layer1().back().host, longHost.substr(0, 31));
}

// These lists are all well formed, so only the search for the current login server can refuse
// them.
TEST_F(ServerListTest, RefusedListsLeaveTheConfigurationAsItWas) {
    const std::vector<Entry> before = Layer1();
    // Another host, or the same host on another port, is not the current login server; nor is a
    // stat server of the current address.
    PutFile(3, {.logins = {kOtherLogin}});
    EXPECT_EQ(LoadServerList(data, 3, config), 0u);
    PutFile(3, {.logins = {{u"10.0.0.1", 7001}}});
    EXPECT_EQ(LoadServerList(data, 3, config), 0u);
    // The right address is present, but under the stat kind, which HoldsServer passes over.
    PutFile(3, {.logins = {kOtherLogin}, .stats = {kCurrent}});
    EXPECT_EQ(LoadServerList(data, 3, config), 0u);
    EXPECT_EQ(Layer1(), before);
    EXPECT_EQ(LoadServerList(data, 1, config), 0u);  // no file of that kind
    EXPECT_EQ(Layer1(), before);
}

TEST_F(ServerListTest, DamagedStreamsAreNeverHalfLoaded) {
    const std::vector<Entry> before = Layer1();
    // The stream must seal and open without error, so that the refusal comes from reading its
    // content and not from its container.
    const auto refused = [&](const char* what, auto write) {
        SCOPED_TRACE(what);
        COSmartStream out;
        write(out);
        ASSERT_TRUE(out.Seal(true, false, false, 0));
        CISmartStream in;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
        EXPECT_EQ(ApplyServerList(in, config), 0u);
        EXPECT_EQ(Layer1(), before);
    };
    // The version, a login count and one login entry (the current server), then nothing.
    const auto oneLogin = [](uint32_t version, uint16_t count) {
        // Captures by value, because version and count are gone by the time the returned function
        // runs.
        return [=](COSmartStream& out) {
            out.WriteDWord(version);
            out.WriteWord(count);
            out.WriteDWord(1);
            out.WriteString(u"10.0.0.1");
            out.WriteWord(7000);
            out.WriteWord(0);
        };
    };
    // The current server is in the list, so only the missing rest refuses it. The stat count reads
    // as 0 and marks the reader short; the later blocks read as zeros, and ReadBody fails at its
    // end.
    refused("cut short after the logins", oneLogin(204, 1));
    // 60000 entries of at least 10 bytes need 600000 bytes, far more than remain, so Count gives 0
    // and marks the list short before any entry is read.
    refused("a count the stream cannot hold", oneLogin(200, 60000));
    refused("a field of another type", [](COSmartStream& out) {
        WriteList(out, {.version = 200, .logins = {kCurrent}});
        out.WriteByte(1);  // more than the reader reads: the signatures differ
    });
    refused("more servers of a kind than the limit", [](COSmartStream& out) {
        ListSpec spec{.version = 202, .logins = {kCurrent}};
        // 1025 sessions, one over the limit. The entries are really there, so the count passes the
        // length check and ReadEntries refuses it; the limit applies to each kind by itself.
        spec.sessions.assign(kMostServersPerKind + 1, {u"s", 1});
        WriteList(out, spec);
    });

    // A file whose "ssi3" checksum fails reads as absent.
    PutFile(3, {.logins = {kCurrent, kOtherLogin}});
    std::vector<uint8_t> file;
    const std::string path = plat::Narrow(ServerListPath(data, 3));
    ASSERT_EQ(plat::ReadWholeFile(path, file, 1 << 20), plat::FileResult::Ok);
    // One flipped bit in the last byte is enough. The list holds the current server and would be
    // taken if undamaged.
    file.back() ^= 1;
    ASSERT_TRUE(plat::WriteFileAtomic(path, file));
    EXPECT_EQ(LoadServerList(data, 3, config), 0u);
    EXPECT_EQ(Layer1(), before);
}

// Follows one packet through being taken, stored and read back, then sends two that must leave
// both layer and file alone.
TEST_F(ServerListTest, APushedListIsStoredOnlyWhenTaken) {
    CServerConfigPacket packet;
    packet.serverList = Sealed({.version = 202, .logins = {kCurrent, kOtherLogin}, .sessions = {{u"10.0.2.1", 9000}}});
    packet.sealedLength = uint32_t(packet.serverList.size());
    ASSERT_EQ(OnServerConfigPacket(packet, data, 1, config), 1u);
    const std::vector<Entry> taken = Layer1();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_FALSE(plat::FileExists(plat::Narrow(ServerListPath(data, 3))));  // only the login kind's file

    // The stored file is the list again (sealed anew): a later login reads it back.
    config.SetLayerEntries(CZTServerInfoManager::kSystem, {ServerInfo(kServerKindLogin, u"10.0.0.1", 7000)});
    // Layer 1 was just set back to a single server, so equality with the taken list can only come
    // from the stored file.
    ASSERT_EQ(LoadServerList(data, 1, config), 1u);
    EXPECT_EQ(Layer1(), taken);

    // A list without the current login server neither changes the configuration nor replaces the
    // good file.
    std::vector<uint8_t> fileBefore;
    ASSERT_EQ(plat::ReadWholeFile(plat::Narrow(ServerListPath(data, 1)), fileBefore, 1 << 20), plat::FileResult::Ok);
    // Well sealed but without the current server: it is refused before anything is resealed or
    // written.
    packet.serverList = Sealed({.version = 202, .logins = {kOtherLogin}});
    EXPECT_EQ(OnServerConfigPacket(packet, data, 1, config), 0u);
    EXPECT_EQ(Layer1(), taken);
    std::vector<uint8_t> fileAfter;
    ASSERT_EQ(plat::ReadWholeFile(plat::Narrow(ServerListPath(data, 1)), fileAfter, 1 << 20), plat::FileResult::Ok);
    EXPECT_EQ(fileAfter, fileBefore);

    // Bytes that are no sealed stream change nothing either.
    packet.serverList = {1, 2, 3, 4};
    EXPECT_EQ(OnServerConfigPacket(packet, data, 1, config), 0u);
    EXPECT_EQ(Layer1(), taken);
}

}  // namespace
