// Text helpers of the error and log reports: secrets masked before a text leaves its caller
// (infra/secret_mask.h), and query values escaped so that no text can add, end or change a field of
// a report's query.
#pragma once

#include <string>
#include <string_view>

#include "infra/secret_mask.h"

// The text as UTF-8 with every byte but A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex).
// Unpaired surrogates become U+FFFD first.
std::u16string EscapeQueryValue(std::u16string_view text);

// Cuts `url` to at most `units` units without leaving a broken %XX escape at its end.
void CutEscapedUrl(std::u16string& url, std::size_t units);
