/*
 * Expands printf-style and numbered-insert formats into UTF-16 text from a list of typed
 * arguments. Both entry points copy plain text and hand directives to ParseSpec, which fills a
 * Spec, and then to FormatOne, which checks the argument's kind and writes the field through
 * PutField. Arguments are reached through an ArgCursor: FormatWideArgs keeps one for the whole
 * format, while FormatInsertsArgs makes a new one at each insert's number.
 */
#include "platform/wide_format.h"

#include <algorithm>

namespace plat {
namespace {

using Kind = FormatArg::Kind;

// The arguments a format reads, in order; past the end every argument is of no kind.
class ArgCursor {
public:
    explicit ArgCursor(std::span<const FormatArg> args) : args_(args) {}
    const FormatArg& Next() {
        // Static, so the returned reference stays valid; next_ stops at the end, and further calls
        // keep giving this one.
        static constexpr FormatArg kMissing;
        return next_ < args_.size() ? args_[next_++] : kMissing;
    }

private:
    std::span<const FormatArg> args_;
    std::size_t next_ = 0;
};

// Defaults describe a bare directive: width 0 pads nothing, and integers are read at 32 bits.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;  // none
    int bits = 32;
    char16_t conversion = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int ReadNumber(std::u16string_view f, std::size_t& i) {
    int n = 0;
    // The cap is applied at every digit, so n * 10 + 9 stays far below overflow, yet all digits
    // are consumed. With no digit the result is 0, so "%.s" has precision 0.
    for (; i < f.size() && IsDigit(f[i]); ++i) n = std::min(n * 10 + (f[i] - u'0'), kMaxWidth);
    return n;
}

int StarValue(ArgCursor& args) {
    const FormatArg& a = args.Next();
    // An argument of the wrong kind is still used up and counts as 0.
    if (a.kind() != Kind::kSigned && a.kind() != Kind::kUnsigned) return 0;
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(a.bits()));
    // Holding both ends to kMaxWidth also makes it possible to negate a negative width without
    // overflow.
    return std::clamp(v, -kMaxWidth, kMaxWidth);
}

bool StartsWith(std::u16string_view f, std::size_t i, std::u16string_view what) {
    return f.substr(i, what.size()) == what;
}

// Parses a directive from f[i] (just behind the "%"); false when it is not one, i then unchanged.
bool ParseSpec(std::u16string_view f, std::size_t& i, ArgCursor& args, Spec& spec) {
    // Works on a copy of the position, because the caller relies on i being unchanged when this
    // fails.
    std::size_t k = i;
    for (; k < f.size(); ++k) {
        const char16_t c = f[k];
        if (c == u'-') spec.left = true;
        else if (c == u'+') spec.plus = true;
        else if (c == u' ') spec.space = true;
        else if (c == u'#') spec.alt = true;
        else if (c == u'0') spec.zero = true;
        else break;
    }
    if (k < f.size() && f[k] == u'*') {
        ++k;
        spec.width = StarValue(args);
        // A negative * width means left-aligned: -8 becomes width 8 with the left flag.
        if (spec.width < 0) {
            spec.left = true;
            spec.width = -spec.width;
        }
    } else {
        spec.width = ReadNumber(f, k);
    }
    if (k < f.size() && f[k] == u'.') {
        ++k;
        if (k < f.size() && f[k] == u'*') {
            ++k;
            spec.precision = StarValue(args);
            // A negative * precision counts as none given, which differs from a precision of 0.
            if (spec.precision < 0) spec.precision = -1;
        } else {
            spec.precision = ReadNumber(f, k);
        }
    }
    // The longer prefixes come first; otherwise "hh" would be taken as "h" and the second h would
    // be read as the conversion.
    if (StartsWith(f, k, u"I64")) { spec.bits = 64; k += 3; }
    else if (StartsWith(f, k, u"I32")) { spec.bits = 32; k += 3; }
    else if (StartsWith(f, k, u"hh")) { spec.bits = 8; k += 2; }
    else if (StartsWith(f, k, u"ll")) { spec.bits = 64; k += 2; }
    else if (k < f.size()) {
        switch (f[k]) {
            case u'h': spec.bits = 16; ++k; break;
            // These leave the width at 32 bits, so "%ld" reads the same as "%d".
            case u'l': case u'w': ++k; break;
            case u'I': case u'z': case u'j': case u't': spec.bits = 64; ++k; break;
            default: break;
        }
    }
    if (k >= f.size()) return false;
    spec.conversion = f[k];
    switch (spec.conversion) {
        case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        case u'c': case u'C': case u's': case u'S':
            i = k + 1;
            return true;
        default:
            return false;
    }
}

void Pad(std::u16string& out, int n, char16_t fill) {
    if (n > 0) out.append(static_cast<std::size_t>(n), fill);
}

// Puts `body` behind `prefix` (sign or "0x") within the width.
void PutField(std::u16string& out, const Spec& spec, std::u16string_view prefix, std::u16string_view body,
              bool zeroFill) {
    // Negative when the text is wider than the field; Pad then adds nothing and the text is not
    // cut.
    const int pad = spec.width - static_cast<int>(prefix.size() + body.size());
    if (spec.left) {
        out += prefix;
        out += body;
        Pad(out, pad, u' ');
    } else if (zeroFill) {
        // Zeros go between prefix and digits: "%05d" of -42 gives "-0042".
        out += prefix;
        Pad(out, pad, u'0');
        out += body;
    } else {
        Pad(out, pad, u' ');
        out += prefix;
        out += body;
    }
}

void PutInteger(std::u16string& out, const Spec& spec, const FormatArg& arg) {
    // 64 bits are handled apart because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = spec.bits == 64 ? ~uint64_t(0) : (uint64_t(1) << spec.bits) - 1;
    const uint64_t raw = arg.bits() & mask;
    const bool isSigned = spec.conversion == u'd' || spec.conversion == u'i';
    // The sign is the top bit at the directive's width, whatever the argument's own type: "%hhd"
    // of 200 keeps raw 200, bit 7 is set, the magnitude is 256 - 200 = 56, and the result is
    // "-56".
    const bool negative = isSigned && (raw >> (spec.bits - 1)) != 0;
    // Negating in unsigned arithmetic also works for the lowest value: 0x80000000 at 32 bits is
    // its own magnitude.
    const uint64_t magnitude = negative ? ((~raw + 1) & mask) : raw;
    const unsigned base = spec.conversion == u'o' ? 8 : (spec.conversion == u'x' || spec.conversion == u'X') ? 16 : 10;
    const char16_t* digitSet = spec.conversion == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";

    char16_t digits[64];
    std::size_t n = 0;
    // Digits come out lowest first and are reversed below. Zero yields none, so the minimum of 1
    // supplies its "0", and an explicit precision of 0 leaves it empty.
    for (uint64_t v = magnitude; v != 0; v /= base) digits[n++] = digitSet[v % base];
    std::u16string body;
    const std::size_t minDigits = spec.precision < 0 ? 1 : static_cast<std::size_t>(spec.precision);
    if (minDigits > n) body.append(minDigits - n, u'0');
    for (std::size_t k = n; k > 0; --k) body.push_back(digits[k - 1]);
    // Octal # adds a zero only when none leads already: 8 gives "010", while 0 stays "0".
    if (spec.alt && base == 8 && (body.empty() || body[0] != u'0')) body.insert(body.begin(), u'0');

    std::u16string_view prefix;
    if (negative) prefix = u"-";
    else if (isSigned && spec.plus) prefix = u"+";
    else if (isSigned && spec.space) prefix = u" ";
    else if (spec.alt && base == 16 && magnitude != 0) prefix = spec.conversion == u'X' ? u"0X" : u"0x";
    // An explicit precision switches zero fill off, so "%05.2d" of 7 is padded with spaces to "
    // 07".
    PutField(out, spec, prefix, body, spec.zero && spec.precision < 0);
}

void FormatOne(std::u16string& out, const Spec& spec, ArgCursor& args) {
    // The argument is taken before its kind is checked, so a mismatch prints nothing but later
    // directives still get their own arguments.
    const FormatArg& arg = args.Next();
    const Kind kind = arg.kind();
    switch (spec.conversion) {
        case u's':
        case u'S': {
            if (kind != Kind::kText) return;
            std::u16string_view text = arg.isNullText() ? u"(null)" : arg.text();
            // Precision limits the text in UTF-16 units and cuts "(null)" too.
            if (spec.precision >= 0) text = text.substr(0, static_cast<std::size_t>(spec.precision));
            PutField(out, spec, {}, text, spec.zero);
            return;
        }
        case u'c':
        case u'C': {
            if (kind != Kind::kUnit && kind != Kind::kSigned && kind != Kind::kUnsigned) return;
            // Only the low 16 bits of an integer argument are used.
            const char16_t unit = static_cast<char16_t>(arg.bits());
            PutField(out, spec, {}, std::u16string_view(&unit, 1), spec.zero);
            return;
        }
        default:
            if (kind != Kind::kUnit && kind != Kind::kSigned && kind != Kind::kUnsigned) return;
            PutInteger(out, spec, arg);
            return;
    }
}

}  // namespace

