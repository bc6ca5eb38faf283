/*
 * Encodes real calls into request frames and checks which fate the reader gives them. One test
 * covers a call whose frame travels scrambled, the other a plain call with an unknown code, a
 * short length, no frame and a damaged head.
 */
#include "service/core/call_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "calls/call_factory.h"
#include "calls/call_scramble.h"
#include "serial/simple_stream.h"

namespace {

// The direction is set before encoding because the reader decodes frames as requests. The bytes
// are copied out since the stream ends with this function.
std::vector<uint8_t> RequestFrame(CZTFunc& call) {
    CZTSimpleStream stream;
    call.direction = 1;
    call.Encode(stream);
    return std::vector<uint8_t>(stream.GetFrame(), stream.GetFrame() + stream.GetFrameSize());
}

TEST(ServiceRequestTest, AScrambledCallDecodesOnlyAfterItsScrambleIsUndone) {
    CZTLoginPassportFunc login;
    login.loginId.Assign(u"someone");
    login.password.Assign(u"pa55word");
    std::vector<uint8_t> frame = RequestFrame(login);
    // As it stands in the call area the frame is scrambled; the plain form is not what a client sends.
    const ServiceRequest plain = ReadServiceRequest(0x110A, frame.data(), uint32_t(frame.size()));
    // The reader applies the scramble to these plain bytes, which garbles them, so the decode
    // fails.
    EXPECT_EQ(plain.fate, ServiceRequest::Fate::Refused);
    EXPECT_FALSE(plain.call);

    // The same function scrambles here and unscrambles in the reader, so applying it twice
    // restores the frame.
    ScrambleCallBuffer(frame.data(), uint32_t(frame.size()));
    const std::vector<uint8_t> inArea = frame;
    const ServiceRequest read = ReadServiceRequest(0x110A, frame.data(), uint32_t(frame.size()));
    // Stops the test before the dereference below, as the call is null for any other fate.
    ASSERT_EQ(read.fate, ServiceRequest::Fate::Decoded);
    const auto& decoded = static_cast<const CZTLoginPassportFunc&>(*read.call);
    EXPECT_EQ(std::u16string(decoded.password.c_str()), u"pa55word");
    EXPECT_EQ(frame, inArea);  // undone on a copy
}

TEST(ServiceRequestTest, UnknownCodesAndDamagedFramesAreNotRun) {
    CZTGetSessionValueFunc get(u"key");
    std::vector<uint8_t> frame = RequestFrame(get);
    EXPECT_EQ(ReadServiceRequest(0x8007, frame.data(), uint32_t(frame.size())).fate, ServiceRequest::Fate::Decoded);
    EXPECT_EQ(ReadServiceRequest(0x1FFF, frame.data(), uint32_t(frame.size())).fate,
              ServiceRequest::Fate::UnknownCode);
    EXPECT_EQ(ReadServiceRequest(0x8007, frame.data(), uint32_t(frame.size() - 1)).fate,
              ServiceRequest::Fate::Refused);  // the frame runs past the length word
    // The code is known, so a missing frame is refused rather than reported as unknown.
    EXPECT_EQ(ReadServiceRequest(0x8007, nullptr, 0).fate, ServiceRequest::Fate::Refused);
    // This changes the shared frame in place, so it has to follow the checks that need it intact.
    frame[0] ^= 0xFF;  // a head tag of no cryptor
    EXPECT_EQ(ReadServiceRequest(0x8007, frame.data(), uint32_t(frame.size())).fate, ServiceRequest::Fate::Refused);
}

}  // namespace
