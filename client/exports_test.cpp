// The library as a host sees it: loaded with dlopen, entered only through its exports. No service
// is needed: the calls used here are answered inside the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "calls/call_factory.h"
#include "platform/host_blocks.h"
#include "serial/simple_stream.h"

namespace {

using CallFn = int (*)(uint32_t, const void*, void**, uint32_t*);
using Call2Fn = int (*)(uint32_t, const void*, uint32_t, void**, uint32_t*);
using FreeFn = void (*)(void*);

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded once and kept: the library's never-destroyed registries would read as leaks once unloaded.
        static void* const library = ::dlopen(QUORLINK_PATH, RTLD_NOW | RTLD_LOCAL);
        library_ = library;
        ASSERT_NE(library_, nullptr) << ::dlerror();
        call_ = reinterpret_cast<CallFn>(::dlsym(library_, "ZTCO_CallZTFunc"));
        call2_ = reinterpret_cast<Call2Fn>(::dlsym(library_, "ZTCO_CallZTFunc2"));
        free_ = reinterpret_cast<FreeFn>(::dlsym(library_, "ZTCO_MemoryFree"));
        ASSERT_TRUE(call_ && call2_ && free_);
    }
    static std::vector<uint8_t> Request(CZTFunc& call, uint8_t cryptor = 0) {
        CZTSimpleStream out;
        call.direction = 1;
        EXPECT_EQ(call.Encode(out), 1);
        if (cryptor) {
            EXPECT_EQ(out.Encrypt(cryptor), 1);
        }
        const uint8_t* frame = out.GetFrame();
        return {frame, frame + out.GetFrameSize()};
    }

    // The reply frame's payload length and the reply decoded into `into`.
    static uint32_t Decode(const void* frame, uint32_t size, CZTFunc& into) {
        CZTSimpleStream in;
        EXPECT_EQ(in.SetFrame(frame, size, true), 1);
        into.direction = 0;
        EXPECT_EQ(into.Decode(in), 1);
        uint32_t payload = 0;
        std::memcpy(&payload, static_cast<const uint8_t*>(frame) + 4, 4);
        return payload;
    }

    // The reply length of a call answered in place, from a generous buffer.
    uint32_t ReplyLength(uint32_t code, const std::vector<uint8_t>& request) {
        std::vector<uint8_t> buffer(4096);
        void* reply = buffer.data();
        uint32_t length = uint32_t(buffer.size());
        EXPECT_EQ(call_(code, request.data(), &reply, &length), 1);
        EXPECT_EQ(reply, buffer.data());
        return length;
    }

    void* library_ = nullptr;
    CallFn call_ = nullptr;
    Call2Fn call2_ = nullptr;
    FreeFn free_ = nullptr;
};

