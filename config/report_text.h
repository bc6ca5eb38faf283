// Text helpers of the error and log reports: secrets masked before a text leaves its caller, and
// query values escaped so that no text can add, end or change a field of a report's query.
#pragma once

#include <string>
#include <string_view>

// True for a field name that carries a secret. Folded to lower case and without "_", "-" and ".",
// the name holds "password", "passwd", "passport", "secret", "token" or "credential", ends in "pwd"
// or "key", or is "pass", "pin", "auth", "authorization" or "bqs" (the passport cookie).
bool IsSecretName(std::u16string_view name);

// Replaces with kMaskedSecret the value of every secret name (a run of letters, digits, "_", "-" and
// "."), in the forms logs and reports carry:
//   name=value  name: value  (blanks around the separator; a header line too)
//   "name":"value"  name='value'  (JSON, attributes: the quotes stay, escapes are skipped)
//   <name>value</name>  (XML: the element's text)
//   name%3Dvalue  (URL-encoded)
// An unquoted value runs to the end of its line or to the "&" (or "%26") that ends a query field.
std::u16string MaskSecrets(std::u16string_view text);

// The text as UTF-8 with every byte but A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex).
// Unpaired surrogates become U+FFFD first.
std::u16string EscapeQueryValue(std::u16string_view text);

// Cuts `url` to at most `units` units without leaving a broken %XX escape at its end.
void CutEscapedUrl(std::u16string& url, std::size_t units);
