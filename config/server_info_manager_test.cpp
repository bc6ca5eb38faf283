/*
 * Exercises the layered server table through its public surface: tests write configuration files
 * or set layers by hand, then query a manager and compare the merged answer with expected entries.
 * A query refreshes by itself, so a test needs no reload call after editing a file that is already
 * being watched. Server objects are reduced to plain comparable values, and whole merged lists are
 * reconstructed from single lookups. The locale manager is shared by the process, so tests that
 * hand it a note base address set it again before they end.
 */
#include "config/server_info_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "config/config_testing.h"

namespace {

namespace fs = std::filesystem;

// A manager of its own per test; the process's instance keeps whatever earlier tests merged.
class TestManager : public CZTServerInfoManager {};

// Returns an owning copy because callers pass temporaries straight from a query, and a view into
// one would dangle after the statement.
std::u16string Host(const ServerInfo& s) { return std::u16string(s.GetAddress().GetHost().view()); }

// The comparable part of a server. The id comes last with a default, so an expectation that omits
// it still demands id 0. The URL is left out and has to be checked separately.
struct Entry {
    uint32_t kind;
    std::u16string host;
    uint16_t port;
    uint32_t id = 0;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the same
// namespace as Entry for failures to print readable values.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.kind << " " << plat::Narrow(e.host) << ":" << e.port << " id " << e.id << "}";
}

Entry ToEntry(const ServerInfo& s) { return {s.GetKind(), Host(s), s.GetAddress().GetPort(), s.GetId()}; }

std::vector<Entry> ToEntries(const ServerInfoList& list) {
    std::vector<Entry> out;
    for (const ServerInfo& s : list) out.push_back(ToEntry(s));
    return out;
}

// The merged list of a kind, read back through the value lookup: values 0..127 walk the list
// modulo its size, so the list is the shortest period of what they give.
std::vector<Entry> Merged(CZTServerInfoManager& m, uint32_t kind) {
    std::vector<Entry> seen;
    for (uint64_t v = 0; v < 128; ++v) seen.push_back(ToEntry(m.GetServerByValue(kind, v)));
    // The kind takes part in the comparison, so a list of blank entries of a nonzero kind is not
    // mistaken for a missing list.
    if (seen[0] == ToEntry(GetEmptyServerInfo())) return {};
    // Tries the shortest period first. With entries a, b, c the answers run a b c a b c: period 1
    // fails at b, period 2 fails when c meets a, and period 3 holds. A list holding the same entry
    // twice would therefore read back as one entry.
    for (std::size_t period = 1; period <= seen.size(); ++period) {
        bool repeats = true;
        for (std::size_t i = period; i < seen.size() && repeats; ++i) repeats = seen[i] == seen[i % period];
        if (repeats) return std::vector<Entry>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(period));
    }
    return seen;
}

// Takes the expectation from the region table itself, so the tests don't repeat the built-in
// addresses. The locale and region must be a pair that FindRegionInfo finds.
std::vector<Entry> BuiltIn(uint32_t locale, int32_t region, uint32_t kind) {
    std::vector<Entry> out;
    for (const ServerInfo& s : CZTLocaleManager::GetInstance()->FindRegionInfo(locale, region)->servers) {
        if (s.GetKind() == kind) out.push_back(ToEntry(s));
    }
    return out;
}

// The port is passed as text so that tests can write values that don't fit 16 bits.
std::string Ini(const std::string& host, const std::string& port) {
    return "[Settings]\r\nServerIp=" + host + "\r\nServerPort=" + port + "\r\n";
}

class ServerInfoTest : public qtest::ConfigTest {};

