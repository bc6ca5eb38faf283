// Catalogue rows of the core, login and virtual-user operations.
#include "calls/core.h"
#include "calls/login.h"
#include "calls/virtual_user.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"
#include "platform/host_callback.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

// The empty body is enough, since the SetAuthClosedCallback row needs only a function address. Its
// expected request holds the id RegisterHostCallback gives for this function, and its operation
// passes the same function, so both sides must go on naming the same one.
void ClosedCallback(uint32_t) {}

}  // namespace

// A row names a call type, fills in the request it expects and runs one static client operation.
// The Returns form takes the operation's int as it is, while the Row form also fills a reply and
// checks what the caller gets out of it. Fields the expectation leaves alone stay as the call type
// constructs them, so an operation that starts to fill another field needs its row extended as
// well.
std::vector<CatalogueRow> CoreRows() {
    // The first row passes 99 but expects no field for it: the argument has no counterpart in the
    // request.
    return {
        Returns<CZTBringForwardStandAloneMsgFunc>("BringForwardStandAloneMsg", [](auto&) {},
                                                  [] { return C::BringForwardStandAloneMsg(99); }),
        Returns<CZTRegisterCallbackFunc>("RegisterCallback",
                                         [](auto& c) {
                                             // The two arguments differ, so a swap of handle and
                                             // message id shows up in the request.
                                             c.windowHandle = 0x101;
                                             c.messageId = 0x402;
                                         },
                                         [] { return C::RegisterCallback(0x101, 0x402); }),
        Returns<CZTResetCallbackFunc>("ResetCallback", [](auto& c) { c.windowHandle = 0x55; },
                                      [] { return C::ResetCallback(0x55); }),
        Returns<CZTLoginVirtualFunc>("LoginVirtual",
                                     [](auto& c) {
                                         c.szNickName = u"nick";
                                         // The operation takes no game code, so 0 is expected
                                         // here, and its number argument 9 belongs in
                                         // uVirtualIDcode.
                                         c.uGameCode = 0;
                                         c.uVirtualIDcode = 9;
                                         c.position = u"pos";
                                     },
                                     [] { return C::LoginVirtual("nick", 9, "pos"); }),
        Returns<CZTLogoutVirtualFunc>("LogoutVirtual", [](auto&) {}, [] { return C::LogoutVirtual(); }),
        Row<CZTGetMyVirtualUserListFunc>(
            "GetMyVirtualUserList", [](auto& c) { c.gameCodeFilter = 0x10005; },
            [](auto& c) {
                // Only the second record gets a name, so the check on out[1] proves that position
                // is kept and not just the count.
                c.virtualUsers.resize(2);
                c.virtualUsers[1].szNickName = u"second";
                c.replyResult = 1;
            },
            [] {
                // The list starts with five entries and must end with two: the reply replaces what
                // the caller had instead of being appended, which would give seven.
                std::vector<CZTVirtualUserInfo> out(5);
                EXPECT_EQ(C::GetMyVirtualUserList(out, 0x10005), 1);
                // ASSERT rather than EXPECT, because it leaves the lambda on a mismatch; going on
                // with a shorter list would index past its end on the next line. It works here
                // only because the lambda returns void.
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(out[1].szNickName.view(), u"second");
            }),
        Returns<CZTChangeMyPositionFunc>("ChangeMyPosition", [](auto& c) { c.position = u"here"; },
                                         [] { return C::ChangeMyPosition("here"); }),
        Returns<CZTSendRefreshMessageFunc>("SendRefreshMessage", [](auto& c) { c.refreshKind = 4; },
                                           [] { return C::SendRefreshMessage(4); }),
        Returns<CZTChangeMyLevelFunc>("ChangeMyLevel",
                                      [](auto& c) {
                                          c.level = 30;
                                          c.secondLevel = 2;
                                      },
                                      [] { return C::ChangeMyLevel(30, 2); }),
        Returns<CZTRemoveMyVirtualUserFunc>("RemoveMyVirtualUser", [](auto& c) { c.virtualUser = {0x10005, 3}; },
                                            [] {
                                                // The operation takes the key by pointer, so it
                                                // needs a named object that lives through the call.
                                                const CZTVirtualUserKey key{0x10005, 3};
                                                return C::RemoveMyVirtualUser(&key);
                                            }),
        Returns<CZTLoginPassportFunc>("LoginPassport",
                                      [](auto& c) {
                                          c.loginId = u"id";
                                          c.password = u"pw";
                                          // The passport is counted, not zero-terminated. The
                                          // block holds four bytes and the length says 3, so the
                                          // zero in the middle travels and the trailing 'r' does
                                          // not.
                                          c.passport = {'p', 0, 'q'};
                                          // Flags come before region in the argument list. Of the
                                          // two 3s passed, the first is the block length and the
                                          // last is the region.
                                          c.flags = 0x21;
                                          c.region = 3;
                                      },
                                      [] {
                                          const char block[] = {'p', 0, 'q', 'r'};
                                          return C::LoginPassport("id", "pw", block, 3, 0x21, 3);
                                      }),
        Returns<CZTLoginPassportFunc>("LoginPassportTakes4096Bytes",
                                      [](auto& c) {
                                          c.loginId = u"id";
                                          // 5000 bytes go in and 4096 are expected: a longer block
                                          // is cut to that length and still sent, not refused. The
                                          // null password and region 0 leave their fields as
                                          // constructed.
                                          c.passport.assign(4096, 'x');
                                          c.flags = 1;
                                      },
                                      [] {
                                          const std::vector<char> block(5000, 'x');
                                          return C::LoginPassport("id", nullptr, block.data(), 5000, 1, 0);
                                      }),
        Returns<CZTLoginMessengerFunc>("LoginMessenger", [](auto& c) { c.flags = 0x8001; },
                                       [] { return C::LoginMessenger(0x8001); }),
        Returns<CZTLogoutMessengerFunc>("LogoutMessenger", [](auto&) {}, [] { return C::LogoutMessenger(); }),
        Row<CZTLoginAuthFunc>(
            "LoginAuthPassport",
            [](auto& c) {
                // The kind tells the sign-in forms apart on the shared call type: 1 with a
                // passport text, 2 with an id and password.
                c.kind = 1;
                c.passport = u"BQ:1:pp";
                c.region = 4;
            },
            [](auto& c) {
                // The two results differ on purpose. The caller must get authResult, 20015, and
                // not the 1 in replyResult.
                c.authResult = 20015;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::LoginAuthPassport("BQ:1:pp", 4), 20015); }),
        Row<CZTLoginAuthFunc>(
            "LoginAuth",
            [](auto& c) {
                c.kind = 2;
                c.loginId = u"user";
                c.password = u"secret";
                // Connection 0 here against 1 in LoginAuthSecondary is what separates the two
                // sign-ins; the caller passes neither value.
                c.connection = 0;
                c.region = 5;
                c.extraText = u"extra";
                c.signInValue = 6;
            },
            [](auto& c) {
                // An authResult of 0 is handed back as it is although replyResult is 1, so the
                // return value cannot be read as the usual 1 for success.
                c.authResult = 0;
                c.resultDetail = 42;
                c.replyResult = 1;
            },
            [] {
                // Starting from 0 makes sure that the 42 comes from resultDetail in the reply.
                uint32_t detail = 0;
                EXPECT_EQ(C::LoginAuth("user", "secret", 5, "extra", 6, &detail), 0);
                EXPECT_EQ(detail, 42u);
                EXPECT_EQ(C::LoginAuth("user", "secret", 5, "extra", 6, nullptr), 0);  // a null out still answers
            }),
        Row<CZTLoginAuthFunc>(
            "LoginAuthSecondary",
            [](auto& c) {
                c.kind = 2;
                c.loginId = u"user";
                c.password = u"pw";
                // LogoutAuthSecondary expects the same 1, while LogoutAuth and LogoutAuthPrimary
                // leave the connection as constructed and so expect identical requests.
                c.connection = 1;
                c.region = 0;
            },
            [](auto& c) {
                c.authResult = 20042;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::LoginAuthSecondary("user", "pw"), 20042); }),
        Returns<CZTLogoutAuthFunc>("LogoutAuth", [](auto&) {}, [] { return C::LogoutAuth(); }),
        Returns<CZTLogoutAuthFunc>("LogoutAuthPrimary", [](auto&) {}, [] { return C::LogoutAuthPrimary(); }),
        Returns<CZTLogoutAuthFunc>("LogoutAuthSecondary", [](auto& c) { c.connection = 1; },
                                   [] { return C::LogoutAuthSecondary(); }),
        Returns<CZTInitializeFunc>("Initialize",
                                   [](auto& c) {
                                       c.uGameCode = 0x10020;
                                       // The caller gives only the game code; the operation adds
                                       // this flag bit on its own.
                                       c.flags = 0x80000000;
                                   },
                                   [] { return C::Initialize(0x10020); }),
        Row<CZTLoginAuthSecurityCNFunc>(
            "LoginAuthSecurityCN",
            [](auto& c) {
                c.firstText = u"q";
                c.answerText = u"a";
            },
            [](auto& c) {
                c.authResult = 20001;
                // With replyResult 0 the row still expects 20001, so authResult has to be returned
                // without first testing the call's result.
                c.replyResult = 0;
            },
            [] { EXPECT_EQ(C::LoginAuthSecurityCN("q", "a"), 20001); }),
        Row<CZTGetGameTokenFunc>(
            "GetGameToken", [](auto& c) { c.tokenText = u"tok"; },
            [](auto& c) {
                c.authResult = 0;
                // The token value comes back through the pointer and authResult through the return
                // value, so the two must not be mixed up: 0xABCD in one, 0 in the other.
                c.tokenValue = 0xABCD;
                c.replyResult = 1;
            },
            [] {
                uint32_t value = 0;
                EXPECT_EQ(C::GetGameToken("tok", &value), 0);
                EXPECT_EQ(value, 0xABCDu);
            }),
        Returns<CZTFinalizeFunc>("Finalize", [](auto&) {}, [] { return C::Finalize(); }),
        Row<CZTPCBangLoginFunc>(
            "PCBangLogin", [](auto& c) { c.cafeText = u"cafe"; },
            [](auto& c) {
                // As with the other sign-ins, 20019 must be returned and not the 1 below it.
                c.authResult = 20019;
                c.replyResult = 1;
            },
            [] { EXPECT_EQ(C::PCBangLogin("cafe"), 20019); }),
        Returns<CZTSetAuthClosedCallbackFunc>(
            "SetAuthClosedCallback", [](auto& c) { c.callbackId = plat::RegisterHostCallback(&ClosedCallback); },
            [] { return C::SetAuthClosedCallback(&ClosedCallback); }),
    };
}

}  // namespace gameapi_test
