#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/text.h"

namespace plat {
namespace {

struct CodePageName {
    uint32_t number;
    const char* charset;
};

// The iconv charset of each code page this system expects to meet; any other number is tried as
// "CP<number>".
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},          {737, "CP737"},          {775, "CP775"},
    {850, "CP850"},          {852, "CP852"},          {855, "CP855"},
    {857, "CP857"},          {860, "CP860"},          {861, "CP861"},
    {862, "CP862"},          {863, "CP863"},          {864, "CP864"},
    {865, "CP865"},          {866, "CP866"},          {869, "CP869"},
    {874, "CP874"},          {932, "CP932"},          {936, "CP936"},
    {949, "CP949"},          {950, "CP950"},          {1250, "CP1250"},
    {1251, "CP1251"},        {1252, "CP1252"},        {1253, "CP1253"},
    {1254, "CP1254"},        {1255, "CP1255"},        {1256, "CP1256"},
    {1257, "CP1257"},        {1258, "CP1258"},        {10000, "MACINTOSH"},
    {20127, "ANSI_X3.4-1968"}, {20866, "KOI8-R"},     {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},  {50220, "ISO-2022-JP"},
    {51932, "EUC-JP"},       {51936, "EUC-CN"},       {51949, "EUC-KR"},
    {54936, "GB18030"},
};

// Locale charsets that name a code page by another name.
constexpr CodePageName kCharsetAliases[] = {
    {932, "SHIFT_JIS"}, {932, "SJIS"}, {936, "GB2312"}, {936, "GBK"},
    {950, "BIG5"},      {874, "TIS-620"},
};

