#include "scanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <utility>

#include "scanner_tables.h"
#include "zmu/sysdata/files.h"

namespace zmu::compiler {

namespace {

bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(int c) {
    if (IsDigit(c)) return c - '0';
    return UpperChar(c) - 'A' + 10;
}

// Decimal digits of at most 19 (below 10^19: no overflow of 64 bits) that make an integer of
// at most 2^53, times a power of ten up to 22: both are exact doubles, so one correctly rounded
// multiplication or division gives the correctly rounded value, the one from_chars gives.
// `mantissa` is the integer of the `digits` digits, `scale` the power. False for any other.
constexpr long kMaxShortDecimalDigits = 19;
[[gnu::always_inline]] inline bool ExactDecimal(std::uint64_t mantissa, long digits, long scale,
                                                double& value) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits == 0 || digits > kMaxShortDecimalDigits || mantissa > (std::uint64_t{1} << 53) ||
        scale < -22 || scale > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    value = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
    return true;
}

// Decimal text read by ExactDecimal; false for any other text.
bool ParseShortDecimal(std::string_view text, double& value) {
    constexpr long kMaxDigits = kMaxShortDecimalDigits;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto digit = [](char c) { return IsDigit(static_cast<unsigned char>(c)); };
    std::uint64_t mantissa = 0;  // wraps only beyond kMaxDigits digits, which are refused
    const char* const first = p;
    for (; p < end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    long digits = p - first;
    long scale = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        for (; p < end && digit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        digits += p - fraction;
        scale = -(p - fraction);
    }
    if (digits == 0 || digits > kMaxDigits) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !digit(*p)) return false;
        long exponent = 0;
        for (; p < end && digit(*p); ++p) {
            if (exponent > 1000) return false;
            exponent = exponent * 10 + (*p - '0');
        }
        scale += negative ? -exponent : exponent;
    }
    return p == end && ExactDecimal(mantissa, digits, scale, value);
}

// Decimal text to double without the locale; the value of a literal that is too small for a
// double is its nearest representable value (possibly 0), one that is too large is refused.
bool ParseDouble(std::string_view text, double& value) {
    if (ParseShortDecimal(text, value)) return true;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), last, value, std::chars_format::general);
    if (ec == std::errc() && ptr == last) return true;
    if (ec != std::errc::result_out_of_range) return false;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string terminated(text);  // strtod reads up to a NUL
    char* end = nullptr;
    value = strtod_l(terminated.c_str(), &end, cLocale);
    return end == terminated.c_str() + terminated.size() && value != HUGE_VAL && value != -HUGE_VAL;
}

}  // namespace

int FindQplKeyword(const NameKey& name) {
    return kQplKeywords[QplKeywordIndex(name)].token;
}

// Any text: the characters are compared once more as they are, as clearing the case bit makes
// some other characters alike.
int FindQplKeyword(std::string_view word) {
    const std::size_t i = QplKeywordIndex(MakeNameKey(word));
    if (i == 0 || CompareWords(kQplKeywords[i].word, word, true) != 0) return 0;
    return kQplKeywords[i].token;
}

// ---------------------------------------------------------------------------------------------
// Frames and characters

int Scanner::ReadChar(Frame& f) {
    for (;;) {
        if (f.pos < f.length) {
            const int c = static_cast<unsigned char>(f.chars[f.pos++]);
            if (c < 32 && c != '\t' && c != '\n') continue;  // carriage returns and the like
            return c;
        }
        if (f.ended || !Ok()) return 0;
        if (!FillLine(f)) {
            f.ended = true;
            return 0;
        }
    }
}

int Scanner::PeekSlow(Frame& f) {
    f.pending = ReadChar(f);
    f.havePending = true;
    return f.pending;
}

int Scanner::TakeCharacter(bool skipBlanks) {
    int c = Peek();
    while (skipBlanks && (c == ' ' || c == '\t')) {
        Take();
        c = Peek();
    }
    if (c != 0) Take();
    return c;
}

