// Secrets masked before a text leaves its caller: into a report, a log line or the check log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a field name that carries a secret. Folded to lower case and without "_", "-" and ".",
// the name holds "password", "passwd", "passport", "secret", "token", "credential" or
// "authorization", ends in "pwd" or "key", or is "pass", "pw", "pin", "auth", "bqs" (the passport
// cookie), "md" or "sid" (the error report's and the game log's ticket cookies).
bool IsSecretName(std::u16string_view name);

// Replaces with kMaskedSecret the value of every secret name (a run of letters, digits, "_", "-" and
// "."), in the forms logs and reports carry:
//   name=value  name: value  (blanks around the separator; a header line too)
//   "name":"value"  name='value'  (JSON, attributes: the quotes stay, escapes are skipped)
//   <name>value</name>  <name attr="...">value</name>  (XML: the element's text, CDATA and all)
//   <ns:name>value</ns:name>  (an element of a namespace)
//   name%3Dvalue  name%253Dvalue  (URL-encoded, once or more)
//   login=id=value  login: id:value  (a login field's password after its id)
// the password of a URL's user part (scheme://user:password@host), and a passport text wherever it
// stands ("QS<version>:" and three more fields or more, up to a blank or a field separator). An
// unquoted value runs to the end of its line or to the "&" (or "%26", encoded once or more) that
// ends a query field.
// Every occurrence of a registered secret value is replaced too, whatever form carries it.
std::u16string MaskSecrets(std::u16string_view text);

// A secret value this process holds (a password, a passport, a ticket cookie), blanked by value in
// everything MaskSecrets returns from now on. Only its length and digests are kept, never the text.
// Values under kMinSecretValueUnits are not taken (so short a word would blank ordinary text, and
// the form rules still cover it); at most kMostSecretValues are kept, the one registered longest
// ago going first (registering a kept value again makes it the newest). Any thread.
inline constexpr std::size_t kMinSecretValueUnits = 4;
// Room for a session's secrets (password, its hashed form, passports renewed a while, tickets,
// cookies, room passwords) while each masked line stays one pass per value.
inline constexpr std::size_t kMostSecretValues = 64;
void RegisterSecretValue(std::u16string_view value);