TEST_F(ExportsTest, TheReplyGoesToTheHostBufferWhenItFitsElseToABlockFreedOnce) {
    CZTSetCodePageFunc codePage;  // answered with 1 before any initialization
    const auto request = Request(codePage);
    const uint32_t size = ReplyLength(0x2109, request);
    ASSERT_GT(size, 12u);

    struct Case {
        const char* name;
        bool hostBuffer;
        uint32_t room;
        bool inPlace;
    };
    const Case cases[] = {
        {"exact fit", true, size, true},
        {"generous", true, size + 100, true},
        {"one byte short", true, size - 1, false},
        {"no buffer, generous length", false, size + 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(size + 100, 0xEE);
        void* reply = c.hostBuffer ? buffer.data() : nullptr;
        uint32_t length = c.room;
        ASSERT_EQ(call_(0x2109, request.data(), &reply, &length), 1);
        EXPECT_EQ(length, size);
        CZTSetCodePageFunc answer;
        Decode(reply, length, answer);
        EXPECT_EQ(answer.replyResult, 1u);
        if (c.inPlace) {
            EXPECT_EQ(reply, buffer.data());
            free_(reply);  // the host's own buffer: ignored
        } else {
            EXPECT_NE(reply, buffer.data());
            EXPECT_EQ(buffer[0], 0xEE);  // the host's buffer untouched
            // Recorded in the program's table while out, where a bridge looks it up.
            EXPECT_TRUE(plat::ForgetHostBlock(reply));
            EXPECT_TRUE(plat::RecordHostBlock(reply));
            free_(reply);
            EXPECT_FALSE(plat::ForgetHostBlock(reply));
            free_(reply);  // a second free of the same block is ignored (ASan would see a double free)
        }
        EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    free_(nullptr);
    int local = 0;
    free_(&local);
}

TEST_F(ExportsTest, RepliesAreSealedAsTheExportAndTheHostAsk) {
    CZTSetCodePageFunc codePage;
    const auto v1Request = Request(codePage, 1);
    const uint32_t plain = ReplyLength(0x2109, Request(codePage));
    // A v1 request through the first export still gets a v0 reply.
    EXPECT_EQ(ReplyLength(0x2109, v1Request), plain);

    for (uint32_t cryptor : {0u, 1u}) {
        SCOPED_TRACE(cryptor);
        std::vector<uint8_t> buffer(4096);
        void* reply = buffer.data();
        uint32_t length = uint32_t(buffer.size());
        ASSERT_EQ(call2_(0x2109, v1Request.data(), cryptor, &reply, &length), 1);
        CZTSetCodePageFunc answer;
        Decode(reply, length, answer);
        EXPECT_EQ(answer.replyResult, 1u);
        EXPECT_EQ(length, plain + 10 * cryptor);
    }
}

TEST_F(ExportsTest, RefusedCallsLeaveTheReplyPointerAndLengthAlone) {
    CZTSetCodePageFunc codePage;
    auto request = Request(codePage);
    std::vector<uint8_t> buffer(4096);
    void* reply = buffer.data();
    uint32_t length = 4096;
    EXPECT_EQ(call_(0xEEEE, request.data(), &reply, &length), 0);  // no class has the code
    EXPECT_EQ(call_(0xA00C, request.data(), &reply, &length), 0);  // a class without a factory entry
    EXPECT_EQ(call_(0x2109, nullptr, &reply, &length), 0);
    EXPECT_EQ(call_(0x2109, request.data(), nullptr, &length), 0);
    EXPECT_EQ(call_(0x2109, request.data(), &reply, nullptr), 0);
    EXPECT_EQ(call2_(0x2109, request.data(), 2, &reply, &length), 0);  // no such cryptor

    std::vector<uint8_t> corrupt = request;
    corrupt[corrupt.size() - 1] ^= 0xFF;  // tail tag
    EXPECT_EQ(call_(0x2109, corrupt.data(), &reply, &length), 0);
    std::vector<uint8_t> huge = request;
    const uint32_t big = 0x7FFFFFF0;
    std::memcpy(huge.data() + 4, &big, 4);  // a length word far beyond the frame must not be followed
    EXPECT_EQ(call_(0x2109, huge.data(), &reply, &length), 0);
    EXPECT_EQ(reply, buffer.data());
    EXPECT_EQ(length, 4096u);
}

// Before CZTInitializeFunc only a few codes are answered; the others get result 0 without any
// service (the library starts none before initialization).
TEST_F(ExportsTest, TheGateAnswersOnlyItsCodesBeforeInitialization) {
    struct Case {
        uint32_t code;
        uint32_t result;
    };
    const Case cases[] = {
        {0x2001, 0},  // own profile: not before initialization
        {0x1002, 0},  // window registration: not before initialization
        {0x4004, 0},  // a call always sent: not sent before initialization
        {0x2109, 1},  // code page: passes
        {0x8021, 1},  // game summary: passes
        {0x8017, 1},  // game manager present: passes, answered with 1
        {0x8019, 0},  // minimise all: passes, no desktop shell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto call = CreateFuncByCode(CallCode(c.code));
        ASSERT_TRUE(call);
        const auto request = Request(*call);
        std::vector<uint8_t> buffer(64 * 1024);
        void* reply = buffer.data();
        uint32_t length = uint32_t(buffer.size());
        ASSERT_EQ(call_(c.code, request.data(), &reply, &length), 1);
        auto answer = CreateFuncByCode(CallCode(c.code));
        Decode(reply, length, *answer);
        EXPECT_EQ(answer->replyResult, c.result);
        if (reply != buffer.data()) free_(reply);
    }
}

}  // namespace