std::u16string FormatWideArgs(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16 * args.size());
    ArgCursor cursor(args);
    std::size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (i < format.size() && format[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Spec spec;
        ArgCursor trial = cursor;  // a * of a text that is no directive takes no argument
        if (ParseSpec(format, i, trial, spec)) {
            // Adopts the arguments any * consumed, so FormatOne takes the value that follows them.
            cursor = trial;
            FormatOne(out, spec, cursor);
        } else {
            // i still points just behind the "%", so the following passes copy the rest as plain
            // text.
            out.push_back(u'%');  // not a directive: the text goes out as written
        }
    }
    return out;
}

std::u16string FormatInsertsArgs(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16 * args.size());
    std::size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i++];
        // A lone "%" at the very end is copied.
        if (c != u'%' || i >= format.size()) {
            out.push_back(c);
            continue;
        }
        const char16_t e = format[i];
        if (e == u'0') break;
        if (e == u'n') {
            out += u"\r\n";
            ++i;
            continue;
        }
        if (!IsDigit(e)) {
            out.push_back(e);  // %% %! %. %space and anything else: the character itself
            ++i;
            continue;
        }
        std::size_t number = e - u'0';
        // At most two digits belong to the number: "%123" is insert 12 followed by a "3". The
        // first digit is not 0 here, so number - 1 below cannot wrap.
        if (++i < format.size() && IsDigit(format[i])) number = number * 10 + (format[i++] - u'0');

        std::u16string_view form = u"s";
        if (i < format.size() && format[i] == u'!') {
            // Without a closing "!" the form stays "s" and the "!" is copied as ordinary text.
            const std::size_t end = format.find(u'!', i + 1);
            if (end != std::u16string_view::npos) {
                form = format.substr(i + 1, end - i - 1);
                i = end + 1;
            }
        }
        // The insert and those a * takes follow it in the argument list.
        ArgCursor cursor(args.subspan(std::min(number - 1, args.size())));
        Spec spec;
        std::size_t k = 0;
        // The form must be one directive and nothing more; "%1!dx!" leaves k at 1 of 2 and prints
        // nothing. An insert number past the arguments gives an empty cursor, which prints nothing
        // either.
        if (ParseSpec(form, k, cursor, spec) && k == form.size()) FormatOne(out, spec, cursor);
    }
    return out;
}

}  // namespace plat
