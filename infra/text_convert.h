// Text that crosses a buffer or an encoding boundary: bounded copies into fixed buffers, the system
// ANSI code page <-> UTF-16 <-> UTF-8, the UTF-8 decoder of XML documents, line-break escapes, XML
// character entities and hexadecimal number texts.
//
// Buffers count their own units: bytes for narrow (ANSI or UTF-8) buffers, UTF-16 units for wide
// ones. A capacity always includes the terminating zero. Sources are zero-terminated unless they are
// views. Nothing here keeps state or takes a lock; only the functions that return a new text object
// throw, and only std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Capacity > 0: writes exactly `capacity` units: at most capacity - 1 of the source, zeros behind
// them, a zero at capacity - 1. Capacity 0: the whole source and its terminator (the caller has
// the room). A null source copies as the empty text.
char* StrNCopyA(char* dest, const char* src, std::size_t capacity);
char16_t* StrNCopyW(char16_t* dest, const char16_t* src, std::size_t capacity);

// System ANSI code page <-> UTF-16, all or nothing: the converted text when it fits in capacity - 1
// units, else the empty text; never cut (positions within the capacity behind the terminator may
// then have been written). A null source leaves the destination untouched.
// Capacity 0 converts the whole source: AnsiToWide then needs one unit per source byte plus the
// terminator, WideToAnsi needs WideToAnsiSize(src) bytes.
char16_t* AnsiToWide(char16_t* dest, const char* src, std::size_t capacity);
char* WideToAnsi(char* dest, const char16_t* src, std::size_t capacity);
// Bytes that WideToAnsi writes with capacity 0, the terminator included.
std::size_t WideToAnsiSize(const char16_t* src);

// Zero the `capacity` bytes of the destination, then write as many whole characters of the UTF-8
// form as fit in capacity - 1 bytes. Capacity 0 writes nothing.
char* WideToUtf8(char* dest, const char16_t* src, std::size_t capacity);
char* AnsiToUtf8(char* dest, const char* src, std::size_t capacity);

// Lenient UTF-8 of XML documents, up to the first zero byte (or the end of the view): overlong
// 2- and 3-byte forms are taken, continuation bytes are not checked, 4-byte forms become surrogate
// pairs, and a character that decodes to U+0000 ends the text. A byte that cannot start a
// character gives U+FFFD; a sequence cut short by the end gives U+FFFD and ends the text.
std::u16string Utf8ToWide(const char* utf8);
std::u16string Utf8ToWide(std::string_view utf8);

// "\n" -> line feed, "\r" -> carriage return, "\" before any other unit -> that unit. Stops at the
// first zero unit; a backslash at the very end is kept.
std::u16string UnescapeLineBreaks(std::u16string_view text);

// &amp; &lt; &gt; &quot; &apos; (case-sensitive), &#<decimal>; and &#x<hex>; (low 16 bits). Any other
// name makes the whole result empty. An "&" with no ";" behind it is kept as written.
std::u16string DecodeXmlEntities(std::u16string_view text);

// 1 when the text is an optional "-" or "0x" and hexadecimal digits, no digit beyond index 255;
// else 0. `limit` counts characters; 0 means up to the terminator. A null text is invalid.
int IsHexStringA(const char* text, std::size_t limit);
int IsHexStringW(const char16_t* text, std::size_t limit);