// Charset names compare without case, "-" or "_" ("UTF8", "utf-8").
std::string Normalized(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

uint32_t CodePageOfCharset(std::string_view charset) {
    const std::string name = Normalized(charset);
    // The plain C locale is ASCII; its text here is UTF-8 in practice.
    if (name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII") return kCpUtf8;
    for (const auto& list : {std::span<const CodePageName>(kCodePages), std::span<const CodePageName>(kCharsetAliases)})
        for (const auto& cp : list)
            if (Normalized(cp.charset) == name) return cp.number;
    return kCpUtf8;
}

uint32_t LocaleCodePage() {
    static const uint32_t codePage = [] {
        const locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (loc == locale_t(0)) return kCpUtf8;
        const char* charset = nl_langinfo_l(CODESET, loc);
        const uint32_t cp = CodePageOfCharset(charset != nullptr ? charset : "");
        freelocale(loc);
        return cp;
    }();
    return codePage;
}

std::atomic<uint32_t> gAnsiOverride{0};

std::string CharsetOf(uint32_t codePage) {
    for (const auto& cp : kCodePages)
        if (cp.number == codePage) return cp.charset;
    return "CP" + std::to_string(codePage);
}

constexpr const char* kUtf16Charset = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// iconv descriptors are not shareable between threads; each thread keeps the few it uses open.
class IconvCache {
public:
    ~IconvCache() {
        for (const auto& e : entries_)
            if (e.cd != kNoIconv) iconv_close(e.cd);
    }

    // kNoIconv when iconv does not know the code page.
    iconv_t Get(uint32_t codePage, bool toUtf16) {
        for (const auto& e : entries_)
            if (e.codePage == codePage && e.toUtf16 == toUtf16) return e.cd;
        const std::string charset = CharsetOf(codePage);
        const iconv_t cd = toUtf16 ? iconv_open(kUtf16Charset, charset.c_str())
                                   : iconv_open(charset.c_str(), kUtf16Charset);
        entries_.push_back({codePage, toUtf16, cd});
        return cd;
    }

private:
    struct Entry {
        uint32_t codePage;
        bool toUtf16;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

IconvCache& Cache() {
    thread_local IconvCache cache;
    return cache;
}

// Output of a conversion: written into the caller's span while it has room, then only counted
// (through a scratch buffer), so one pass both converts and measures.
template <typename Unit>
class Output {
public:
    explicit Output(std::span<Unit> out) : out_(out), fits_(!out.empty()) {}

    // Runs iconv over the input (or, with in == nullptr, resets the shift state); returns 0 when it
    // is all taken, else iconv's errno (EILSEQ, EINVAL).
    int Convert(iconv_t cd, char** in, std::size_t* inLeft) {
        for (;;) {
            char* dst = fits_ ? reinterpret_cast<char*>(out_.data() + used_) : reinterpret_cast<char*>(scratch_);
            std::size_t room = fits_ ? (out_.size() - used_) * sizeof(Unit) : sizeof(scratch_);
            char* const start = dst;
            const std::size_t r = iconv(cd, in, inLeft, &dst, &room);
            const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
            const std::size_t units = static_cast<std::size_t>(dst - start) / sizeof(Unit);
            (fits_ ? used_ : counted_) += units;
            if (err != E2BIG) return err;
            // Every character fits the scratch buffer, so E2BIG there always came with progress.
            if (!fits_ && units == 0) return EILSEQ;
            fits_ = false;
        }
    }

    void Put(const Unit* units, std::size_t n) {
        if (fits_ && out_.size() - used_ >= n) {
            std::copy(units, units + n, out_.data() + used_);
            used_ += n;
        } else {
            fits_ = false;
            counted_ += n;
        }
    }

    ConvertResult Result() const {
        const std::size_t size = used_ + counted_;
        return {size <= out_.size() ? ConvertStatus::kOk : ConvertStatus::kTooSmall, size};
    }

private:
    std::span<Unit> out_;
    bool fits_;
    std::size_t used_ = 0;
    std::size_t counted_ = 0;
    Unit scratch_[256 / sizeof(Unit)];
};

template <typename Unit, typename Text>
ConvertResult CopyOut(const Text& text, std::span<Unit> out) {
    Output<Unit> o(out);
    o.Put(text.data(), text.size());
    return o.Result();
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

uint32_t SystemAnsiCodePage() {
    const uint32_t forced = gAnsiOverride.load(std::memory_order_relaxed);
    return forced != 0 ? forced : LocaleCodePage();
}

uint32_t ResolveCodePage(uint32_t codePage) { return codePage == kCpAcp ? SystemAnsiCodePage() : codePage; }

bool IsCodePageAvailable(uint32_t codePage) {
    codePage = ResolveCodePage(codePage);
    return codePage == kCpUtf8 || Cache().Get(codePage, false) != kNoIconv;
}

std::string CodePageDefaultChar(uint32_t codePage) {
    codePage = ResolveCodePage(codePage);
    if (codePage == kCpUtf8) return Utf16ToUtf8(std::u16string(1, kReplacementChar));
    return Utf16ToCodePage(codePage, u"?").value_or(std::string());
}

ConvertResult CodePageToUtf16(uint32_t codePage, std::string_view in, std::span<char16_t> out) {
    codePage = ResolveCodePage(codePage);
    if (codePage == kCpUtf8) return CopyOut(Utf8ToUtf16(in), out);
    const iconv_t cd = Cache().Get(codePage, true);
    if (cd == kNoIconv) return {ConvertStatus::kUnknownCodePage, 0};

    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    Output<char16_t> o(out);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        const int err = o.Convert(cd, &src, &srcLeft);
        if (err == 0) break;
        o.Put(&kReplacementChar, 1);
        if (err == EINVAL) break;  // cut short by the end of the input
        ++src;
        --srcLeft;
    }
    return o.Result();
}

ConvertResult Utf16ToCodePage(uint32_t codePage, std::u16string_view in, std::span<char> out) {
    codePage = ResolveCodePage(codePage);
    if (codePage == kCpUtf8) return CopyOut(Utf16ToUtf8(in), out);
    const iconv_t cd = Cache().Get(codePage, false);
    if (cd == kNoIconv) return {ConvertStatus::kUnknownCodePage, 0};

    // The default character goes through the converter too, so a stateful code page stays in step.
    const auto putDefault = [&](Output<char>& o) {
        static const char16_t kQuestion = u'?';
        char* q = const_cast<char*>(reinterpret_cast<const char*>(&kQuestion));
        std::size_t qLeft = sizeof(kQuestion);
        o.Convert(cd, &q, &qLeft);
    };

    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    Output<char> o(out);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    std::size_t srcLeft = in.size() * sizeof(char16_t);
    while (srcLeft > 0) {
        const int err = o.Convert(cd, &src, &srcLeft);
        if (err == 0) break;
        putDefault(o);
        if (err == EINVAL) break;  // a high surrogate at the end
        const std::size_t at = in.size() - srcLeft / sizeof(char16_t);
        const bool pair = at + 1 < in.size() && IsHighSurrogate(in[at]) && IsLowSurrogate(in[at + 1]);
        const std::size_t skip = (pair ? 2 : 1) * sizeof(char16_t);
        src += skip;
        srcLeft -= skip;
    }
    // Back to the initial shift state, as the text must end in it.
    std::size_t none = 0;
    o.Convert(cd, nullptr, &none);
    return o.Result();
}

std::optional<std::u16string> CodePageToUtf16(uint32_t codePage, std::string_view in) {
    std::u16string out(in.size(), u'\0');  // never more units than bytes
    const ConvertResult r = CodePageToUtf16(codePage, in, std::span<char16_t>(out));
    if (r.status == ConvertStatus::kUnknownCodePage) return std::nullopt;
    out.resize(r.size);
    if (r.status == ConvertStatus::kTooSmall) CodePageToUtf16(codePage, in, std::span<char16_t>(out));
    return out;
}

std::optional<std::string> Utf16ToCodePage(uint32_t codePage, std::u16string_view in) {
    std::string out(in.size() * 2, '\0');
    const ConvertResult r = Utf16ToCodePage(codePage, in, std::span<char>(out));
    if (r.status == ConvertStatus::kUnknownCodePage) return std::nullopt;
    out.resize(r.size);
    if (r.status == ConvertStatus::kTooSmall) Utf16ToCodePage(codePage, in, std::span<char>(out));
    return out;
}

ScopedAnsiCodePage::ScopedAnsiCodePage(uint32_t codePage)
    : previous_(gAnsiOverride.exchange(codePage, std::memory_order_relaxed)) {}

ScopedAnsiCodePage::~ScopedAnsiCodePage() { gAnsiOverride.store(previous_, std::memory_order_relaxed); }

std::size_t NarrowCutPoint(uint32_t codePage, std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    codePage = ResolveCodePage(codePage);
    if (codePage == kCpUtf8) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // text[cut] starts the next one
        return cut;
    }
    const iconv_t cd = Cache().Get(codePage, true);
    if (cd == kNoIconv) return limit;
    // A character of a multi-byte code page that the limit splits is left out whole: iconv stops at
    // its first byte and reports the input as cut short there.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text.data());
    std::size_t srcLeft = limit;
    char16_t scratch[256];
    while (srcLeft > 0) {
        char* dst = reinterpret_cast<char*>(scratch);
        std::size_t room = sizeof(scratch);
        if (iconv(cd, &src, &srcLeft, &dst, &room) != static_cast<std::size_t>(-1)) break;
        if (errno == EINVAL) return limit - srcLeft;
        if (errno == EILSEQ) {  // a byte the code page does not know stands alone
            ++src;
            --srcLeft;
        }
    }
    return limit;
}

}  // namespace plat
