// The service's use of the filtered-word table: its cached file, the wrappers the rest of the
// service calls, and call 0x8018.
#include "infra/smart_stream.h"
#include "platform/text.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kNicknameCategory = 0x10020000;

// Callers may pass null, which becomes an empty text, as a string view must not be built from a
// null pointer.
std::u16string_view TextOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

bool CZTClient::LoadWordFilter() {
    CISmartStream in;
    // If the file cannot be read or parsed, the table loaded before stays in use, because the
    // table is replaced only after a complete parse.
    return ReadSealedFile(plat::Narrow(wordFilterPath_), in) && wordFilter_.Load(in);
}

bool CZTClient::HasRestrictedNickname(const char16_t* text) const {
    return wordFilter_.Contains(TextOf(text), kNicknameCategory);
}

bool CZTClient::HasRestrictedWord(uint32_t category, const char16_t* text) const {
    return wordFilter_.Contains(TextOf(text), category);
}

std::u16string CZTClient::MaskRestrictedWords(uint32_t category, const char16_t* text) const {
    return wordFilter_.Mask(TextOf(text), category);
}

void CZTClient::On(CZTRestrictedWordsFunc& call) {
    const std::u16string_view text = call.text.view();
    if (text.empty()) {
        call.found = 0;
        return AnswerCall(call, 0);
    }
    call.found = wordFilter_.Contains(text, call.category) ? 1 : 0;
    // `found` is taken first, while the words are still readable. For other kinds the text goes
    // back as it came and only `found` tells the outcome.
    if (call.kind == kRestrictedWordsMask) call.text.Assign(wordFilter_.Mask(text, call.category));
    AnswerCall(call, 1);
}
