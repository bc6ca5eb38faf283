// The declared codec beside a hand-written one over the same section core: a 0x1105 reply holding
// eight virtual users, encoded into a fresh stream and decoded into a fresh object, as every call
// does. The hand-written pair is what each class would carry without the declaration; the ratio of
// the two is the price of the generic codec.
#include <benchmark/benchmark.h>

#include <string>

#include "calls/virtual_user.h"
#include "serial/section.h"
#include "serial/simple_stream.h"

namespace {

// Eight users whose ids run from 1 to 8 and levels from 40 to 47, while the strings are the same
// for each, so both codecs carry an identical load.
CZTGetMyVirtualUserListFunc Reply() {
    CZTGetMyVirtualUserListFunc reply;
    reply.replyResult = 1;
    for (uint32_t i = 0; i < 8; ++i) {
        CZTVirtualUserInfo& user = reply.virtualUsers.emplace_back();
        user.uGameCode = 0x10002;
        user.uVirtualIDcode = i + 1;
        user.szNickName = u"Character name";
        user.position = u"Server 3, town square";
        user.metaData = u"class=mage;guild=Night Watch";
        user.flag1 = 1, user.level = 40 + i;
    }
    return reply;
}

// The order of the calls is the wire layout: DecodeByHand must read the fields in the same order
// and widths, with metaData last, after level.
void EncodeByHand(const CZTGetMyVirtualUserListFunc& reply, CZTSimpleStream& stream) {
    CZTSerializableEncoder section(stream, reply.Header());
    section.EncodeU32(reply.replyResult);
    section.EncodeU32(uint32_t(reply.virtualUsers.size()));
    for (const CZTVirtualUserInfo& user : reply.virtualUsers) {
        // Scoped to one pass, so each user's encoder is destroyed before the next is built on the
        // same stream, while the reply's own stays alive around them all.
        CZTSerializableEncoder item(stream, user.Header());
        item.EncodeU32(user.uGameCode);
        item.EncodeU32(user.uVirtualIDcode);
        item.EncodeStringW(user.szNickName.view());
        item.EncodeStringW(user.position.view());
        item.EncodeU8(uint8_t(user.flag1));
        item.EncodeU8(uint8_t(user.flag2));
        item.EncodeU8(uint8_t(user.flag3));
        item.EncodeU32(user.level);
        item.EncodeStringW(user.metaData.view());
    }
}

bool DecodeByHand(CZTGetMyVirtualUserListFunc& reply, CZTSimpleStream& stream) {
    CZTSerializableDecoder section(stream, reply.tag);
    // A refused section returns before the reply is touched, so the caller's object keeps what it
    // held.
    if (!section.IsAccepted()) return false;
    reply.replyResult = section.DecodeU32();
    reply.virtualUsers.clear();
    const uint32_t count = section.DecodeU32();
    // Bounds the loop by what is left in the section, at eight to an item and rounded up: 20
    // remaining gives (20 + 7) / 8 = 3. A count far larger than the data therefore cannot keep the
    // loop running.
    const uint32_t fits = (section.Remaining() + 7) / 8;
    CZTVirtualUserInfo user;
    for (uint32_t i = 0; i < count && i < fits; ++i) {
        CZTSerializableDecoder item(stream, user.tag);
        if (item.IsAccepted()) {
            user.uGameCode = item.DecodeU32();
            user.uVirtualIDcode = item.DecodeU32();
            item.DecodeStringW(user.szNickName.GetBuffer(), 32);
            item.DecodeStringW(user.position.GetBuffer(), 64);
            user.flag1 = item.DecodeU8();
            user.flag2 = item.DecodeU8();
            user.flag3 = item.DecodeU8();
            user.level = item.DecodeU32();
            item.DecodeStringW(user.metaData.GetBuffer(), 1000);
        }
        reply.virtualUsers.push_back(user);
    }
    return true;
}

// The source is built once, outside the timed loop; the stream and the target are made anew in
// each pass, so their construction is part of the measured time.
void BM_DeclaredCodec(benchmark::State& state) {
    const CZTGetMyVirtualUserListFunc source = Reply();
    for (auto _ : state) {
        CZTSimpleStream stream;
        source.Encode(stream);
        stream.Rewind(false);
        CZTGetMyVirtualUserListFunc target;
        benchmark::DoNotOptimize(target.Decode(stream));
    }
}

void BM_HandWrittenCodec(benchmark::State& state) {
    const CZTGetMyVirtualUserListFunc source = Reply();
    for (auto _ : state) {
        CZTSimpleStream stream;
        EncodeByHand(source, stream);
        // The same stream is written and then read, so it has to be rewound between the two.
        stream.Rewind(false);
        CZTGetMyVirtualUserListFunc target;
        benchmark::DoNotOptimize(DecodeByHand(target, stream));
    }
}

BENCHMARK(BM_DeclaredCodec);
BENCHMARK(BM_HandWrittenCodec);

}  // namespace

// Defines main, so it stands outside the unnamed namespace; the registrations above have run by
// the time main starts.
BENCHMARK_MAIN();