// The pending character is the one before `pos` in the line (ReadChar returned it), so a run
// is a piece of the line, read without a call per character.
template <class Accept>
std::string_view Scanner::TakeRun(Accept accept) {
    Frame& f = Top();
    const int first = f.pos - 1;
    int end = f.pos;
    while (end < f.length && accept(static_cast<unsigned char>(f.chars[end]))) ++end;
    f.pos = end;
    f.havePending = false;
    return {f.chars + first, static_cast<std::size_t>(end - first)};
}

template <class Accept>
void Scanner::ReadWhile(std::string& to, std::size_t keep, Accept accept) {
    for (int c = Peek(); c != 0 && accept(c); c = Peek()) {
        const std::string_view run = TakeRun(accept);
        if (to.size() < keep) to.append(run.substr(0, keep - to.size()));
    }
}

// ---------------------------------------------------------------------------------------------
// Tokens

// The place of the previous token's end is kept for every token; the common QPL tokens are
// then read straight from the line (ScanInLine), everything else by NextSlow.
int Scanner::Next() {
    if (frames_.empty()) return NextSlow();
    Frame& f = frames_.back();
    const int i = f.havePending ? f.pos - 1 : f.pos;
    place_.previousLine = f.line;
    place_.previousEnd = f.lineStart + i;
    if (flags_.din || !Ok() || (f.havePending && f.pending == 0)) return NextSlow();
    return ScanInLine(f, i);
}

[[gnu::noinline]] int Scanner::NextSlow() {
    for (;;) {
        if (!Ok() || frames_.empty()) {
            token_ = kTokEndOfSource;
            return Ok() ? 0 : 1;
        }
        int c = Peek();
        while (c == ' ' || c == '\t' || (c == '\n' && !flags_.din)) {
            Take();
            c = Peek();
        }
        if (c == 0) {
            if (LeaveFrame()) continue;
            token_ = kTokEndOfSource;
            return Ok() ? 0 : 1;
        }
        if (c == '\n') {  // DIN mode: the end of a block, also of a QPL line inside it
            Take();
            flags_.qplLine = false;
            token_ = kTokDinEndOfLine;
            return 0;
        }
        const Frame& f = frames_.back();
        MarkTokenStart(f, f.havePending ? f.pos - 1 : f.pos);
        const bool produced = (flags_.din && !flags_.qplLine) ? ScanDin(c) : ScanQpl(c);
        if (!Ok()) {
            token_ = kTokEndOfSource;
            return 1;
        }
        if (produced) return 0;
    }
}

namespace {

// The tokens of one character that need no look at the next one, one row per character: in
// QPL, in a DIN block, and in an expression of a DIN block (0 there: the block's token).
struct OneCharacterToken {
    char c;
    std::uint8_t qpl;
    std::uint8_t din;
    std::uint8_t dinExpression;
};
constexpr OneCharacterToken kOneCharacterTokenRows[] = {
    {'*', kTokStar, 0, kTokStar},
    {'+', kTokPlus, kTokPlus, 0},
    {'-', kTokMinus, kTokMinus, 0},
    {'=', kTokEqual, kTokEqual, 0},
    {',', kTokComma, 0, 0},
    {')', kTokRParen, 0, kTokRParen},
    {'(', kTokLParen, 0, kTokLParen},
    {'%', kTokPercent, kTokDinPercent, 0},
    {';', kTokSemicolon, 0, 0},
    {'.', kTokPoint, kTokPoint, 0},
    {'[', kTokLBracket, kTokLBracket, 0},
    {']', kTokRBracket, kTokRBracket, 0},
    {':', 0, kTokDinColon, 0},
    {'/', 0, kTokDinSlash, kTokSlash},
};
// The rows as one look-up per character and mode.
struct OneCharacterColumns {
    std::array<std::uint8_t, 256> qpl{};
    std::array<std::uint8_t, 256> din{};
    std::array<std::uint8_t, 256> dinExpression{};
};
constexpr OneCharacterColumns kOneCharacterTokens = [] {
    OneCharacterColumns t{};
    for (const OneCharacterToken& row : kOneCharacterTokenRows) {
        const auto i = static_cast<unsigned char>(row.c);
        t.qpl[i] = row.qpl;
        t.din[i] = row.din;
        t.dinExpression[i] = row.dinExpression != 0 ? row.dinExpression : row.din;
    }
    return t;
}();
constexpr const std::array<std::uint8_t, 256>& kSingleCharacterTokens = kOneCharacterTokens.qpl;

// A character that ends a token in the line without being skipped (ReadChar passes over the
// other control characters).
constexpr bool Kept(int c) {
    return c >= 32 || c == '\t' || c == '\n';
}

// Character classes of the in-line scan, one table look-up per character.
enum CharClass : std::uint8_t {
    kBlank = 1,      // blank, TAB, line feed: skipped between tokens
    kNameStart = 2,  // letter or '_'
    kNameChar = 4,   // letter, digit or '_'
    kDigitChar = 8,
    kKeptChar = 16,  // see Kept
};
constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = 0;
        if (c == ' ' || c == '\t' || c == '\n') k |= kBlank;
        if (IsLetter(c) || c == '_') k |= kNameStart | kNameChar;
        if (IsDigit(c)) k |= kNameChar | kDigitChar;
        if (Kept(c)) k |= kKeptChar;
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}();
static_assert((kCharClasses[0] & (kBlank | kNameChar)) == 0,
              "the 0 after the last line's end stops every run of the in-line scan");
