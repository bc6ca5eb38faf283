// Catalogue rows of the utility operations: game-manager processes, folders, web addresses,
// transfers, game information, settings and the filtered-word test.
#include "calls/game.h"
#include "calls/process.h"
#include "calls/settings.h"
#include "calls/url.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

// The reply of a web-address row.
void UrlReply(CZTGetUrlExFunc& c) {
    // The four web-address rows share this reply, and ExpectUrl looks for the same text, so the
    // two must change together. GetUrlEx1 to GetUrlEx4 answer 1 or 0 by whether the call
    // succeeded, so the reply needs a non-zero result as well as the address.
    c.url = u"https://page.example/x";
    c.replyResult = 1;
}

// The rows pass the operation itself as the first argument and its output buffer as the second.
// Both arguments are evaluated before the body runs, so the buffer is already filled when the text
// is compared here.
void ExpectUrl(int result, const char* url) {
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(url, "https://page.example/x");
}

// Fills the request fields common to the web-address rows. The values mirror the trailing
// arguments 1, 0, 1, 0x10020 of GetUrlEx1 to GetUrlEx3; the 0 between two ones makes a first flag
// sent in a neighbour's place fail the payload comparison. GetUrlEx4 takes other flags and
// overwrites some of these afterwards.
void UrlFlags(CZTGetUrlExFunc& c, uint32_t kind) {
    c.urlKind = kind;
    c.autoLogin = 1;
    c.reservedFlag1 = 0;
    c.reservedFlag2 = 1;
    c.loginGameCode = 0x10020;
}

// Builds one row for an operation that turns a game code into a name. The three such operations
// share one signature, so the operation is a template argument; the run lambda can then use it
// without capturing anything. The code 0x10005 appears both in the expected request and in the run
// and must stay equal in the two places.
template <class F, int (*Get)(uint32_t, char*)>
CatalogueRow GameName(std::string name) {
    return Row<F>(
        std::move(name), [](auto& c) { c.uGameCode = 0x10005; },
        [](auto& c) {
            c.name = u"Game";
            c.replyResult = 1;
        },
        [] {
            // The buffer starts zeroed, so a copy that never took place shows up as an empty text
            // in the comparison instead of as leftover stack bytes.
            char out[128] = {};
            EXPECT_EQ(Get(0x10005, out), 1);
            EXPECT_STREQ(out, "Game");
        });
}

}  // namespace

