#include "testpeers/host/host_side.h"

#include <limits>

#include "platform/program_options.h"

namespace qhost {

bool IsNumber(const std::string& text) { return qtest::IsStepNumber(text); }

uint32_t Number(const std::string& text) { return qtest::StepNumber(text); }

bool IsWideNumber(const std::string& text) {
    return plat::ParseBoundedNumber(text, 0, std::numeric_limits<uint64_t>::max(), true).has_value();
}

uint64_t WideNumber(const std::string& text) {
    return plat::ParseBoundedNumber(text, 0, std::numeric_limits<uint64_t>::max(), true).value_or(0);
}

}  // namespace qhost