std::uint8_t ClassOf(char c) {
    return kCharClasses[static_cast<unsigned char>(c)];
}

}  // namespace

// The common QPL tokens read straight from the current line from `i` on: names and keywords,
// decimal numbers, operators and punctuation, after blanks. Everything else (comments,
// strings, hexadecimal numbers, directives, tokens that run to the end of a line or piece) is
// left to NextSlow, from where this stopped; the tokens and their values are the same either
// way. The end of a line is passed here too (NextLine).
//
// The runs of blanks, name characters and digits are not bounded by the line's end: after it
// stands the next line, or a 0 (see SourceReader::Fill and FillLine), where every run stops;
// a run that went past the end is then taken the other way. The only calls are tail calls, so
// the common tokens need no registers saved.
inline int Scanner::ScanInLine(Frame& f, int i) {
    const char* const p = f.chars;
    const int n = f.length;
    // Tokens are mostly apart by no blank or by one: that one is passed by arithmetic, as a
    // loop would mispredict its end at about every other token.
    i += static_cast<int>(p[i] == ' ');
    while ((ClassOf(p[i]) & kBlank) != 0) ++i;
    if (i >= n) return NextLine(f);
    f.pos = i;
    f.havePending = false;
    MarkTokenStart(f, i);
    const int c = static_cast<unsigned char>(p[i]);
    int end = i + 1;
    const std::uint8_t cls = kCharClasses[static_cast<std::size_t>(c)];
    if ((cls & kNameStart) != 0) {
        while ((ClassOf(p[end]) & kNameChar) != 0) ++end;
        if (end >= n || (ClassOf(p[end]) & kKeptChar) == 0) return NextSlow();
        return NameInLine(f, i, end);
    } else if ((cls & kDigitChar) != 0) {
        // Integers of up to 9 digits here, every other number by ScanNumberInLine.
        std::uint32_t value = static_cast<std::uint32_t>(c - '0');
        for (; (ClassOf(p[end]) & kDigitChar) != 0; ++end)
            value = value * 10 + static_cast<std::uint32_t>(p[end] - '0');
        const int next = static_cast<unsigned char>(p[end]);
        if (end - i > 9 || end >= n) return ScanNumberInLine(f, i);
        if (next == '.' && !flags_.integerOnly) return FractionInLine(f, i, end, value);
        if (next == '.' || (next | 0x20) == 'e' || !Kept(next)) return ScanNumberInLine(f, i);
        integer_ = static_cast<std::int32_t>(value);
        token_ = kTokInteger;
    } else if (kSingleCharacterTokens[static_cast<std::size_t>(c)] != 0) {
        token_ = kSingleCharacterTokens[static_cast<std::size_t>(c)];
    } else if ((c == ':' || c == '<' || c == '>') && end < n &&
               Kept(static_cast<unsigned char>(p[end]))) {
        const int next = static_cast<unsigned char>(p[end]);
        token_ = c == ':' ? kTokColon : c == '<' ? kTokLess : kTokGreater;
        if (next == '=') {
            token_ = c == ':' ? kTokAssign : c == '<' ? kTokLessEqual : kTokGreaterEqual;
            ++end;
        } else if (c == '<' && next == '>') {
            token_ = kTokNotEqual;
            ++end;
        }
    } else {
        return NextSlow();
    }
    f.pos = end;
    return 0;
}