// Each row gives a test name, the request fields it expects and a run of the operation; a Row also
// fills in the bridge's reply and checks the outputs itself. The whole payload is compared, so a
// field that a row does not set must go out as a freshly built call leaves it. Names become parts
// of googletest names, so they take letters, digits and underscores only, and a repeated name
// fails NamesEachOperationOnce.
std::vector<CatalogueRow> UtilityRows() {
    return {
        Returns<CZTExecutePatcherFunc>("ExecutePatcher",
                                       [](auto& c) {
                                           c.patchUrls = u"u1;u2";
                                           c.patchFolder = u"dir";
                                           c.patchCommand = u"cmd";
                                           c.passProcessId = 0;
                                           // The last two numbers differ, 5 and 6, so an operation
                                           // that swapped them would send another payload and fail
                                           // the row.
                                           c.reserved = 5;
                                           c.service = 6;
                                       },
                                       [] { return C::ExecutePatcher("u1;u2", "dir", "cmd", 0, 5, 6); }),
        Returns<CZTExecuteLauncherFunc>("ExecuteLauncher",
                                        [](auto& c) {
                                            c.uGameCode = 0x10005;
                                            // The flags before and after the argument text are
                                            // both 1, so what tells the numeric fields apart here
                                            // is the game code in front and the service value 2 at
                                            // the end.
                                            c.reserved = 1;
                                            c.passArguments = u"-x";
                                            c.passProcessId = 1;
                                            c.service = 2;
                                        },
                                        [] { return C::ExecuteLauncher(0x10005, 1, "-x", 1, 2); }),
        Row<CZTGetPathFunc>(
            "GetPathKind0", [](auto& c) { c.pathKind = 0; },
            [](auto& c) {
                c.path = u"/shared";
                c.replyResult = 1;
            },
            [] {
                // The buffer is deliberately usable without initial contents: the operation has to
                // write the terminator itself before the text can be compared.
                char out[260];
                // This compares addresses, not text: on success the operation returns the very
                // buffer it was given. The contents are checked separately on the following line.
                EXPECT_EQ(C::GetPathKind0(out), out);
                EXPECT_STREQ(out, "/shared");
            }),
        Row<CZTGetPathFunc>(
            "GetPathKind2", [](auto& c) { c.pathKind = 2; },
            [](auto& c) {
                // GetPathKind0 and GetPathKind2 send the same type of call, and only the kind in
                // the request tells them apart. The replied folder differs from the other row's so
                // that a mismatch in the output is easy to place.
                c.path = u"/plug";
                c.replyResult = 1;
            },
            [] {
                char out[260];
                EXPECT_EQ(C::GetPathKind2(out), out);
                EXPECT_STREQ(out, "/plug");
            }),
        Returns<CZTSetSessionValueFunc>("SetSessionValue",
                                        [](auto& c) {
                                            c.key = u"k";
                                            c.value = u"v";
                                            c.reservedFlag = 0;
                                        },
                                        [] { return C::SetSessionValue("k", "v", 0); }),
        Row<CZTGetSessionValueFunc>(
            "GetSessionValue", [](auto& c) { c.key = u"k"; },
            [](auto& c) {
                // This value comes from the row's own reply, not from the SetSessionValue row
                // before it. Each row installs its own handler, so rows do not depend on each
                // other or on their order.
                c.value = u"stored";
                c.replyResult = 1;
            },
            [] {
                char out[256] = {};
                EXPECT_EQ(C::GetSessionValue("k", out), 1);
                EXPECT_STREQ(out, "stored");
            }),
        Row<CZTGetGameListFunc>(
            "GetGameList", [](auto&) {},
            [](auto& c) {
                // Three default records are enough, because the row checks only that the list
                // arrives with its length; the output starts out empty, so the 3 can come only
                // from the reply.
                c.gameList.games.resize(3);
                c.replyResult = 1;
            },
            [] {
                CZTGameListData out;
                EXPECT_EQ(C::GetGameList(&out), 1);
                EXPECT_EQ(out.games.size(), 3u);
            }),
        Row<CZTGetUrlExFunc>(
            "GetUrlEx1",
            [](auto& c) {
                UrlFlags(c, kUrlKindPage);
                // The page number and the user id are both plain integers, and the url buffer
                // stands between them in the argument list. Their different values, 14 and 21,
                // catch an exchange.
                c.pageNumber = 14;
                c.userId = 21;
                c.userName = u"user";
            },
            UrlReply,
            [] {
                char url[1024];
                ExpectUrl(C::GetUrlEx1(14, url, 21, "user", 1, 0, 1, 0x10020), url);
            }),
        Row<CZTGetUrlExFunc>(
            "GetUrlEx2",
            [](auto& c) {
                UrlFlags(c, kUrlKindGame);
                c.uGameCode = 0x10005;
            },
            UrlReply,
            [] {
                char url[1024];
                ExpectUrl(C::GetUrlEx2(0x10005, url, 1, 0, 1, 0x10020), url);
            }),
        Row<CZTGetUrlExFunc>(
            "GetUrlEx3",
            [](auto& c) {
                UrlFlags(c, kUrlKindGuild);
                // The operation takes the low half first and the high half second. With 1 and 2
                // the key is 2 << 32 | 1, which is 0x0000000200000001; exchanged halves would give
                // 0x0000000100000002 and fail.
                c.guildKey = 0x0000000200000001ull;
            },
            UrlReply,
            [] {
                char url[1024];
                ExpectUrl(C::GetUrlEx3(1, 2, url, 1, 0, 1, 0x10020), url);
            }),
        Row<CZTGetUrlExFunc>(
            "GetUrlEx4",
            [](auto& c) {
                UrlFlags(c, kUrlKindText);
                c.urlText = u"text";
                // GetUrlEx4 has no auto-login argument, yet its request is expected to carry 1.
                // Its own two flag arguments are 1 and 0, the reverse of what UrlFlags stores, so
                // these assignments must come after that helper.
                c.autoLogin = 1;
                c.reservedFlag1 = 1;
                c.reservedFlag2 = 0;
            },
            UrlReply,
            [] {
                char url[1024];
                ExpectUrl(C::GetUrlEx4("text", url, 1, 0, 0x10020), url);
            }),
        Returns<CZTDownloadFileFunc>("DownloadFile",
                                     [](auto& c) {
                                         c.url = u"http://x/y";
                                         c.localPath = u"/tmp/y";
                                     },
                                     [] { return C::DownloadFile("http://x/y", "/tmp/y"); }),
        Row<CZTUploadFileFunc>(
            "UploadFile",
            [](auto& c) {
                // The response buffer sits between the field name and the passport flag in the
                // argument list but is output only, so the expected request has no entry for it.
                c.uploadUrl = u"http://up";
                c.localPath = u"/f";
                c.fieldName = u"file";
                c.sendPassport = 1;
            },
            [](auto& c) {
                c.response = u"ok";
                c.replyResult = 1;
            },
            [] {
                char response[1024] = {};
                EXPECT_EQ(C::UploadFile("http://up", "/f", "file", response, 1), 1);
                EXPECT_STREQ(response, "ok");
            }),
        Row<CZTGetSupportGameListFunc>(
            "GetSupportGameList", [](auto& c) { c.reservedFlag = 0; },
            [](auto& c) {
                c.gameCodes.resize(2);
                // Only the second entry gets a code. Finding it again at index 1 shows that the
                // list arrived whole and in order, not just with the right length.
                c.gameCodes[1].uGameCode = 0x10020;
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTGameCode> out;
                EXPECT_EQ(C::GetSupportGameList(out), 1);
                // A fatal assertion is needed here: with a shorter list the run must stop before
                // the next line indexes past the end.
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(out[1].uGameCode, 0x10020u);
            }),
        Row<CZTGetGameServerListFunc>(
            "GetGameServerList", [](auto& c) { c.uGameCode = 0x10005; },
            [](auto& c) {
                c.serverCodes.resize(1);
                c.serverCodes[0].uServerCode = 3;
                c.replyResult = 1;
            },
            [] {
                std::vector<CZTGameServerCode> out;
                EXPECT_EQ(C::GetGameServerList(0x10005, out), 1);
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0].uServerCode, 3u);
            }),
        GameName<CZTGetGameFullNameFunc, &C::GetGameFullName>("GetGameFullName"),
        GameName<CZTGetGameShortNameFunc, &C::GetGameShortName>("GetGameShortName"),
        GameName<CZTGetGameFriendTitleFunc, &C::GetGameFriendTitle>("GetGameFriendTitle"),
        Row<CZTGetGameServerNameFunc>(
            "GetGameServerName",
            [](auto& c) {
                c.uGameCode = 0x10005;
                // The server code 2 is far from the game code 0x10005, so exchanging the two
                // integer arguments would change the payload.
                c.uServerCode = 2;
            },
            [](auto& c) {
                c.serverName = u"Server";
                c.replyResult = 1;
            },
            [] {
                char out[128] = {};
                EXPECT_EQ(C::GetGameServerName(0x10005, 2, out), 1);
                EXPECT_STREQ(out, "Server");
            }),
        Returns<CZTSetConnConfigFunc>("SetConnConfig", [](auto& c) { c.settings.loginHost = u"login.example"; },
                                      [] {
                                          CZTConnConfig settings;
                                          // Only the login host is set, on both sides. The
                                          // settings travel as one record, so the remaining
                                          // members must match at their defaults too.
                                          settings.loginHost = u"login.example";
                                          return C::SetConnConfig(settings);
                                      }),
        Returns<CZTExecuteTPVPatcherFunc>(
            "ExecuteTPVPatcher",
            [](auto& c) {
                c.uGameCode = 0x10020;
                // The url's capacity is 32767 with the terminator, so 32766 characters are the
                // most that can be sent. The run passes 40000, of which the last 7234 must be
                // dropped; one repeated character means that only the length matters.
                c.patchUrls = std::u16string_view(std::u16string(32766, u'u'));
                c.patchFolder = u"dir";
                c.patchCommand = u"cmd";
                // The five numeric arguments run from 1 to 5 in the order of the parameter list:
                // process id 1, small patch 2, local load 3, patch mode 4, service 5. Any two of
                // them exchanged would change the request.
                c.passProcessId = 1;
                c.smallPatch = 2;
                c.loadFromLocal = 3;
                c.sid = u"sid";
                c.patchMode = 4;
                c.position = u"pos";
                c.service = 5;
            },
            [] {
                const std::string url(40000, 'u');  // cut to 32766
                return C::ExecuteTPVPatcher(0x10020, url.c_str(), "dir", "cmd", 1, 2, 3, "sid", 4, "pos", 5);
            }),
        Returns<CZTExecuteTPVLauncherFunc>(
            "ExecuteTPVLauncher",
            [](auto& c) {
                c.uGameCode = 0x10020;
                c.reserved = 1;
                c.passArguments = u"args";
                c.passProcessId = 0;
                // The token goes between the process id flag and the local load flag, which are 0
                // and 1, so a shift of the arguments around it does not pass unnoticed.
                c.token = u"tok";
                c.loadFromLocal = 1;
                c.reservedText = u"r";
                c.position = u"p";
                c.service = 9;
            },
            [] { return C::ExecuteTPVLauncher(0x10020, 1, "args", 0, "tok", 1, "r", "p", 9); }),
        Row<CZTIsTPVInstalledFunc>(
            "IsTPVInstalled", [](auto&) {},
            [](auto& c) {
                // The operation returns this flag, but only when the call succeeded, so the reply
                // has to set both it and the result.
                c.installed = 1;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::IsTPVInstalled(), 1u); }),
        Row<CZTRestrictedWordsFunc>(
            "CheckRestrictedWords",
            [](auto& c) {
                c.kind = kRestrictedWordsTest;
                c.text = u"bad words";
            },
            [](auto& c) {
                // The count differs from the reply result of 1, so the expected return value of 2
                // proves that the operation hands back the count and not the result.
                c.found = 2;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::CheckRestrictedWords("bad words"), 2u); }),
        Row<CZTRestrictedWordsFunc>(
            "FilterRestrictedWords",
            [](auto& c) {
                // The test row and the mask row use one call type, and the kind selects the work.
                // The text is the whole input here: five characters, as many as fit the six-byte
                // buffer with its terminator.
                c.kind = kRestrictedWordsMask;
                c.text = u"bad w";
            },
            [](auto& c) {
                c.found = 1;
                // The reply is longer than the caller's buffer on purpose. Of its nine characters,
                // five fit beside the terminator, which leaves "*** w". The count above must be
                // non-zero, or the operation would leave the text alone and return 0.
                c.text = u"*** words";
                c.replyResult = 1;
            },
            [] {
                char text[6] = "bad w";  // the caller's buffer bounds both the read and the copy back
                EXPECT_EQ(C::FilterRestrictedWords(text, sizeof text), 1);
                EXPECT_STREQ(text, "*** w");
            }),
        Returns<CZTMinimizeAllFunc>("MinimizeAll", [](auto& c) { c.minimize = 1; }, [] { return C::MinimizeAll(1); }),
        Returns<CZTLogReportSyncFunc>("LogReportSync", [](auto& c) { c.logId = 0x0102; },
                                      [] { return C::LogReportSync(0x0102); }),
        Returns<CZTSetServerInfoFunc>("SetServerInfo",
                                      [](auto& c) {
                                          c.entries.resize(1);
                                          // Both sides set the port through the same setter, so
                                          // the row does not depend on how the record stores it.
                                          c.entries[0].SetPort(7000);
                                      },
                                      [] {
                                          std::vector<ServerInfo> entries(1);
                                          entries[0].SetPort(7000);
                                          return C::SetServerInfo(entries);
                                      }),
        Returns<CZTDownloadGuildMarkFileFunc>("DownloadGuildMarkFile",
                                              [](auto& c) {
                                                  c.reserved = 1;
                                                  // The arguments are low half 0x0100000A, then high
                                                  // half 3, so the key is 3 << 32 | 0x0100000A. The
                                                  // reserved value 1 before them differs from both
                                                  // halves.
                                                  c.guildKey = 0x000000030100000Aull;
                                                  c.localFolder = u"/marks";
                                              },
                                              [] { return C::DownloadGuildMarkFile(1, 0x0100000A, 3, "/marks"); }),
        Returns<CZTWriteToWiselogFunc>("WriteToWiselog", [](auto& c) { c.url = u"http://log"; },
                                       [] { return C::WriteToWiselog("http://log"); }),
        Returns<CZTExecuteTPVInstallerFunc>(
            "ExecuteTPVInstaller",
            [](auto& c) {
                c.uGameCode = 0x10020;
                c.passProcessId = 0;
                // This flag is 1 while the process id flag before it is 0, so the two neighbours
                // cannot be exchanged without failing the row.
                c.runAfterInstall = 1;
                c.passArguments = u"a";
                c.token = u"t";
                c.sid = u"s";
                c.position = u"p";
                c.service = 3;
            },
            [] { return C::ExecuteTPVInstaller(0x10020, 0, 1, "a", "t", "s", "p", 3); }),
        Returns<CZTOpenGameSummaryFunc>("OpenGameSummary", [](auto&) {}, [] { return C::OpenGameSummary(); }),
    };
}

}  // namespace gameapi_test