TEST_F(ServerInfoTest, LayersOverrideKindByKindAndFollowTheirFiles) {
    TestManager m;
    for (uint32_t kind : {16u, 1u, 2u, 3u}) EXPECT_EQ(Merged(m, kind), BuiltIn(1, 0, kind)) << kind;
    EXPECT_EQ(Merged(m, 6), std::vector<Entry>{});
    // Kind 6 has no list in this region, so a lookup by key has no size to divide by and must
    // yield the empty entry.
    EXPECT_EQ(ToEntry(m.GetServerForKey(6, 1)), ToEntry(GetEmptyServerInfo()));

    Put("app/quorlink.ini", Ini("127.0.0.1", "4000"));
    Put("app/Quorhost.ini", Ini("127.0.0.2", "70000"));  // the port keeps its low 16 bits
    // The file layers fixed their paths when the manager was made. No file existed then, so they
    // watch the last place tried, beside the parent's program. Only new layers look again and find
    // the files just written beside the own program.
    m.Rebuild();
    EXPECT_EQ(Merged(m, 16), (std::vector<Entry>{{16, u"127.0.0.1", 4000}}));
    // 70000 - 65536 = 4464.
    EXPECT_EQ(Merged(m, 1), (std::vector<Entry>{{1, u"127.0.0.2", 4464}}));
    EXPECT_EQ(Merged(m, 2), BuiltIn(1, 0, 2));
    EXPECT_EQ(Merged(m, 3), BuiltIn(1, 0, 3));

    // An edit of the same size is seen by its write time.
    Put("app/quorlink.ini", Ini("127.0.0.1", "4001"));
    // The text keeps its length, so only the time can reveal the edit. Moving it an hour ahead
    // makes it differ even if both writes fall into one tick of the file clock.
    fs::last_write_time(Path("app/quorlink.ini"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(ToEntry(m.GetAuthServer()), (Entry{16, u"127.0.0.1", 4001}));
    Put("app/quorlink.ini", Ini("127.0.0.1", "65536"));  // port 0: no entry
    // The low 16 bits of 65536 are 0, so this layer now holds nothing for kind 16 and the merge
    // lets the built-in list through again.
    EXPECT_EQ(Merged(m, 16), BuiltIn(1, 0, 16));

    Put("app/quorlink.ini", Ini("127.0.0.3", "4002"));
    EXPECT_EQ(ToEntry(m.GetAuthServer()), (Entry{16, u"127.0.0.3", 4002}));
    // Removal has to count as a change too, although FileStamp::Read leaves a stamp untouched when
    // the file is missing.
    ASSERT_TRUE(fs::remove(Path("app/quorlink.ini")));
    EXPECT_EQ(Merged(m, 16), BuiltIn(1, 0, 16)) << "the built-in auth list is back";
    EXPECT_EQ(Merged(m, 1), (std::vector<Entry>{{1, u"127.0.0.2", 4464}})) << "other layers keep theirs";

    // Custom entries win, and a Rebuild drops them.
    m.SetLayerEntries(CZTServerInfoManager::kCustom, {ServerInfo(16, u"127.0.0.9", 5000)});
    EXPECT_EQ(ToEntry(m.GetAuthServer()), (Entry{16, u"127.0.0.9", 5000}));
    m.Rebuild();
    EXPECT_EQ(ToEntry(m.GetCustomEntry(16)), ToEntry(GetEmptyServerInfo()));
    EXPECT_EQ(Merged(m, 16), BuiltIn(1, 0, 16));
}

TEST_F(ServerInfoTest, AKindNoLowerLayerHoldsKeepsItsLastMergedList) {
    SetPair(0x102, 0);  // no built-in auth server
    // Written before the manager exists, so its file layer finds this path at once and no Rebuild
    // is needed.
    Put("app/quorlink.ini", Ini("127.0.0.4", "4100"));
    TestManager m;
    EXPECT_EQ(Merged(m, 16), (std::vector<Entry>{{16, u"127.0.0.4", 4100}}));
    ASSERT_TRUE(fs::remove(Path("app/quorlink.ini")));
    // This query reloads the layer as empty, but the merge only replaces kinds that some layer
    // holds. With no built-in list to take over, the old one stays.
    EXPECT_EQ(Merged(m, 16), (std::vector<Entry>{{16, u"127.0.0.4", 4100}}));
    ServerInfoList layer;
    m.GetLayerEntries(CZTServerInfoManager::kDLLConfig, layer);
    EXPECT_TRUE(layer.empty()) << "the file layer itself is empty";
}

TEST_F(ServerInfoTest, MalformedFilesAreIgnoredAndLoseNoOtherLayer) {
    Put("app/Quorhost.ini", Ini("127.0.0.2", "4200"));
    Put("app/quorlink.cfg", "<ServerConfig><ChannelServer><Server PublicIP=\"127.0.0.5\" ClientPort=\"4300\"/>"
                            "</ChannelServer></ServerConfig>");
    TestManager m;
    EXPECT_EQ(Merged(m, 6), (std::vector<Entry>{{6, u"127.0.0.5", 4300}}));
    // One text that is no XML, one well-formed document with another root element, and one whose
    // elements are never closed.
    for (const char* bad : {"not xml at all", "<Other><ChannelServer><Server PublicIP=\"127.0.0.6\" "
                                              "ClientPort=\"1\"/></ChannelServer></Other>",
                            "<ServerConfig><ChannelServer>"}) {
        SCOPED_TRACE(bad);
        Put("app/quorlink.cfg", bad);
        // This query triggers the reload, so it has to come before the layer is read below. Kind 6
        // is not checked here: no other layer holds it, so its merged list outlives the layer's.
        EXPECT_EQ(Merged(m, 1), (std::vector<Entry>{{1, u"127.0.0.2", 4200}}));
        ServerInfoList layer;
        m.GetLayerEntries(CZTServerInfoManager::kXMLConfig, layer);
        EXPECT_TRUE(layer.empty());
        EXPECT_EQ(Merged(m, 16), BuiltIn(1, 0, 16));
    }
    Put("app/Quorhost.ini", "ServerIp=127.0.0.2\nServerPort=4200\n");  // outside [Settings]
    EXPECT_EQ(Merged(m, 1), BuiltIn(1, 0, 1));
}

TEST_F(ServerInfoTest, XmlAttributes) {
    Put("app/quorlink.cfg",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ServerConfig IgnoreForceRedirect=\" TRUE \">\n"
        " <ChannelServer>\n"
        "  <Server ID=\"0x10\" PublicIP=\"127.0.0.1\" ClientPort=\"0x50\"/>\n"
        "  <Server ID=\"010\" PublicIP=\"127.0.0.2\" ClientPort=\"65535\"/>\n"
        "  <Other ID=\"5\" PublicIP=\"127.0.0.99\"/>\n"
        "  <Server ID=\"12a\" PublicIP=\"127.0.0.3\" ClientPort=\"-1\"/>\n"
        "  <Server ID=\"-1\" PublicIP=\"127.0.0.4\" ClientPort=\"65536\"/>\n"
        "  <Server ID=\"2147483648\" PublicIP=\"127.0.0.5-with-a-name-far-longer-than-31\" ClientPort=\"08\"/>\n"
        "  <Server/>\n"
        " </ChannelServer>\n"
        " <ChannelServer><Server PublicIP=\"127.0.0.98\" ClientPort=\"1\"/></ChannelServer>\n"
        " <AuthServer><Server PublicIP=\"127.0.0.7\" ClientPort=\"7\" URL=\"http://127.0.0.7/\"/></AuthServer>\n"
        " <NoteServer>\n"
        "  <Server URL=\"http://127.0.0.8:8/ajax/default.aspx\"/>\n"
        "  <Server URL=\"plainword\" PublicIP=\"127.0.0.9\" ClientPort=\"9\"/>\n"
        " </NoteServer>\n"
        "</ServerConfig>\n");
    // Set before the manager loads the file, because a note URL is stored for whichever region is
    // current at that moment.
    SetPair(0x100, 506);  // a region without a built-in note base
    TestManager m;
    // Besides checking the flag, this first query loads the file; reading a layer is not one of
    // the queries that refresh.
    EXPECT_TRUE(m.IgnoreForceRedirect());
    ServerInfoList layer;
    m.GetLayerEntries(CZTServerInfoManager::kXMLConfig, layer);
    // The entries come in document order within a kind. The element named Other and the second
    // ChannelServer list add nothing, while an empty Server element still makes a blank entry. The
    // note server with a real URL became the base address, and the one whose URL is a plain word
    // stayed an entry.
    const std::vector<Entry> expected = {
        {6, u"127.0.0.1", 80, 16},
        {6, u"127.0.0.2", 65535, 8},
        {6, u"127.0.0.3", 0, 0},
        {6, u"127.0.0.4", 0, 0xFFFFFFFF},
        {6, u"127.0.0.5-with-a-name-far-longe", 0, 0},  // 31 units kept; "08" is no octal number
        {6, u"", 0, 0},
        {16, u"127.0.0.7", 7, 0},
        {255, u"127.0.0.9", 9, 0},
    };
    EXPECT_EQ(ToEntries(layer), expected);
    for (const ServerInfo& s : layer) EXPECT_TRUE(s.GetUrl().view().empty()) << "URLs are not kept";
    EXPECT_EQ(CZTLocaleManager::GetInstance()->GetNoteUrl(0x100, 506, 0),
              u"http://127.0.0.8:8/ajax/default.aspx?_vb=GetNoteUserInfo&_cs=0");

    // The flag is sticky: a missing or unknown value leaves it; "0" clears it.
    struct {
        // The rows depend on their order, since each starts from the flag the previous one left:
        // true from the first document, kept twice, cleared by "0", still false when absent, set
        // again by "1".
        const char* attribute;
        bool flag;
    } flags[] = {{"", true}, {" IgnoreForceRedirect=\"yes\"", true}, {" IgnoreForceRedirect=\"0\"", false},
                 {"", false}, {" IgnoreForceRedirect=\"1\"", true}};
    for (const auto& f : flags) {
        SCOPED_TRACE(f.attribute);
        // The list now serves only as a counter: it grows by one each round, and so does the run
        // of trailing blanks.
        Put("app/quorlink.cfg", std::string("<ServerConfig") + f.attribute + "/>" + std::string(layer.size(), ' '));
        fs::last_write_time(Path("app/quorlink.cfg"), fs::file_time_type::clock::now() + std::chrono::hours(2));
        EXPECT_EQ(m.IgnoreForceRedirect(), f.flag);
        layer.push_back(ServerInfo());  // each rewrite differs in size too
    }
    // A document without any server keeps the previous entries.
    ServerInfoList kept;
    m.GetLayerEntries(CZTServerInfoManager::kXMLConfig, kept);
    EXPECT_EQ(ToEntries(kept), expected);
    CZTLocaleManager::GetInstance()->SetNoteBaseUrl(u"");
}

TEST_F(ServerInfoTest, PartitionedLookups) {
    Put("app/quorlink.cfg",
        "<ServerConfig><AuthServer><Server PublicIP=\"127.0.0.1\" ClientPort=\"1\"/>"
        "<Server PublicIP=\"127.0.0.2\" ClientPort=\"2\"/><Server PublicIP=\"127.0.0.3\" ClientPort=\"3\"/>"
        "</AuthServer><ChannelServer><Server PublicIP=\"127.0.1.1\" ClientPort=\"1\"/>"
        "<Server PublicIP=\"127.0.1.2\" ClientPort=\"2\"/><Server PublicIP=\"127.0.1.3\" ClientPort=\"3\"/>"
        "</ChannelServer></ServerConfig>");
    TestManager m;
    EXPECT_EQ(Host(m.GetAuthServer()), u"127.0.0.1");
    // Each list has three entries, so 5 % 3 = 2 picks the third.
    EXPECT_EQ(Host(m.GetAuthServerAt(5)), u"127.0.0.3");
    EXPECT_EQ(Host(m.GetAuthServerFor(u"abc")), u"127.0.0.2");  // 13 % 3
    EXPECT_EQ(Host(m.GetAuthServerFor(nullptr)), u"127.0.0.1");
    EXPECT_EQ(Host(m.GetServerForText(6, u"abc")), u"127.0.1.2");  // any kind by the text's partition
    EXPECT_EQ(Host(m.GetServerAt(6, 5)), u"127.0.1.3");
    EXPECT_EQ(Host(m.GetServerForKey(6, 0x01020304)), u"127.0.1.2");  // byte sum 10 % 3
    EXPECT_EQ(Host(m.GetServerForKey(16, 0x01020304)), u"127.0.0.2");  // mode 0: high byte 1
    // The pair changes under a living manager. The file's auth list still overrides any built-in
    // one, so only the way a key is turned into an index differs.
    SetPair(0x200, 200);
    EXPECT_EQ(Host(m.GetServerForKey(16, 0x01020304)), u"127.0.0.2");  // mode 1: byte sum 10 % 3
    EXPECT_EQ(Host(m.GetServerForKey(16, 0x02000000)), u"127.0.0.3");  // 2 either way
    // The upper half is ignored, and 0x84 without its top bit leaves 4, which fits the range 0 to
    // 127 that Merged walks.
    EXPECT_EQ(Host(m.GetServerByValue(6, (uint64_t{7} << 32) | 0x84)), u"127.0.1.2");  // 4 % 3
}

TEST_F(ServerInfoTest, CustomLayerDivertsNoteEntries) {
    SetPair(0x100, 508);
    TestManager m;
    ServerInfo note(255, u"127.0.0.1", 1);
    note.SetUrl(u"http://127.0.0.1:11/n");
    ServerInfo word(255, u"127.0.0.2", 2);
    word.SetUrl(u"not-a-url");
    // The entry with the unusable URL comes last, so had it replaced the base address, the note
    // URL check below would show it.
    m.SetLayerEntries(CZTServerInfoManager::kCustom,
                      {ServerInfo(1, u"127.0.0.3", 3), note, ServerInfo(1, u"127.0.0.4", 4), word});
    ServerInfoList layer;
    m.GetLayerEntries(CZTServerInfoManager::kCustom, layer);
    // Both note entries are gone, even the one whose URL is no address; the XML layer keeps such
    // an entry.
    EXPECT_EQ(ToEntries(layer), (std::vector<Entry>{{1, u"127.0.0.3", 3}, {1, u"127.0.0.4", 4}}));
    EXPECT_EQ(CZTLocaleManager::GetInstance()->GetNoteUrl(0x100, 508, 6),
              u"http://127.0.0.1:11/n?_vb=GetRejectedUserList&_cs=0");
    EXPECT_EQ(Merged(m, 1), (std::vector<Entry>{{1, u"127.0.0.3", 3}, {1, u"127.0.0.4", 4}}));

    // Replaces the kind's whole list, so the two login entries become one.
    m.SetLayerEntry(CZTServerInfoManager::kCustom, ServerInfo(1, u"127.0.0.5", 5));
    EXPECT_EQ(ToEntry(m.GetCustomEntry(1)), (Entry{1, u"127.0.0.5", 5}));
    m.SetLayerEntry(9, ServerInfo(1, u"127.0.0.6", 6));  // no such layer
    m.GetLayerEntries(-1, layer);
    EXPECT_EQ(Merged(m, 1), (std::vector<Entry>{{1, u"127.0.0.5", 5}}));
    m.SetLayerEntries(CZTServerInfoManager::kSystem, {ServerInfo(2, u"127.0.0.7", 7)});
    EXPECT_EQ(Merged(m, 2), (std::vector<Entry>{{2, u"127.0.0.7", 7}}));
    CZTLocaleManager::GetInstance()->SetNoteBaseUrl(u"");
}

TEST_F(ServerInfoTest, FindConfigFileSearchOrder) {
    struct Case {
        uint32_t locale;
        const char* placed;    // "" for nowhere
        const char* expected;  // relative to the root
    } cases[] = {
        {0x001, "app/quorlink.ini", "app/quorlink.ini"},
        {0x001, "ProgramData/Brastel/Common/quorlink.ini", "ProgramData/Brastel/Common/quorlink.ini"},
        {0x001, "parent/quorlink.ini", "parent/quorlink.ini"},
        {0x001, "", "parent/quorlink.ini"},
        {0x400, "ProgramData/Verdal/900/quorlink.ini", "parent/quorlink.ini"},  // no shared folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placed);
        SetPair(c.locale, c.locale == 0x400 ? 900 : 0);
        if (*c.placed) Put(c.placed, Ini("127.0.0.1", "1"));
        EXPECT_EQ(FindConfigFile(u"quorlink.ini"), WidePath(c.expected));
        // Cleared after each row, since a file left in an earlier place would win over the next
        // row's.
        if (*c.placed) fs::remove(Path(c.placed));
    }
    paths_.parent.clear();
    EXPECT_EQ(FindConfigFile(u"quorlink.ini"), u"") << "no parent: the last step gives nothing";
}

TEST_F(ServerInfoTest, StampOfAMissingFileStaysAsItWas) {
    Put("app/f", "12345");
    FileStamp stamp;
    stamp.Read(WidePath("app/f"));
    EXPECT_EQ(stamp.size, 5u);
    EXPECT_NE(stamp.lastWriteTime, 0u);
    const FileStamp before = stamp;
    stamp.Read(WidePath("app/missing"));
    // Checked on its own because comparing stamps ignores the path.
    EXPECT_EQ(stamp.path, WidePath("app/f"));
    EXPECT_TRUE(stamp == before);
}

TEST_F(ServerInfoTest, QueriesAndLayerChangesFromManyThreads) {
    TestManager m;
    // Host and port differ together, so an answer mixing the two entries matches neither and is
    // counted as wrong.
    const Entry a{16, u"127.0.0.1", 1}, b{16, u"127.0.0.2", 2};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    const std::vector<Entry> builtIn = BuiltIn(1, 0, 16);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const Entry e = ToEntry(m.GetAuthServer());
                // The built-in head is legal as well: a Rebuild drops the custom entry until the
                // next round sets one.
                if (!(e == a || e == b || e == builtIn[0])) ++wrong;
                ServerInfoList custom;
                m.GetLayerEntries(CZTServerInfoManager::kCustom, custom);
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        m.SetLayerEntry(CZTServerInfoManager::kCustom, i % 2 ? ServerInfo(16, u"127.0.0.1", 1) : ServerInfo(16, u"127.0.0.2", 2));
        // Runs in rounds 0, 50, 100, 150, 200 and 250, swapping the layers while readers are using
        // them.
        if (i % 50 == 0) m.Rebuild();
    }
    // Must precede the joins, as the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ServerAttributeParsers, Table) {
    // Each text goes through both parsers. A leading blank is accepted and a trailing one is not,
    // and one bad character voids the whole number. "-1" survives as an id because its 32 bits are
    // kept, but is no valid port.
    struct {
        const char16_t* text;
        uint32_t id;
        uint16_t port;
    } cases[] = {{u"0x10", 16, 16},      {u"010", 8, 8},       {u"12a", 0, 0},          {u"-1", 0xFFFFFFFF, 0},
                 {u"", 0, 0},            {u"0", 0, 0},         {u"65535", 65535, 65535}, {u"65536", 65536, 0},
                 {u"2147483647", 0x7FFFFFFF, 0}, {u"-2147483648", 0x80000000, 0}, {u"2147483648", 0, 0},
                 {u"0x", 0, 0},          {u"09", 0, 0},        {u" 7", 7, 7},           {u"7 ", 0, 0},
                 {u"0xFFFFFFFFFFFF", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseServerId(c.text), c.id) << plat::Narrow(c.text);
        EXPECT_EQ(ParseServerPort(c.text), c.port) << plat::Narrow(c.text);
    }
    // Flags, unlike numbers, may have blanks on both sides. Unknown text yields nothing rather
    // than false, which lets the XML layer keep its previous flag.
    EXPECT_EQ(ParseFlagText(u" TRUE "), true);
    EXPECT_EQ(ParseFlagText(u"0"), false);
    EXPECT_EQ(ParseFlagText(u"yes"), std::nullopt);
    EXPECT_EQ(ParseFlagText(u""), std::nullopt);
}

}  // namespace