// The current line has been passed to its end: the next one is read and scanned on from its
// start (as ReadChar reads it; the characters it passes over go the way of NextSlow, and so
// does the end of the frame, with the end pending as ReadChar leaves it).
[[gnu::noinline]] int Scanner::NextLine(Frame& f) {
    f.pos = f.length;
    f.havePending = false;
    if (f.ended || !Ok()) return NextSlow();
    if (!FillLine(f)) {
        f.ended = true;
        f.pending = 0;
        f.havePending = true;
        return NextSlow();
    }
    return ScanInLine(f, 0);
}

// The name from `i` to `end`, a keyword or an identifier with its key.
[[gnu::noinline]] int Scanner::NameInLine(Frame& f, int i, int end) {
    const auto length = static_cast<std::size_t>(end - i);
    if (length > NameKey::kWordChars) return LongNameInLine(f, i, end);
    const char* const chars = f.chars + i;
    f.pos = end;
    // The line may be read kLineReadSlack characters beyond its end.
    std::uint64_t w0, w1;
    LoadShortName(chars, length, w0, w1);
    std::memcpy(identifier_.data(), &w0, sizeof w0);
    std::memcpy(identifier_.data() + sizeof w0, &w1, sizeof w1);
    identifierKey_.word[0] = w0;
    identifierKey_.word[1] = w1;
    identifierKey_.length = length;
    identifierKey_.key = name_key::MixWords(0, w0, w1, length);
    const int keyword = kQplKeywords[QplKeywordIndex(identifierKey_)].token;
    token_ = keyword != 0 ? keyword : kTokIdentifier;
    return 0;
}

[[gnu::noinline]] int Scanner::LongNameInLine(Frame& f, int i, int end) {
    SetIdentifier({f.chars + i, static_cast<std::size_t>(end - i)});
    const int keyword = FindQplKeyword(identifierKey_);
    token_ = keyword != 0 ? keyword : kTokIdentifier;
    f.pos = end;
    return 0;
}

// A real literal from `i` whose integer part of at most 9 digits, `whole`, ends at the point
// at `point`: one without exponent and of few digits is converted here, every other by
// ScanNumberInLine.
[[gnu::noinline]] int Scanner::FractionInLine(Frame& f, int i, int point, std::uint32_t whole) {
    const char* const p = f.chars;
    std::uint64_t mantissa = whole;
    int end = point + 1;
    for (; (ClassOf(p[end]) & kDigitChar) != 0; ++end)
        mantissa = mantissa * 10 + static_cast<unsigned>(p[end] - '0');
    const int fractionDigits = end - point - 1;
    const int next = static_cast<unsigned char>(p[end]);
    if (fractionDigits > 9 || end >= f.length || (next | 0x20) == 'e' || !Kept(next) ||
        !ExactDecimal(mantissa, point - i + fractionDigits, -fractionDigits, double_))
        return ScanNumberInLine(f, i);
    token_ = kTokDouble;
    f.pos = end;
    return 0;
}

// A real literal from `i` to `end` that ExactDecimal does not take: converted from its text.
[[gnu::noinline]] int Scanner::RealInLine(Frame& f, int i, int end) {
    if (!ParseDouble({f.chars + i, static_cast<std::size_t>(end - i)}, double_)) return NextSlow();
    token_ = kTokDouble;
    f.pos = end;
    return 0;
}

