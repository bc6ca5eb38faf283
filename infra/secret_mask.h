// Secrets masked before a text leaves its caller: into a report, a log line or the check log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a field name that carries a secret. Folded to lower case and without "_", "-" and ".",
// the name holds "password", "passwd", "passport", "secret", "token", "credential" or
// "authorization", ends in "pwd" or "ticket", ends in one of the secret keys ("apikey", "hashkey"
// the password's hash key, "signingkey", "privatekey", "cryptorkey", "encryptionkey"), or is "pass",
// "pw", "pin", "auth", "bqs" (the passport cookie), "md" or "sid" (the error report's and the game
// log's ticket cookies). Other keys are no secret: a session's "uSerialKey" ties the log lines of
// one session together.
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
// Every occurrence of a registered secret value is replaced too: as it is, XML-escaped (named and
// numeric references), JSON-escaped, %-encoded once (UTF-8 for what is not ASCII), and with line
// breaks (CR, LF) standing anywhere in it; the line breaks stay, each part between them is masked.
std::u16string MaskSecrets(std::u16string_view text);

// Which ring a registered value is kept in. The login's own secrets have rings of their own, one
// per kind, so no number of other values (room passwords, cookies) pushes them out, and passports
// renewed many times push out only older passports, never the login's password.
enum class SecretKind {
    kOther,          // a room password, a cookie, a ticket handed to a launcher
    kLoginPassword,  // the login's password, its hashed form, its security answer or PC-bang text
    kLoginPassport,  // the passports the login holds, renews or hands on
    kLoginTicket,    // the game ticket the login was given
};

// A secret value this process holds, blanked by value in everything MaskSecrets returns from now
// on. Only its length and digests are kept, never the text; its line breaks are not part of it.
// Values under kMinSecretValueUnits are not taken (so short a word would blank ordinary text, and
// the form rules still cover it); each ring keeps its newest values, the one registered longest ago
// going first (registering a kept value again makes it the newest). Any thread.
inline constexpr std::size_t kMinSecretValueUnits = 4;
// Room for the other values (room passwords, cookies, tickets handed on) while each masked line
// stays one pass per distinct length of value and per form.
inline constexpr std::size_t kMostSecretValues = 64;
// Room in each login ring: a password, its hash and answers; a passport renewed a while.
inline constexpr std::size_t kMostLoginSecretValues = 8;
void RegisterSecretValue(std::u16string_view value, SecretKind kind = SecretKind::kOther);
