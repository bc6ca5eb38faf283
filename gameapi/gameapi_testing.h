// Test support of the game-side API: a fixture over the fake bridge (testpeers/fake_bridge) with
// UTF-8 as the transport's code page, and the rows of the table-driven catalogue test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gameapi/manager.h"
#include "platform/codepage.h"
#include "serial/simple_stream.h"
#include "testpeers/fake_bridge/fake_bridge.h"

namespace gameapi_test {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_bridge::Reset();
        CZTManager::GetInstance()->SetCodePage(plat::kCpUtf8);
    }
    void TearDown() override {
        CZTManager::GetInstance()->SetCodePage(0);
        fake_bridge::Reset();
    }

    // The fake bridge answers each call through `reply` (which fills the call's reply fields) with 1.
    template <class F>
    static void Answer(std::function<void(F&)> reply) {
        fake_bridge::SetHandler([reply](uint32_t, CZTFunc* call) {
            if (call) reply(static_cast<F&>(*call));
            return 1;
        });
    }
    static void AnswerResult(int result) {
        fake_bridge::SetHandler([result](uint32_t, CZTFunc* call) {
            if (call) call->replyResult = uint32_t(result);
            return 1;
        });
    }
    static void Fail() {
        fake_bridge::SetHandler([](uint32_t, CZTFunc*) { return 0; });
    }
};

// The unsealed request payload of a call as the API must send it.
inline std::vector<uint8_t> RequestPayload(CZTFunc& call) {
    CZTSimpleStream stream;
    call.direction = 1;
    call.Encode(stream);
    return std::vector<uint8_t>(stream.Data() + CZTSimpleStream::kFrameHeaderSize, stream.Data() + stream.PayloadEnd());
}

// One operation of the catalogue: the call it must send (built as a fresh call of its code with the
// request fields the row expects), the reply the fake bridge gives, and the operation run with its
// expected return and copy-out.
struct CatalogueRow {
    std::string name;
    uint32_t code = 0;
    std::function<std::unique_ptr<CZTFunc>()> expected;
    std::function<void(CZTFunc&)> reply;
    std::function<void()> run;
};

inline void PrintTo(const CatalogueRow& row, std::ostream* os) { *os << row.name; }

// What the fake bridge answers as the result of a row that returns the result.
inline constexpr int kAnswer = 7;

template <class F>
std::unique_ptr<CZTFunc> NewCall() {
    return fake_bridge::NewCall(uint32_t(F::kCode));
}

template <class F>
CatalogueRow Row(std::string name, std::function<void(F&)> request, std::function<void(F&)> reply,
                 std::function<void()> run) {
    return {std::move(name), uint32_t(F::kCode),
            [request] {
                std::unique_ptr<CZTFunc> call = NewCall<F>();
                if (call) request(static_cast<F&>(*call));
                return call;
            },
            [reply](CZTFunc& call) { reply(static_cast<F&>(call)); }, std::move(run)};
}

// A row whose operation returns the result: the fake bridge answers kAnswer.
template <class F>
CatalogueRow Returns(std::string name, std::function<void(F&)> request, std::function<int()> op) {
    return Row<F>(std::move(name), std::move(request), [](F& c) { c.replyResult = kAnswer; },
                  [op] { EXPECT_EQ(op(), kAnswer); });
}

// The rows of each area (catalogue_*_test.cpp); the catalogue test runs them all as one table.
std::vector<CatalogueRow> CoreRows();
std::vector<CatalogueRow> ProfileRows();
std::vector<CatalogueRow> SocialRows();
std::vector<CatalogueRow> UtilityRows();
std::vector<CatalogueRow> SessionRows();
std::vector<CatalogueRow> HandleRows();

}  // namespace gameapi_test