// A decimal number from `i`, its digits' value taken as they are passed (it wraps beyond 19
// digits, which then go the way of the text).
[[gnu::noinline]] int Scanner::ScanNumberInLine(Frame& f, int i) {
    const char* const p = f.chars;
    const int n = f.length;
    std::uint64_t mantissa = 0;
    auto digits = [p, &mantissa](int k) {
        for (; (ClassOf(p[k]) & kDigitChar) != 0; ++k)
            mantissa = mantissa * 10 + static_cast<unsigned>(p[k] - '0');
        return k;
    };
    int end = digits(i);
    const long integerDigits = end - i;
    long fractionDigits = 0;
    long exponent = 0;  // stops growing above 1000, which then goes the way of the text
    bool real = false;
    if (end < n && !flags_.integerOnly && p[end] == '.') {
        real = true;
        const int first = end + 1;
        end = digits(first);
        fractionDigits = end - first;
    }
    if (end < n && !flags_.integerOnly && (p[end] == 'e' || p[end] == 'E')) {
        real = true;
        int k = end + 1;
        auto at = [p, n](int j) { return j < n ? static_cast<unsigned char>(p[j]) : 0; };
        const bool negative = at(k) == '-';
        if (at(k) == '+' || at(k) == '-') ++k;
        if (!IsDigit(at(k))) return NextSlow();
        for (; (ClassOf(p[k]) & kDigitChar) != 0; ++k)
            if (exponent <= 1000) exponent = exponent * 10 + (p[k] - '0');
        end = k;
        if (negative) exponent = -exponent;
    }
    if (end >= n || !Kept(static_cast<unsigned char>(p[end]))) return NextSlow();
    if (real) {
        const bool exact = exponent >= -1000 && exponent <= 1000 &&
                           ExactDecimal(mantissa, integerDigits + fractionDigits,
                                        exponent - fractionDigits, double_);
        if (!exact) return RealInLine(f, i, end);
        token_ = kTokDouble;
    } else {
        // A decimal literal saturates at the largest 32-bit long (see ScanNumber).
        std::int64_t value = static_cast<std::int64_t>(
            std::min<std::uint64_t>(mantissa, static_cast<std::uint64_t>(INT32_MAX)));
        if (integerDigits > kMaxShortDecimalDigits) {
            value = 0;
            for (int k = i; k < end; ++k) {
                value = value * 10 + (p[k] - '0');
                if (value > INT32_MAX) {
                    value = INT32_MAX;
                    break;
                }
            }
        }
        integer_ = static_cast<std::int32_t>(value);
        token_ = kTokInteger;
    }
    f.pos = end;
    return 0;
}

bool Scanner::ScanQpl(int c) {
    if (IsLetter(c) || c == '_') {
        ScanIdentifier(false);
        return true;
    }
    if (IsDigit(c)) {
        ScanNumber();
        return true;
    }
    Take();
    if (const int single = kOneCharacterTokens.qpl[static_cast<unsigned char>(c)]; single != 0) {
        token_ = single;
        return true;
    }
    switch (c) {
        case '$':
            ScanHex();
            return true;
        case '\'':
            ScanString('\'');
            return true;
        case '"':
            if (!flags_.doubleQuoteStrings) break;
            ScanString('"');
            return true;
        case '{':
            if (Peek() == '$') {
                Take();
                Directive(DirectiveForm::Brace);
            } else {
                SkipComment('{', '}', kWarnNestedCommentBrace);
            }
            return false;
        case '/':
            if (Peek() == '/') {
                SkipToEndOfLine();
                return false;
            }
            token_ = kTokSlash;
            return true;
        case ':':
            if (Peek() == '=') {
                Take();
                token_ = kTokAssign;
            } else {
                token_ = kTokColon;
            }
            return true;
        case '<':
            if (Peek() == '=') {
                Take();
                token_ = kTokLessEqual;
            } else if (Peek() == '>') {
                Take();
                token_ = kTokNotEqual;
            } else {
                token_ = kTokLess;
            }
            return true;
        case '>':
            if (Peek() == '=') {
                Take();
                token_ = kTokGreaterEqual;
            } else {
                token_ = kTokGreater;
            }
            return true;
        default:
            break;
    }
    token_ = kTokNone;
    return true;
}

