// The transport and its set-up: where replies arrive and who frees them, bridge failures, damaged
// replies, the code page at the boundary, the single instances and serialized calls.
#include <atomic>
#include <barrier>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "calls/game.h"
#include "calls/identity.h"
#include "calls/login.h"
#include "calls/process.h"
#include "calls/profile.h"
#include "calls/settings.h"
#include "gameapi/bridge.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"
#include "gameapi/singleton.h"
#include "platform/codepage.h"

namespace gameapi_test {
namespace {

using C = CZTCOClientObject;

class Transport : public BridgeTest {};

TEST_F(Transport, LoadsTheBridgeBySoname) {
    const CZTBridge& bridge = CZTBridge::Get();
    // Equal addresses show that the loaded bridge is the one this test is linked with, so the
    // counters and requests of fake_bridge describe what the transport really calls.
    EXPECT_EQ(bridge.callZTFunction, &ZTCO_CallZTFunction);
    EXPECT_EQ(bridge.memoryFree, &ZTCO_MemoryFree);
    EXPECT_NE(bridge.setLocaleAndRegion, nullptr);
    EXPECT_NE(bridge.setPatchOption, nullptr);
    EXPECT_NE(bridge.setVersionFileUrl, nullptr);
}

TEST_F(Transport, ReplyThatFitsUsesTheOwnBufferAndFreesNothing) {
    Answer<CZTGetGameFullNameFunc>([](auto& c) {
        c.name = u"Game";
        c.replyResult = 1;
    });
    char out[128];
    EXPECT_EQ(C::GetGameFullName(1, out), 1);
    EXPECT_STREQ(out, "Game");
    // Zero blocks handed out shows the reply came in the transport's own buffer, and zero frees
    // that the transport did not give that buffer to the bridge's MemoryFree.
    EXPECT_EQ(fake_bridge::BlocksHandedOut(), 0u);
    EXPECT_EQ(fake_bridge::FreedBlocks(), 0u);
}

TEST_F(Transport, ReplyInABridgeBlockIsFreedOnceAfterDecoding) {
    // Forces even this short reply into a block of the bridge, so the freeing path runs without a
    // reply of more than 1 MiB.
    fake_bridge::SetAlwaysOwnBlock(true);
    Answer<CZTGetGameFullNameFunc>([](auto& c) {
        c.name = u"Blocked";
        c.replyResult = 1;
    });
    char out[128];
    EXPECT_EQ(C::GetGameFullName(1, out), 1);
    EXPECT_STREQ(out, "Blocked");  // decoded from the block before it went back
    EXPECT_EQ(fake_bridge::BlocksHandedOut(), 1u);
    // One block out, one freed, no foreign free and none outstanding together say that the very
    // block handed out went back, and only once.
    EXPECT_EQ(fake_bridge::FreedBlocks(), 1u);
    EXPECT_EQ(fake_bridge::ForeignFrees(), 0u);
    EXPECT_EQ(fake_bridge::BlocksOutstanding(), 0u);
}

TEST_F(Transport, ReplyLargerThanTheBufferArrivesInABlock) {
    CZTGetUserDataListFunc reply;
    reply.direction = 0;
    reply.replyResult = 1;
    reply.totalSize = 77;
    reply.chunk.assign(CZTGetUserDataListFunc::kMaxChunk, 0x5A);
    CZTSimpleStream stream;
    reply.Encode(stream);
    reply.Encode(stream);  // a second section behind the first takes the frame over 1 MiB
    stream.Encrypt(1);
    const uint8_t* frame = stream.GetFrame();
    // Stops the test when the frame would still fit the transport's buffer, since the block counts
    // below would then fail for a reason that has nothing to do with the transport.
    ASSERT_GT(stream.GetFrameSize(), bridge_contract::kReplyBufferSize);
    fake_bridge::SetRawReply(std::vector<uint8_t>(frame, frame + stream.GetFrameSize()));

    CZTGetUserDataListFunc call;
    EXPECT_EQ(CZTManager::GetInstance()->CallZTFunc(&call), 1);
    EXPECT_EQ(call.totalSize, 77u);
    // One chunk's length, not two: the second section behind the first adds nothing to the decoded
    // call.
    EXPECT_EQ(call.chunk.size(), CZTGetUserDataListFunc::kMaxChunk);
    EXPECT_EQ(fake_bridge::BlocksHandedOut(), 1u);
    EXPECT_EQ(fake_bridge::FreedBlocks(), 1u);
}

TEST_F(Transport, BridgeFailureReturnsZeroAndLeavesReplyFieldsAndOutputs) {
    Fail();
    CZTGetGameFullNameFunc call(5);
    // The field is filled before the call so that a transport that cleared or overwrote reply
    // fields on failure would be noticed.
    call.name = u"kept";
    EXPECT_EQ(CZTManager::GetInstance()->CallZTFunc(&call), 0);
    EXPECT_EQ(call.name.view(), u"kept");

    char out[128] = "untouched";
    EXPECT_EQ(C::GetGameFullName(5, out), 0);
    EXPECT_STREQ(out, "untouched");
    // Two entries beforehand, because an empty list could not show whether the failed call had
    // cleared it.
    std::vector<CZTGameCode> list(2);
    EXPECT_EQ(C::GetSupportGameList(list), 0);
    EXPECT_EQ(list.size(), 2u);
    // The auth calls answer their preset.
    uint32_t detail = 9, token = 9;
    EXPECT_EQ(C::LoginAuth("u", "p", 0, nullptr, 0, &detail), 20000);
    EXPECT_EQ(detail, 0u);  // the reply's second value as constructed
    EXPECT_EQ(C::LoginAuthPassport("pp", 0), 20000);
    EXPECT_EQ(C::LoginAuthSecondary("u", "p"), 20000);
    EXPECT_EQ(C::LoginAuthSecurityCN("a", "b"), 20000);
    EXPECT_EQ(C::PCBangLogin("x"), 20000);
    EXPECT_EQ(C::GetGameToken("t", &token), 20000);
    EXPECT_EQ(token, 9u);  // stored on success only
}

TEST_F(Transport, FailureEmptiesTheBuffersThatSaySo) {
    Fail();
    struct Case {
        const char* name;
        std::function<char*(char*)> op;
        bool returnsBuffer;  // else null
    };
    // UploadFile returns a number rather than the buffer, so its row turns a result of 0 into the
    // buffer pointer; another result gives null and fails the row.
    const Case cases[] = {
        {"GetBrastelPassport", [](char* b) { return C::GetBrastelPassport(b); }, false},
        {"GetBrastelPassport1", [](char* b) { return C::GetBrastelPassport1(b); }, false},
        {"GetSecurityQuestion", [](char* b) { return C::GetSecurityQuestion(b); }, false},
        {"GetPathKind0", [](char* b) { return C::GetPathKind0(b); }, false},
        {"GetPathKind2", [](char* b) { return C::GetPathKind2(b); }, false},
        {"GetBqHWID", [](char* b) { return C::GetBqHWID(b); }, true},
        {"GameLogGetSessionID", [](char* b) { return C::GameLogGetSessionID(b); }, true},
        {"UploadFile", [](char* b) { return C::UploadFile("u", "p", "f", b, 0) == 0 ? b : nullptr; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with text so that the empty string expected afterwards can only come from the
        // operation itself.
        char buffer[1024] = "stale";
        EXPECT_EQ(c.op(buffer), c.returnsBuffer ? buffer : nullptr);
        EXPECT_STREQ(buffer, "");
    }
    EXPECT_EQ(C::GameLogGetSessionID(nullptr), nullptr);  // a null buffer is not written
}

TEST_F(Transport, GuardsMakeNoCall) {
    // Left uninitialized on purpose of the guards: the calls that get it must return before they
    // read or write it.
    char buffer[1024];
    // Each row passes null for at least one pointer. GetBqHWID returns a pointer, so its row maps
    // null to 0 to share the common check.
    const std::function<int()> guarded[] = {
        [&] { return C::GetUrlEx4(nullptr, buffer, 0, 0, 0); },
        [&] { return C::GetUrlEx4("text", nullptr, 0, 0, 0); },
        [&] { return C::GetUrlEx1(1, nullptr, 0, nullptr, 0, 0, 0, 0); },
        [&] { return C::GetUrlEx2(1, nullptr, 0, 0, 0, 0); },
        [&] { return C::GetUrlEx3(1, 2, nullptr, 0, 0, 0, 0); },
        [] { return C::ChangeNickname(1, 2, nullptr); },
        [] { return C::ChangeMetaData(1, 2, nullptr); },
        [] { return C::GetBqHWID(nullptr) == nullptr ? 0 : 1; },
        [] { return C::GetGameList(nullptr); },
        [] { return int(C::CheckRestrictedWords(nullptr)); },
        [] { return C::FilterRestrictedWords(nullptr, 10); },
        [] { return C::RemoveMyVirtualUser(nullptr); },
        [] { return C::MonitorGuildOnlineInfoExKey(nullptr, 0, 1); },
        [] { return C::CharacterRemove(nullptr, "n", 1); },
        [] { return C::CharacterChangeName(nullptr, "n", 1); },
        [] { return C::CharacterChangeName2(nullptr, 1, 1); },
        [] { return C::CharacterChangeName64(nullptr, 1, 2, 1); },
    };
    for (size_t i = 0; i < std::size(guarded); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(guarded[i](), 0);
    }
    // The results alone prove little, since a failed call answers 0 as well; the zero call count
    // shows that the guards returned before the transport was used.
    EXPECT_EQ(fake_bridge::CallCount(), 0u);
}

// The five operations without a call answer their constants (the two that do nothing answer
// none) and reach no bridge, even one that would answer every call.
TEST_F(Transport, TheOperationsWithoutACallAnswerTheirConstantsAndReachNoBridge) {
    AnswerResult(kAnswer);
    const struct {
        const char* name;
        std::function<std::optional<uint64_t>()> op;
        std::optional<uint64_t> returns;
    } rows[] = {
        {"ReservedCheck(0)", [] { return uint64_t(C::ReservedCheck(0)); }, 0},
        {"ReservedCheck(0xFFFFFFFF)", [] { return uint64_t(C::ReservedCheck(0xFFFFFFFF)); }, 0},
        {"ReservedValue1", [] { return C::ReservedValue1(); }, 0x1},
        {"ReservedValue2", [] { return C::ReservedValue2(); }, 0x1},
        {"ReservedNotice1", [] { return C::ReservedNotice1(), std::optional<uint64_t>(); }, std::nullopt},
        {"ReservedNotice2", [] { return C::ReservedNotice2(), std::optional<uint64_t>(); }, std::nullopt},
    };
    // The rows convert each answer to uint64_t, which would hide a narrower return type, so the
    // declared types are checked separately.
    static_assert(std::is_same_v<decltype(C::ReservedValue1()), uint64_t>);
    static_assert(std::is_same_v<decltype(C::ReservedValue2()), uint64_t>);
    for (const auto& row : rows) {
        const std::optional<uint64_t> answer = row.op();
        // The two notices return nothing, so for them only the call count is checked.
        if (row.returns) {
            EXPECT_EQ(answer, row.returns) << row.name;
        }
        EXPECT_EQ(fake_bridge::CallCount(), 0u) << row.name;
    }
}

TEST_F(Transport, FilterRestrictedWordsWithCapacityZeroWritesNothing) {
    // The answer carries a replacement text so that there is something to write if capacity 0 were
    // not respected.
    Answer<CZTRestrictedWordsFunc>([](auto& c) {
        c.found = 1;
        c.text = u"***";
        c.replyResult = 1;
    });
    char text[4] = {'a', 'b', 'c', 'd'};  // not even terminated: nothing of it may be read
    // The result 1 shows that the call was still made and answered: capacity 0 limits the buffer,
    // not the call. CutNarrow and CopyNarrowOut both return at capacity 0 before they touch the
    // bytes.
    EXPECT_EQ(C::FilterRestrictedWords(text, 0), 1);
    EXPECT_EQ(std::string(text, 4), "abcd");
}

TEST_F(Transport, DamagedRepliesLeaveThePresetAndReadNothingBeyondTheReply) {
    CZTLoginAuthFunc reply;
    reply.direction = 0;
    // 0 differs from the preset 20000, so a damaged reply that was decoded after all would show in
    // the result.
    reply.authResult = 0;
    reply.replyResult = 1;
    CZTSimpleStream stream;
    reply.Encode(stream);
    stream.Encrypt(1);
    const uint8_t* frame = stream.GetFrame();
    // A copy of the sealed frame, from which each damaged variant is made by changing one thing,
    // so each row fails for its own reason.
    std::vector<uint8_t> good(frame, frame + stream.GetFrameSize());

    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    };
    std::vector<uint8_t> longer = good;  // claims a payload far past the bytes the bridge wrote
    // 0x00FFFFF0 is 16,777,200 bytes, while the block holds only the short good frame. A reader
    // that believed the length field at offset 4 would run far past the block's end.
    const uint32_t claimed = 0x00FFFFF0;
    std::memcpy(longer.data() + 4, &claimed, 4);
    std::vector<uint8_t> badTail = good;
    if (!badTail.empty()) badTail.back() ^= 0xFF;  // never empty; the test keeps gcc from warning
    std::vector<uint8_t> badCheck = good;
    // Index 10 lies behind the 8 header bytes and before the tail, so the length and tail tag stay
    // right and the flipped bit has to be caught while unsealing.
    badCheck[10] ^= 0x01;
    const Case cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"length past the reply", longer},
        {"wrong tail tag", badTail},
        {"payload does not unseal", badCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_bridge::SetRawReply(c.frame);
        fake_bridge::SetAlwaysOwnBlock(true);  // exactly the bytes, so ASan sees any read past them
        EXPECT_EQ(C::LoginAuthPassport("pp", 0), 20000);
    }
    fake_bridge::SetRawReply(good);
    // The undamaged frame gives 0 through the same path, which proves that the 20000 answers above
    // came from the damage and not from a frame that was wrong to begin with.
    EXPECT_EQ(C::LoginAuthPassport("pp", 0), 0);
    // Blocks must go back even when their contents did not decode; otherwise each damaged reply
    // would leak one.
    EXPECT_EQ(fake_bridge::BlocksOutstanding(), 0u);
}

TEST_F(Transport, BridgeAnsweringOneWithoutAReplyFails) {
    fake_bridge::SetAnswerWithoutReply(true);
    CZTIsTPVInstalledFunc call;
    // With 5 preset, the two possible answers differ: returning the call's own field would give 5,
    // while treating the missing reply as no answer gives 0.
    call.replyResult = 5;
    EXPECT_EQ(CZTManager::GetInstance()->CallZTFunc(&call), 0);
    EXPECT_EQ(C::IsTPVInstalled(), 0u);
    // Both the direct call and the wrapper reached the bridge, so the zeros come from the missing
    // reply and not from a call that was never made.
    EXPECT_EQ(fake_bridge::CallCount(), 2u);
    EXPECT_EQ(fake_bridge::ForeignFrees(), 0u);  // nothing to give back
}

TEST_F(Transport, TextsConvertAndCutInTheCodePage) {
    struct Case {
        uint32_t codePage;
        std::string narrow;   // the whole text in the code page
        std::u16string wide;  // the same text in UTF-16, which the reply carries back
        uint32_t capacity;    // of the game's buffer
        std::string cut;      // what of it fits: what the buffer holds, and what the reply leaves there
    };
    // The second row's text has 9 bytes: 3 letters, a 2-byte character, a blank and a 3-byte
    // character. Capacity 8 leaves room for 7, but the last character would need bytes 7 to 9, so
    // 6 are kept. In the last row 4 bytes fit and 3 are kept.
    const Case cases[] = {
        {plat::kCpUtf8, "caf\xC3\xA9 \xE4\xB8\xAD", u"caf\u00E9 \u4E2D", 128, "caf\xC3\xA9 \xE4\xB8\xAD"},
        {plat::kCpUtf8, "caf\xC3\xA9 \xE4\xB8\xAD", u"caf\u00E9 \u4E2D", 8, "caf\xC3\xA9 "},  // not inside the last
        {1252, "caf\xE9", u"caf\u00E9", 128, "caf\xE9"},
        {1252, "caf\xE9", u"caf\u00E9", 4, "caf"},
        {949, "a\xB0\xA1\xB3\xAA", u"a\uAC00\uB098", 128, "a\xB0\xA1\xB3\xAA"},
        {949, "a\xB0\xA1\xB3\xAA", u"a\uAC00\uB098", 5, "a\xB0\xA1"},  // 4 bytes fit; not the second syllable
    };
    std::string missing;  // the code pages iconv lacks here: their rows are skipped, and the test says so
    for (const Case& c : cases) {
        if (!plat::IsCodePageAvailable(c.codePage)) {
            missing += " " + std::to_string(c.codePage);
            continue;
        }
        SCOPED_TRACE(std::to_string(c.codePage) + " capacity " + std::to_string(c.capacity));
        // Set on the transport directly: the client object's SetCodePage would also send a call of
        // its own to the bridge.
        CZTManager::GetInstance()->SetCodePage(c.codePage);
        std::u16string sent;
        // The handler holds sent and c by reference, so it is installed anew for each row and must
        // not be called after that row's round.
        fake_bridge::SetHandler([&](uint32_t, CZTFunc* call) {
            auto& f = static_cast<CZTRestrictedWordsFunc&>(*call);
            sent = std::u16string(f.text.view());
            f.found = 1;
            // The reply carries the whole text, not the cut one, so the cut on the way out is
            // tested separately from the cut on the way in.
            f.text = std::u16string_view(c.wide);
            f.replyResult = 1;
            return 1;
        });
        // Exactly capacity bytes, zeroed first: the cut text has at most capacity - 1 bytes, so a
        // terminator always remains behind it.
        std::vector<char> buffer(c.capacity, 0);
        std::memcpy(buffer.data(), c.cut.data(), c.cut.size());
        EXPECT_EQ(C::FilterRestrictedWords(buffer.data(), c.capacity), 1);
        EXPECT_EQ(sent, plat::CodePageToUtf16(c.codePage, c.cut));
        EXPECT_EQ(std::string(buffer.data()), c.cut);
        // Checks the row itself: narrow and wide must be the same text, or the comparisons above
        // would mean nothing.
        EXPECT_EQ(plat::CodePageToUtf16(c.codePage, c.narrow), c.wide);
    }
    // The skip comes after the loop, so the rows whose code pages exist have run and can still
    // fail the test.
    if (!missing.empty()) GTEST_SKIP() << "iconv has no code page" << missing << ": their rows did not run";
}

TEST_F(Transport, ArgumentsAreCutToCapacityAtACharacterBoundary) {
    std::u16string sent;
    fake_bridge::SetHandler([&](uint32_t, CZTFunc* call) {
        sent = std::u16string(static_cast<CZTSetSessionValueFunc&>(*call).key.view());
        // Only the request matters here, so the handler records the key and leaves the reply
        // fields alone.
        return 1;
    });
    // A key of 32 chars keeps 31 bytes: ten 3-byte characters and no part of the eleventh.
    std::string key;
    for (int i = 0; i < 11; ++i) key += "\xE4\xB8\xAD";
    C::SetSessionValue(key.c_str(), "v", 0);
    EXPECT_EQ(sent, std::u16string(10, u'\u4E2D'));
    if (!plat::IsCodePageAvailable(949)) GTEST_SKIP() << "iconv has no code page 949: its case did not run";
    CZTManager::GetInstance()->SetCodePage(949);  // fifteen 2-byte syllables and one byte left over
    std::string korean;
    // Sixteen syllables are 32 bytes, one more than the 31 that fit. Byte 31 is the first half of
    // the sixteenth, which has to be dropped whole.
    for (int i = 0; i < 16; ++i) korean += "\xB0\xA1";
    C::SetSessionValue(korean.c_str(), "v", 0);
    EXPECT_EQ(sent, std::u16string(15, u'\uAC00'));
}

TEST_F(Transport, LongReplyIsCutToTheBuffer) {
    Answer<CZTGetGameFullNameFunc>([](auto& c) {
        c.name = std::u16string_view(std::u16string(300, u'n'));  // the field keeps 127
        c.replyResult = 1;
    });
    char out[128];
    // With no zero byte in the buffer beforehand, the terminator must come from the wrapper. The
    // 127 chars and the terminator fill the 128 bytes exactly.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(C::GetGameFullName(1, out), 1);
    EXPECT_EQ(std::string(out), std::string(127, 'n'));
}

TEST_F(Transport, SetCodePageKeepsItAndTellsTheClientLibrary) {
    AnswerResult(1);
    EXPECT_EQ(C::GetInstance()->SetCodePage(949), 1);
    // Read back from the transport, which shows that the client object stored the value there and
    // did not just forward it.
    EXPECT_EQ(CZTManager::CodePage(), 949u);
    const auto requests = fake_bridge::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 0x2109u);
    EXPECT_EQ(static_cast<CZTSetCodePageFunc&>(*requests[0].call).codePage, 949u);
}

TEST_F(Transport, SetLocaleAndRegion) {
    CZTCOClientObject* client = C::GetInstance();
    // Bridge and call succeed.
    AnswerResult(1);
    // Preset to -1, a value that neither failure below produces, so each store through the
    // pointers can be seen.
    int error = -1, error2 = -1;
    EXPECT_EQ(client->SetLocaleAndRegion(0x200, 2, &error, &error2), 1);
    ASSERT_EQ(fake_bridge::Requests().size(), 1u);
    EXPECT_EQ(fake_bridge::Requests()[0].code, 0x2104u);
    auto& sent = static_cast<CZTSetLocaleFunc&>(*fake_bridge::Requests()[0].call);
    EXPECT_EQ(sent.localeId, 0x200u);
    EXPECT_EQ(sent.region, 2u);
    // The call fails: 3001 and 0 where pointers are given, nothing through null ones.
    AnswerResult(0);
    EXPECT_EQ(client->SetLocaleAndRegion(0x200, 2, &error, &error2), 0);
    EXPECT_EQ(error, 3001);
    EXPECT_EQ(error2, 0);
    EXPECT_EQ(client->SetLocaleAndRegion(0x200, 2, nullptr, nullptr), 0);
    // The bridge refuses: its errors stand and no call is made.
    fake_bridge::Reset();
    fake_bridge::SetLocaleAnswer(0, 77, 78);
    EXPECT_EQ(client->SetLocaleAndRegion(0x300, 1, &error, &error2), 0);
    EXPECT_EQ(error, 77);
    EXPECT_EQ(error2, 78);
    EXPECT_EQ(fake_bridge::CallCount(), 0u);
    // The bridge's own locale export was asked once. It comes first, and its refusal ends the
    // operation before a call is sent.
    ASSERT_EQ(fake_bridge::LocaleCalls().size(), 1u);
    EXPECT_EQ(fake_bridge::LocaleCalls()[0].locale, 0x300u);
}

TEST_F(Transport, SetPatchOptionGoesToTheBridge) {
    EXPECT_EQ(C::GetInstance()->SetPatchOption(3), 1);
    // The option goes through an export of the bridge rather than as an encoded call, so it is
    // recorded here while the call count stays 0.
    EXPECT_EQ(fake_bridge::PatchOptions(), std::vector<uint32_t>{3});
    EXPECT_EQ(fake_bridge::CallCount(), 0u);
}

TEST_F(Transport, AuthClosedCallbackTravelsAsAnIdOfThisProcess) {
    // Static because the lambda captures nothing and can only reach a variable that outlives the
    // function's locals.
    static std::atomic<uint32_t> reason{0};
    const plat::HostCallback callback = [](uint32_t why) { reason = why; };
    AnswerResult(1);
    EXPECT_EQ(C::SetAuthClosedCallback(callback), 1);
    const uint32_t id = static_cast<CZTSetAuthClosedCallbackFunc&>(*fake_bridge::Requests()[0].call).callbackId;
    // The test must stop at id 0, since the next line calls straight through whatever the lookup
    // returns.
    ASSERT_NE(id, 0u);
    plat::FindHostCallback(id)(5);
    EXPECT_EQ(reason.load(), 5u);
}

// ---- single instances and serialized calls ----

struct Counted : CZTSingleton<Counted> {
    // Atomic because a broken singleton would run constructors on several threads at once, and the
    // count has to be right in just that case.
    static inline std::atomic<int> built{0};
    Counted() {
        ++built;
        std::this_thread::yield();  // widen the window in which a second build would start
    }
};

TEST(SingleInstance, IsBuiltOnceUnderEightThreads) {
    // Holds the threads until all eight have arrived, so that their first GetInstance calls fall
    // as close together as possible.
    std::barrier start(8);
    std::vector<Counted*> seen(8);
    std::vector<CZTManager*> managers(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // The vectors are sized before the threads start and each thread writes only its own
            // element, so no lock is needed; the joins below make the results visible here.
            seen[i] = Counted::GetInstance();
            managers[i] = CZTManager::GetInstance();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(Counted::built.load(), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(managers[i], managers[0]);
    }
    // GetInstance answers null when a build throws, and eight null pointers would pass the
    // equality checks above.
    EXPECT_NE(seen[0], nullptr);
}

TEST_F(Transport, CallsFromTwoThreadsNeverOverlap) {
    // Keeps each call inside the bridge for a while, so that two unserialized calls would almost
    // surely meet there.
    fake_bridge::SetCallDelay(std::chrono::microseconds(200));
    fake_bridge::SetHandler([](uint32_t, CZTFunc* call) {
        auto& c = static_cast<CZTGetGameFullNameFunc&>(*call);
        // The name is made from the request's own code, 1 giving "game1", so a caller that got the
        // other thread's reply would notice. Adding to u'0' works for one-digit codes only.
        c.name = std::u16string_view(u"game" + std::u16string(1, char16_t(u'0' + c.uGameCode)));
        c.replyResult = 1;
        return 1;
    });
    std::atomic<int> wrong{0};
    std::barrier start(2);
    auto caller = [&](uint32_t gameCode) {
        start.arrive_and_wait();
        for (int i = 0; i < 50; ++i) {
            char out[128];
            if (C::GetGameFullName(gameCode, out) != 1 || std::string(out) != "game" + std::to_string(gameCode)) ++wrong;
        }
    };
    std::thread a(caller, 1), b(caller, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fake_bridge::MaxCallsInside(), 1u);
    // Two threads with 50 calls each make 100, so serializing the calls neither dropped nor
    // repeated one.
    EXPECT_EQ(fake_bridge::CallCount(), 100u);
}

}  // namespace
}  // namespace gameapi_test
