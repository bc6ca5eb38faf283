/*
 * Checks and reads the numbers in step texts, and puts result values into words. A login's answer
 * is looked up first by call and code together in the short table here. Where no row fits, the
 * kit's reference tables give the meaning, or an empty text.
 */
#include "testpeers/host/host_side.h"

#include <limits>

#include "client/include/reference/result_codes.h"
#include "platform/program_options.h"
#include "serial/events/connection_events.h"

namespace qhost {

bool IsNumber(const std::string& text) { return qtest::IsStepNumber(text); }

uint32_t Number(const std::string& text) { return qtest::StepNumber(text); }

bool IsWideNumber(const std::string& text) {
    return plat::ParseBoundedNumber(text, 0, std::numeric_limits<uint64_t>::max(), true).has_value();
}

uint64_t WideNumber(const std::string& text) {
    // A text that does not parse gives 0, just as "0" does, so IsWideNumber must be asked first.
    return plat::ParseBoundedNumber(text, 0, std::numeric_limits<uint64_t>::max(), true).value_or(0);
}

std::string ReferenceMeaning(const std::string& className, const std::string& field, int64_t value) {
    for (const reference::ResultTable* table : reference::ResultsOf(className)) {
        const bool ofField = table->title.find("`" + field + "`") != std::string::npos;
        // An empty field takes only a table titled exactly "Results:"; the backquotes keep a field
        // from matching inside a longer name.
        if (field.empty() ? table->title != "Results:" : !ofField) continue;
        const char* others = nullptr;
        for (const reference::ResultLine& line : table->lines) {
            if (line.note) continue;  // a line about the field as a whole, not one value
            if (!line.others && line.value == value) return line.meaning;
            // Remembered, not returned, because a later line may name the value exactly and that
            // wins.
            if (line.others) others = line.meaning;
        }
        if (others) return others;
    }
    return "";
}

namespace {

struct CallAnswer {
    uint32_t call;
    int32_t result;
    const char* meaning;
};

constexpr uint32_t kPassportLogin = 0x110C;

// The answers the reference words for another call than the one they answer here.
constexpr CallAnswer kCallAnswers[] = {
    {kPassportLogin, CZTMessengerReplyEvent::kNotSignedIn,
     "call 0x110C was refused by the library: the text is no passport, so it names no user to log in"},
    {kPassportLogin, CZTMessengerReplyEvent::kOtherUser,
     "call 0x110C was refused: the passport is another user's than the one this host's service has online "
     "(log out, 0x110E, first), or the login server answered for another user"},
};

}  // namespace

std::string LoginAnswerMeaning(uint32_t loginCall, int32_t result) {
    // So -7 for 0x110C is worded here, while -7 for another call goes on to the reference.
    for (const CallAnswer& answer : kCallAnswers)
        if (answer.call == loginCall && answer.result == result) return answer.meaning;
    return ReferenceMeaning("CZTMessengerReplyEvent", "nResultCode", result);
}

}  // namespace qhost