bool Scanner::ScanDin(int c) {
    if (IsLetter(c)) {
        ScanIdentifier(true);
        return true;
    }
    if (IsDigit(c)) {
        ScanNumber();
        return true;
    }
    if (c == '.') {
        // ".5" (also in X.5) is a number; a point before anything else is a point.
        const Frame& f = Top();
        if (f.pos < f.length && IsDigit(static_cast<unsigned char>(f.chars[f.pos]))) {
            ScanNumber();
            return true;
        }
    }
    Take();
    const std::array<std::uint8_t, 256>& singles =
        flags_.dinExpression ? kOneCharacterTokens.dinExpression : kOneCharacterTokens.din;
    if (const int single = singles[static_cast<unsigned char>(c)]; single != 0) {
        token_ = single;
        return true;
    }
    switch (c) {
        case '(':
            SkipComment('(', ')', kWarnNestedCommentParen);
            return false;
        case '\'':
            if (Peek() == '$') {
                Take();
                Directive(DirectiveForm::DinQuote);
                return false;
            }
            SkipToEndOfLine();
            if (Peek() == '\n') {
                Take();
                token_ = kTokDinEndOfLine;
                return true;
            }
            return false;
        case '#':
            Directive(DirectiveForm::DinHash);
            return false;
        case '$':
            if (!Directive(DirectiveForm::DinDollar)) flags_.qplLine = true;
            return false;
        case '"':
            ScanString('"');
            return true;
        default:
            break;
    }
    token_ = kTokNone;
    return true;
}

void Scanner::ScanIdentifier(bool dinWord) {
    std::string& text = wordText_;
    text.clear();
    auto add = [this, &text](int ch) {
        if (text.size() < kIdentifierKept) text += static_cast<char>(ch);
        Take();
    };
    if (!dinWord) {
        ReadWhile(text, kIdentifierKept, [](int c) { return IsIdentChar(c); });
        SetIdentifier(text);
        const int keyword = FindQplKeyword(identifierKey_);
        token_ = keyword != 0 ? keyword : kTokIdentifier;
        return;
    }

    switch (flags_.dinShape) {
        case DinWordShape::Letters:
            ReadWhile(text, kIdentifierKept, [](int c) { return IsLetter(c); });
            break;
        case DinWordShape::LettersAndDigits:
            ReadWhile(text, kIdentifierKept, [](int c) { return IsLetter(c) || IsDigit(c); });
            break;
        case DinWordShape::SingleLetter:
            add(Peek());
            break;
    }
    const int word = FindDinWord(text, flags_.caseInsensitiveDin);
    token_ = word != 0 ? word : kTokIdentifier;
    if ((token_ == kTokDinCI || token_ == kTokDinCD) && IsDigit(Peek())) {
        // CI12: a numbered parameter variable is one identifier.
        ReadWhile(text, kIdentifierKept, [](int c) { return IsDigit(c); });
        token_ = kTokIdentifier;
    }
    SetIdentifier(text);
    if (flags_.dinShape == DinWordShape::SingleLetter && UpperChar(text[0]) != 'P' &&
        token_ != kTokDinL) {
        errors_.Report(kErrLabelIdentifierExpected);
    }
}

void Scanner::ScanNumber() {
    numberText_.clear();
    auto add = [this](int ch) {
        numberText_ += static_cast<char>(ch);
        Take();
    };
    constexpr std::size_t kAll = std::string::npos;
    ReadWhile(numberText_, kAll, [](int c) { return IsDigit(c); });
    bool isDouble = false;
    if (!flags_.integerOnly) {
        if (Peek() == '.') {
            isDouble = true;
            add('.');
            ReadWhile(numberText_, kAll, [](int c) { return IsDigit(c); });
        }
        if (Peek() == 'e' || Peek() == 'E') {
            isDouble = true;
            add(Peek());
            if (Peek() == '+' || Peek() == '-') add(Peek());
            if (!IsDigit(Peek())) {
                errors_.Report(kErrDoubleConstant);
                return;
            }
            ReadWhile(numberText_, kAll, [](int c) { return IsDigit(c); });
        }
    }
    if (isDouble) {
        if (!ParseDouble(numberText_, double_)) {
            errors_.Report(kErrDoubleConstant);
            return;
        }
        token_ = kTokDouble;
        return;
    }
    // A decimal literal saturates at the largest 32-bit long, as the C library's conversion
    // of the original platform does.
    std::int64_t value = 0;
    for (char d : numberText_) {
        value = value * 10 + (d - '0');
        if (value > INT32_MAX) {
            value = INT32_MAX;
            break;
        }
    }
    integer_ = static_cast<std::int32_t>(value);
    token_ = kTokInteger;
}

void Scanner::ScanHex() {
    if (!IsHexDigit(Peek())) {
        errors_.Report(kErrIntegerConstant);
        return;
    }
    // Saturates at the largest 32-bit unsigned long; values above INT32_MAX wrap to negative.
    std::uint64_t value = 0;
    for (int c = Peek(); IsHexDigit(c); c = Peek()) {
        if (value <= UINT32_MAX) value = value * 16 + static_cast<unsigned>(HexValue(c));
        Take();
    }
    if (value > UINT32_MAX) value = UINT32_MAX;
    integer_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    token_ = kTokInteger;
}

void Scanner::ScanString(int delimiter) {
    string_.clear();
    for (;;) {
        const int c = Peek();
        if (c == 0 || c == '\n') break;
        Take();
        if (c == delimiter) {
            if (Peek() != delimiter) break;
            Take();
        }
        if (string_.size() < kStringKept) string_ += static_cast<char>(c);
    }
    token_ = kTokString;
}

void Scanner::SkipComment(int open, int close, std::int32_t warning) {
    int depth = 1;
    while (depth > 0) {
        const int c = Peek();
        if (c == 0) return;
        Take();
        if (c == open) {
            errors_.Report(warning);
            ++depth;
        } else if (c == close) {
            --depth;
        }
    }
}

void Scanner::SkipToEndOfLine() {
    for (int c = Peek(); c != 0 && c != '\n'; c = Peek())
        TakeRun([](int ch) { return ch != '\n'; });
}

void Scanner::SetIdentifier(std::string_view text) {
    const std::size_t length = std::min(text.size(), kIdentifierKept);
    std::memcpy(identifier_.data(), text.data(), length);
    static_assert(kIdentifierKept >= NameKey::kWordChars);
    identifierKey_ = length - 1 < NameKey::kWordChars ? MakeShortNameKey(identifier_.data(), length)
                                                      : MakeNameKey({identifier_.data(), length});
}

bool Scanner::IntegerConstantValue(std::int32_t& value) {
    if (token_ == kTokInteger) {
        value = integer_;
        return true;
    }
    return token_ == kTokIdentifier && host_.IntegerConstant(identifier(), identifierKey_, value);
}

bool Scanner::Expect(Token expected) {
    switch (expected) {
        case kTokIdentifier:
            return Expect(expected, kErrIdentifierExpected);
        case kTokLParen:
            return Expect(expected, kErrLParenExpected);
        case kTokRParen:
            return Expect(expected, kErrRParenExpected);
        case kTokLBracket:
            return Expect(expected, kErrLBracketExpected);
        case kTokRBracket:
            return Expect(expected, kErrRBracketExpected);
        case kTokSemicolon:
            return Expect(expected, kErrSemicolonExpected);
        case kTokColon:
            return Expect(expected, kErrColonExpected);
        case kTokForward:
            return Expect(expected, kErrForwardExpected);
        default:
            return Expect(expected, kErrStatement);
    }
}

bool Scanner::Expect(Token expected, std::int32_t errorCode) {
    if (expected == kTokSemicolon && flags_.din && token_ == kTokDinEndOfLine) return Ok();
    if (token_ != expected) {
        errors_.Report(errorCode);
        return false;
    }
    Next();
    return Ok();
}

bool Scanner::ExpectIdentifier(std::string& name) {
    if (token_ == kTokIdentifier) name.assign(identifier());
    return Expect(kTokIdentifier);
}

}  // namespace zmu::compiler
