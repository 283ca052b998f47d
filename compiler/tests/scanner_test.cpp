#include "scanner.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <random>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace zmu::compiler {
namespace {

using testing::MessageCodes;
using testing::ScannedToken;
using testing::ScanRest;
using testing::TempDir;
using testing::TokenNumbers;

// One source scanned from a file in a fresh session.
class ScannerTest : public ::testing::Test {
  protected:
    std::vector<ScannedToken> Scan(std::string_view text, bool din = false) {
        const std::string path = dir.Write("main.src", text);
        EXPECT_TRUE(session.Begin(CompileMode::Check, 3));
        EXPECT_TRUE(session.scanner().Init(path));
        session.scanner().flags().din = din;
        return ScanRest(session);
    }
    void TearDown() override {
        if (session.Active()) session.End(false);
    }

    TempDir dir;
    Compilation session;
};

TEST_F(ScannerTest, QplTokens) {
    struct Case {
        const char* source;
        std::vector<int> tokens;
    };
    const Case cases[] = {
        {"a := b + 1;",
         {kTokIdentifier, kTokAssign, kTokIdentifier, kTokPlus, kTokInteger, kTokSemicolon}},
        {"* / + - = <> < <= >= > , ) ( := : % ; . [ ]",
         {1, 2, 9, 10, 14, 15, 16, 17, 18, 19, 21, 22, 24, 25, 26, 27, 45, 46, 153, 154}},
        {"begin End wHiLe SSMSLocW ssmslocw int64 Integer",
         {kTokBegin, kTokEnd, kTokWhile, kTokSsmsLocW, kTokSsmsLocW, kTokInt64, kTokIntegerType}},
        {"x // to the end of the line ;\n y", {kTokIdentifier, kTokIdentifier}},
        {"x { a comment ; } y", {kTokIdentifier, kTokIdentifier}},
        {"_a1 a_b", {kTokIdentifier, kTokIdentifier}},
        {"? &", {kTokNone, kTokNone}},
        {"\"x\"", {kTokNone, kTokIdentifier, kTokNone}},  // no double-quote strings in QPL
        {"a\r\nb\r\n", {kTokIdentifier, kTokIdentifier}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TokenNumbers(Scan(c.source)), c.tokens) << c.source;
        session.End(false);
    }
}

// A real literal is the double nearest to its decimal value, bit for bit the one the standard
// library's conversion gives: short literals, literals whose digits or scale go beyond an exact
// double (2^53, 10^22), fractions that a product with a power of ten one tenth would miss by
// one unit, both forms of the exponent, and the ends of the double range.
TEST_F(ScannerTest, RealLiteralsAreCorrectlyRounded) {
    const char* const literals[] = {
        "0.1",
        "0.3",
        "0.7",
        "2.675",
        "4.35",
        "1.0E-3",
        "1.25",
        "3.5",
        "0.000001",
        "123.",
        "0.0",
        "00012.5000",
        "9007199254740992.0",
        "9007199254740993.0",
        "9007199254740995.0",
        "9007199254740993e1",
        "9007199254740993.5",
        "1234567890123456789.5",
        "12345678901234567890.25",
        "1e22",
        "1e23",
        "8.5e-22",
        "3.3e-23",
        "1.7976931348623157e308",
        "4.9e-324",
        "2.2250738585072014E-308",
        "123456.789e+3",
        "0.1e1",
        "7e-1",
        "1e0",
        "0.30000000000000004",
        "1e-22",
        "1.5e22",
        "15e-23",
        "123456789012345678e4",
        "9007199254740993e-22",
        "0.0000000000000000000001",
        "1234567890123456789e-3",
        "12345678901234567890e-3",
        "1e0000000000000000000000005",
        "5e-0000000000000000000000001",
    };
    for (const char* literal : literals) {
        const auto tokens = Scan(std::string(literal) + ";");
        ASSERT_EQ(tokens.size(), 2u) << literal;
        ASSERT_EQ(tokens[0].token, kTokDouble) << literal;
        double expected = 0.0;
        const char* end = literal + std::strlen(literal);
        ASSERT_EQ(std::from_chars(literal, end, expected).ptr, end) << literal;
        std::uint64_t got = 0, want = 0;
        std::memcpy(&got, &tokens[0].dbl, sizeof got);
        std::memcpy(&want, &expected, sizeof want);
        EXPECT_EQ(got, want) << literal;
        session.End(false);
    }
}

TEST_F(ScannerTest, NumberLiterals) {
    struct Case {
        const char* source;
        int token;
        std::int32_t integer;
        double dbl;
    };
    const Case cases[] = {
        {"123", kTokInteger, 123, 0},
        {"123.", kTokDouble, 0, 123.0},
        {"2.5e1", kTokDouble, 0, 25.0},
        {"1E3", kTokDouble, 0, 1000.0},
        {"1.5e-3", kTokDouble, 0, 0.0015},
        {"$FF", kTokInteger, 255, 0},
        {"$ff", kTokInteger, 255, 0},
        // A 32-bit long: decimal literals saturate, hexadecimal ones saturate as unsigned and
        // wrap into the signed range.
        {"2147483647", kTokInteger, 2147483647, 0},
        {"2147483648", kTokInteger, 2147483647, 0},
        {"99999999999999999999", kTokInteger, 2147483647, 0},
        {"$7FFFFFFF", kTokInteger, 2147483647, 0},
        {"$80000000", kTokInteger, INT32_MIN, 0},
        {"$FFFFFFFF", kTokInteger, -1, 0},
        {"$123456789", kTokInteger, -1, 0},
        {"999999999", kTokInteger, 999999999, 0},
        {"1000000000", kTokInteger, 1000000000, 0},
        {"0000000002147483648", kTokInteger, 2147483647, 0},
        {"00000000000000000000000000123", kTokInteger, 123, 0},
        {"18446744073709551617", kTokInteger, 2147483647, 0},
        {"0", kTokInteger, 0, 0},
    };
    // Each literal at the end of the source and followed by another token (read straight
    // from the line then).
    for (const Case& c : cases) {
        for (const std::string after : {"", ";", " ", "\n"}) {
            const auto tokens = Scan(c.source + after);
            ASSERT_EQ(tokens.size(), after == ";" ? 2u : 1u) << c.source;
            EXPECT_EQ(tokens[0].token, c.token) << c.source << after;
            if (c.token == kTokInteger) {
                EXPECT_EQ(tokens[0].integer, c.integer) << c.source << after;
            } else {
                EXPECT_DOUBLE_EQ(tokens[0].dbl, c.dbl) << c.source << after;
            }
            session.End(false);
        }
    }
}

TEST_F(ScannerTest, NumberErrors) {
    struct Case {
        const char* source;
        std::int32_t code;
    };
    const Case cases[] = {
        {"1e", kErrDoubleConstant},
        {"1e+;", kErrDoubleConstant},
        {"1e999", kErrDoubleConstant},
        {"$", kErrIntegerConstant},
        {"$G", kErrIntegerConstant},
        {"1e999;", kErrDoubleConstant},
        {"1.5e;", kErrDoubleConstant},
        {"2e-;", kErrDoubleConstant},
        {"1e00000000000000000000000000000000999;", kErrDoubleConstant},
    };
    for (const Case& c : cases) {
        Scan(c.source);
        EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{c.code}) << c.source;
        EXPECT_FALSE(session.errors().Ok());
        session.End(false);
    }
}

TEST_F(ScannerTest, NumbersIgnoreTheLocale) {
    // A locale with a decimal comma; built into the scratch directory when none is installed.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!german) {
        const std::string build =
            "localedef -i de_DE -f UTF-8 " + dir.Path("de_DE.UTF-8") + " >/dev/null 2>&1";
        if (std::system(build.c_str()) == 0) {
            ::setenv("LOCPATH", dir.root().c_str(), 1);
            german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!german) GTEST_SKIP() << "no locale with a decimal comma available";
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.0);  // the C library now stops at the point
    const auto tokens = Scan("1.5 0.25e2 1e-400");
    std::setlocale(LC_NUMERIC, old.c_str());
    ::unsetenv("LOCPATH");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_DOUBLE_EQ(tokens[0].dbl, 1.5);
    EXPECT_DOUBLE_EQ(tokens[1].dbl, 25.0);
    EXPECT_EQ(tokens[2].dbl, 0.0);  // too small for a double: its nearest value
}

TEST_F(ScannerTest, StringsAndIdentifiersAreBounded) {
    const std::string longName(200, 'x');
    const std::string longText(300, 's');
    const auto tokens = Scan("'it''s' '' " + longName + " '" + longText + "' 'open\nz");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].text, "it's");
    EXPECT_EQ(tokens[1].text, "");
    EXPECT_EQ(tokens[2].token, kTokIdentifier);
    EXPECT_EQ(tokens[2].text, std::string(126, 'x'));
    EXPECT_EQ(tokens[3].text, std::string(255, 's'));
    EXPECT_EQ(tokens[4].text, "open");  // a line feed ends a string
    EXPECT_EQ(tokens[5].text, "z");
    EXPECT_TRUE(session.errors().Ok());
}

TEST_F(ScannerTest, NestedBraceCommentWarnsOnceAndIsOneComment) {
    const auto tokens = Scan("a { outer { inner } still comment } b");
    EXPECT_EQ(TokenNumbers(tokens), (std::vector<int>{kTokIdentifier, kTokIdentifier}));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kWarnNestedCommentBrace});
    EXPECT_EQ(std::string(session.errors().At(0).text), "Warning: Nested comment   [type {}]!");
    EXPECT_TRUE(session.errors().Ok());
}

TEST_F(ScannerTest, UnclosedCommentEndsAtTheEndOfTheSource) {
    EXPECT_TRUE(Scan("a { never closed {{{{").size() == 1);
    EXPECT_EQ(session.errors().Count(), 4);  // one warning per nested brace, no crash
}

TEST_F(ScannerTest, LongLinesAreReadInPiecesOfOneLine) {
    // 600 characters: a piece of 510 and the rest with its line feed, both line 1; the lines
    // after it keep their numbers.
    const auto path = dir.Write("main.src", std::string(600, 'a') + "\nb\n");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    Scanner& sc = session.scanner();
    ASSERT_EQ(sc.Next(), 0);
    EXPECT_EQ(sc.identifier().size(), 126u);
    ASSERT_EQ(sc.Next(), 0);
    EXPECT_EQ(sc.identifier(), "b");
    EXPECT_EQ(sc.MainLine(), 2);
}

TEST_F(ScannerTest, TokensAcrossPiecesAndControlCharacters) {
    // Tokens read straight from a line and tokens read character by character must agree: a
    // token that runs over the end of a 510-character piece continues in the next piece, and
    // control characters inside a token are passed over.
    const std::string pad(508, ' ');  // the token starts at column 508 of the first piece
    struct Case {
        std::string source;
        int token;
        std::string text;  // identifier
        std::int32_t integer;
        double dbl;
        std::int32_t line;  // line of the main source after the token
    };
    const Case cases[] = {
        {pad + "abcd;", kTokIdentifier, "abcd", 0, 0.0, 1},
        {pad + "12345;", kTokInteger, "", 12345, 0.0, 1},
        {pad + "1.25;", kTokDouble, "", 0, 1.25, 1},
        {pad + "2.5E+3;", kTokDouble, "", 0, 2500.0, 1},
        {pad + " :=;", kTokAssign, "", 0, 0.0, 1},
        {pad + " <>;", kTokNotEqual, "", 0, 0.0, 1},
        {pad + "ab;", kTokIdentifier, "ab", 0, 0.0, 1},  // its end is found in the next piece
        {"ab\rcd;", kTokIdentifier, "abcd", 0, 0.0, 1},
        {"12\r34;", kTokInteger, "", 1234, 0.0, 1},
        {"1.\r5;", kTokDouble, "", 0, 1.5, 1},
        {":\r=;", kTokAssign, "", 0, 0.0, 1},
        {"  \r\n\n  \t x;", kTokIdentifier, "x", 0, 0.0, 3},
    };
    for (const Case& c : cases) {
        const auto tokens = Scan(c.source);
        ASSERT_EQ(tokens.size(), 2u) << c.source.substr(500);
        EXPECT_EQ(tokens[0].token, c.token) << c.source.substr(500);
        EXPECT_EQ(tokens[0].text, c.token == kTokIdentifier ? c.text : tokens[0].text);
        EXPECT_EQ(tokens[0].integer, c.integer) << c.source.substr(500);
        EXPECT_EQ(tokens[0].dbl, c.dbl) << c.source.substr(500);
        EXPECT_EQ(tokens[1].token, kTokSemicolon) << c.source.substr(500);
        session.End(false);
    }
    // The line of each token: read again token by token.
    for (const Case& c : cases) {
        const auto path = dir.Write("main.src", c.source);
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        ASSERT_TRUE(session.scanner().Init(path));
        ASSERT_EQ(session.scanner().Next(), 0);
        EXPECT_EQ(session.scanner().MainLine(), c.line) << c.source.substr(500);
        session.End(false);
    }
}

// Every keyword in the source in three spellings, and a name one character longer, read
// straight from the line and, placed over the end of a 510-character piece, character by
// character.
TEST_F(ScannerTest, KeywordsOfEveryLengthInTheSource) {
    for (const bool overPieceEnd : {false, true}) {
        for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i) {
            const std::string upper = kQplKeywords[i].word;
            std::string lower = upper;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string mixed = lower;
            mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
            std::string source = upper + " " + lower + "\n" + mixed + " " + upper + "Q;";
            if (overPieceEnd) source = std::string(kFileReadPiece - 2, ' ') + source;
            const auto tokens = Scan(source);
            const int token = kQplKeywords[i].token;
            ASSERT_EQ(TokenNumbers(tokens),
                      (std::vector<int>{token, token, token, kTokIdentifier, kTokSemicolon}))
                << upper << (overPieceEnd ? " over a piece's end" : "");
            EXPECT_EQ(tokens[3].text, upper + "Q");
            session.End(false);
        }
    }
}

// Names of every length up to past a key's words, read straight from the line (ending in the
// middle of it and at its line feed) and character by character (running over a piece's end,
// with a control character inside): each carries the key of its text.
TEST_F(ScannerTest, NamesCarryTheKeyOfTheirText) {
    const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ_0123456789";
    for (std::size_t length = 1; length <= 24; ++length) {
        const std::string name = letters.substr(0, length);
        const std::string broken = name.substr(0, 1) + "\r" + name.substr(1);
        const std::string sources[] = {
            name + ";x",
            name + "\nx",
            std::string(kFileReadPiece - 1, ' ') + name + ";x",
            broken + ";x",
            name + "xyzxyzxyzxyzxyzxyz;x",
        };
        for (const std::string& source : sources) {
            const auto path = dir.Write("main.src", source);
            ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
            ASSERT_TRUE(session.scanner().Init(path));
            Scanner& sc = session.scanner();
            ASSERT_EQ(sc.Next(), 0);
            ASSERT_EQ(sc.token(), kTokIdentifier) << length;
            const NameKey expected = MakeNameKey(sc.identifier());
            const NameKey& key = sc.identifierKey();
            EXPECT_EQ(key.key, expected.key) << sc.identifier();
            EXPECT_EQ(key.word[0], expected.word[0]) << sc.identifier();
            EXPECT_EQ(key.word[1], expected.word[1]) << sc.identifier();
            EXPECT_EQ(key.length, expected.length) << sc.identifier();
            session.End(false);
        }
    }
}

// Tokens apart by no blank, one, several, blanks mixed with TABs and line feeds, and a blank
// as the last character of a 510-character piece: the same tokens, each on its line.
TEST_F(ScannerTest, BlanksBetweenTokens) {
    struct Case {
        std::string source;
        std::vector<int> tokens;
        std::vector<std::int32_t> lines;  // main-source line after each token
    };
    const std::string pad(kFileReadPiece - 2, ' ');
    const Case cases[] = {
        {"a:=b+c;",
         {kTokIdentifier, kTokAssign, kTokIdentifier, kTokPlus, kTokIdentifier, kTokSemicolon},
         {1, 1, 1, 1, 1, 1}},
        {"a := b  +   c ;",
         {kTokIdentifier, kTokAssign, kTokIdentifier, kTokPlus, kTokIdentifier, kTokSemicolon},
         {1, 1, 1, 1, 1, 1}},
        {"a \t:=\t b \n  c",
         {kTokIdentifier, kTokAssign, kTokIdentifier, kTokIdentifier},
         {1, 1, 1, 2}},
        {" a \n\n b ", {kTokIdentifier, kTokIdentifier}, {1, 3}},
        {pad + "a " + "b", {kTokIdentifier, kTokIdentifier}, {1, 1}},
        {pad + " a" + "  1", {kTokIdentifier, kTokInteger}, {1, 1}},
    };
    for (const Case& c : cases) {
        const auto path = dir.Write("main.src", c.source);
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        ASSERT_TRUE(session.scanner().Init(path));
        Scanner& sc = session.scanner();
        for (std::size_t k = 0; k < c.tokens.size(); ++k) {
            ASSERT_EQ(sc.Next(), 0);
            EXPECT_EQ(sc.token(), c.tokens[k]) << k << " in " << c.source.substr(500);
            EXPECT_EQ(sc.MainLine(), c.lines[k]) << k << " in " << c.source.substr(500);
        }
        ASSERT_EQ(sc.Next(), 0);
        EXPECT_EQ(sc.token(), kTokEndOfSource) << c.source.substr(500);
        session.End(false);
    }
}

TEST_F(ScannerTest, SourcesLargerThanTheReadBufferScanAsAWhole) {
    // A file is read through a buffer of its own, refilled behind the unread rest: lines and
    // pieces of lines that straddle a refill must come out whole, and the lines count as in a
    // file read at once (a line of any length is one line, whatever pieces it is read in).
    std::string source;
    std::vector<std::string> names;
    std::vector<std::int32_t> firstLines;
    std::int32_t line = 1;
    for (int k = 0; source.size() < 4 * SourceReader::kBufferSize; ++k) {
        names.push_back("w" + std::to_string(k));
        firstLines.push_back(line);
        const std::string text =
            names.back() + std::string(static_cast<std::size_t>(k * 37 % 1400), ' ') + ";\n";
        source += text;
        ++line;
    }
    const auto path = dir.Write("main.src", source);
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    Scanner& sc = session.scanner();
    for (std::size_t k = 0; k < names.size(); ++k) {
        ASSERT_EQ(sc.Next(), 0);
        ASSERT_EQ(sc.token(), kTokIdentifier) << k;
        ASSERT_EQ(sc.identifier(), names[k]);
        EXPECT_EQ(sc.MainLine(), firstLines[k]) << names[k];
        ASSERT_EQ(sc.Next(), 0);
        ASSERT_EQ(sc.token(), kTokSemicolon) << names[k];
    }
    ASSERT_EQ(sc.Next(), 0);
    EXPECT_EQ(sc.token(), kTokEndOfSource);
    EXPECT_EQ(sc.MainLine(), line - 1);
}

TEST_F(ScannerTest, LineOfTheLastTokenRead) {
    const auto path = dir.Write("main.src", "a\n\n  b ;\n\nc");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    Scanner& sc = session.scanner();
    std::vector<int> lines;
    while (sc.Next() == 0 && sc.token() != kTokEndOfSource) lines.push_back(sc.MainLine());
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 3, 5}));
}

TEST_F(ScannerTest, PeekSeesTheCharacterAfterAToken) {
    const auto path = dir.Write("main.src", "f(x) g (y)");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    Scanner& sc = session.scanner();
    sc.Next();
    EXPECT_EQ(sc.Peek(), '(');
    sc.Next();
    sc.Next();
    sc.Next();
    sc.Next();
    EXPECT_EQ(sc.identifier(), "g");
    EXPECT_EQ(sc.Peek(), ' ');
}

// Where each token stands, as messages mark it: its column (from 1) in the line of the frame
// it is in, and the line and the column after the last character of the token before it.
struct TokenPlace {
    int token;
    std::int32_t line, column, previousLine, previousEnd;
    bool operator==(const TokenPlace&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TokenPlace& p) {
    return out << "{" << p.token << ", " << p.line << ", " << p.column << ", " << p.previousLine
               << ", " << p.previousEnd << "}";
}

std::vector<TokenPlace> ScanPlaces(Compilation& session, bool mainSource) {
    std::vector<TokenPlace> places;
    Scanner& sc = session.scanner();
    while (sc.Next() == 0 && sc.token() != kTokEndOfSource && places.size() < 100) {
        const SourceLocation at = sc.Location(mainSource);
        places.push_back({sc.token(), at.line, at.column, at.previousLine, at.previousEnd});
    }
    return places;
}

TEST_F(ScannerTest, TokenPlacesForMessages) {
    struct Case {
        std::string source;
        std::vector<TokenPlace> places;
    };
    const std::string pad(kFileReadPiece - 2, ' ');
    const Case cases[] = {
        // Tokens read straight from the line, over blanks, TABs and line ends.
        {"a := b;\n  c 12\t1.5E2",
         {{kTokIdentifier, 1, 1, 0, 0},
          {kTokAssign, 1, 3, 1, 1},
          {kTokIdentifier, 1, 6, 1, 4},
          {kTokSemicolon, 1, 7, 1, 6},
          {kTokIdentifier, 2, 3, 1, 7},
          {kTokInteger, 2, 5, 2, 3},
          {kTokDouble, 2, 8, 2, 6}}},
        // Strings, comments, hexadecimal numbers and directives go the character-wise way; a
        // comment between two tokens leaves the end of the first as the previous end.
        {"x:='ab';{c}y $1F\n{$DEFINE}\n  // z\n <>",
         {{kTokIdentifier, 1, 1, 0, 0},
          {kTokAssign, 1, 2, 1, 1},
          {kTokString, 1, 4, 1, 3},
          {kTokSemicolon, 1, 8, 1, 7},
          {kTokIdentifier, 1, 12, 1, 8},
          {kTokInteger, 1, 14, 1, 12},
          {kTokNotEqual, 4, 2, 1, 16}}},
        // A token that runs over the end of a 510-character piece, or whose next character is
        // in the next piece: the pieces are one line, and the columns count on over them.
        {pad + "ab;", {{kTokIdentifier, 1, 509, 0, 0}, {kTokSemicolon, 1, 511, 1, 510}}},
        {pad + "1.5;", {{kTokDouble, 1, 509, 0, 0}, {kTokSemicolon, 1, 512, 1, 511}}},
        {pad + "a\r;", {{kTokIdentifier, 1, 509, 0, 0}, {kTokSemicolon, 1, 511, 1, 510}}},
        // Characters the scanner passes over count in the columns; a token's end is the place
        // of the character read after it.
        {"\r\ra\r:=\rb",
         {{kTokIdentifier, 1, 3, 0, 0}, {kTokAssign, 1, 5, 1, 4}, {kTokIdentifier, 1, 8, 1, 6}}},
        {"a\n\r\rb;\n\r\n\r 1.5 2",
         {{kTokIdentifier, 1, 1, 0, 0},
          {kTokIdentifier, 2, 3, 1, 1},
          {kTokSemicolon, 2, 4, 2, 3},
          {kTokDouble, 4, 3, 2, 4},
          {kTokInteger, 4, 7, 4, 5}}},
    };
    for (const Case& c : cases) {
        const auto path = dir.Write("main.src", c.source);
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        ASSERT_TRUE(session.scanner().Init(path));
        EXPECT_EQ(ScanPlaces(session, false), c.places)
            << c.source.substr(c.source.size() > 500 ? 500 : 0);
        session.End(false);
    }
}

// The place of a token in an include file belongs to that file: the main source's location
// has no column then, and the first token after the include has its own column in the main
// source, the end of the include's last token as the previous end (one short when the token
// ends the file: the end of the file stands pending in the place of a character).
TEST_F(ScannerTest, TokenPlacesInIncludeFiles) {
    dir.Write("inc.inc", "\n a  b");
    const auto main = dir.Write("main.src", "x {$I inc.inc} y");
    for (const bool mainSource : {false, true}) {
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        ASSERT_TRUE(session.scanner().Init(main));
        const std::vector<TokenPlace> expected =
            mainSource ? std::vector<TokenPlace>{{kTokIdentifier, 1, 1, 0, 0},
                                                 {kTokIdentifier, 1, 0, 0, 0},
                                                 {kTokIdentifier, 1, 0, 0, 0},
                                                 {kTokIdentifier, 1, 16, 2, 4}}
                       : std::vector<TokenPlace>{{kTokIdentifier, 1, 1, 0, 0},
                                                 {kTokIdentifier, 2, 2, 1, 1},
                                                 {kTokIdentifier, 2, 5, 2, 2},
                                                 {kTokIdentifier, 1, 16, 2, 4}};
        EXPECT_EQ(ScanPlaces(session, mainSource), expected) << mainSource;
        session.End(false);
    }
}

// A message reported at a token marks the token's column.
TEST_F(ScannerTest, MessagesMarkTheTokenTheyStandOn) {
    struct Case {
        const char* source;
        std::int32_t code, line, column, previousLine, previousEnd;
    };
    const Case cases[] = {
        {"a :=\n  1.5E+ b", kErrDoubleConstant, 2, 3, 1, 4},
        {"a := $G", kErrIntegerConstant, 1, 6, 1, 4},
        {"  12  1e400", kErrDoubleConstant, 1, 7, 1, 4},
    };
    for (const Case& c : cases) {
        Scan(c.source);
        ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{c.code}) << c.source;
        const Message& m = session.errors().At(0);
        EXPECT_EQ((std::vector<std::int32_t>{m.line, m.column, m.previousLine, m.previousEnd}),
                  (std::vector<std::int32_t>{c.line, c.column, c.previousLine, c.previousEnd}))
            << c.source;
        session.End(false);
    }
}

TEST_F(ScannerTest, FieldBusAddressReadCharacterByCharacter) {
    // x: INTEGER AT %IWInterBus.DevicePD.5.0 and the like: access and data-type letters are
    // single characters, the numbers are read as integers only.
    const auto path = dir.Write("main.src", "% Q R600.1.3.0; %IWInterBus.DevicePD.5.0;");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    Scanner& sc = session.scanner();
    sc.flags().integerOnly = true;
    sc.Next();
    ASSERT_EQ(sc.token(), kTokPercent);
    EXPECT_EQ(sc.TakeCharacter(true), 'Q');
    EXPECT_EQ(sc.TakeCharacter(true), 'R');
    std::vector<int> tokens;
    for (sc.Next(); sc.token() != kTokSemicolon; sc.Next()) tokens.push_back(sc.token());
    EXPECT_EQ(tokens, (std::vector<int>{kTokInteger, kTokPoint, kTokInteger, kTokPoint, kTokInteger,
                                        kTokPoint, kTokInteger}));
    sc.Next();
    ASSERT_EQ(sc.token(), kTokPercent);
    EXPECT_EQ(sc.TakeCharacter(true), 'I');
    EXPECT_EQ(sc.TakeCharacter(true), 'W');
    sc.Next();
    EXPECT_EQ(sc.identifier(), "InterBus");
}

TEST_F(ScannerTest, ExpectHelpersReportTheirErrors) {
    struct Case {
        Token expected;
        std::int32_t code;
    };
    const Case cases[] = {
        {kTokIdentifier, 2}, {kTokLParen, 88},    {kTokRParen, 89}, {kTokLBracket, 188},
        {kTokRBracket, 189}, {kTokSemicolon, 85}, {kTokColon, 86},  {kTokForward, 92},
    };
    for (const Case& c : cases) {
        const auto path = dir.Write("main.src", "123 x");
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        ASSERT_TRUE(session.scanner().Init(path));
        session.scanner().Next();
        EXPECT_FALSE(session.scanner().Expect(c.expected));
        EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{c.code});
        session.End(false);
    }
    // A match moves on to the next token.
    const auto path = dir.Write("main.src", "(x");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(path));
    session.scanner().Next();
    EXPECT_TRUE(session.scanner().Expect(kTokLParen));
    std::string name;
    EXPECT_TRUE(session.scanner().ExpectIdentifier(name));
    EXPECT_EQ(name, "x");
}

TEST_F(ScannerTest, AnErrorStopsTheScanner) {
    Scan("a $ b c d");
    EXPECT_EQ(session.scanner().token(), kTokEndOfSource);
    EXPECT_NE(session.scanner().Next(), 0);
    EXPECT_EQ(session.scanner().token(), kTokEndOfSource);
}

// ---------------------------------------------------------------------------------------------
// DIN 66025 mode

TEST_F(ScannerTest, DinTokens) {
    struct Case {
        const char* source;
        std::vector<int> tokens;
    };
    const Case cases[] = {
        {"N10 G01 X100 Y50.5 F500\n",
         {kTokDinN, kTokInteger, kTokDinG, kTokInteger, kTokIdentifier, kTokInteger, kTokIdentifier,
          kTokDouble, kTokIdentifier, kTokInteger, kTokDinEndOfLine}},
        {"% : / = + -", {135, 136, 138, 14, 9, 10}},
        {"CI12 CD3 CI D WRITELN",
         {kTokIdentifier, kTokIdentifier, kTokDinCI, kTokDinD, kTokWriteln}},
        {"X(a comment)Y", {kTokIdentifier, kTokIdentifier}},
        {"X ' to the end\nY", {kTokIdentifier, kTokDinEndOfLine, kTokIdentifier}},
        {"\"text\"", {kTokString}},
        {"X.5 .", {kTokIdentifier, kTokDouble, kTokPoint}},
        {"g01", {kTokIdentifier, kTokInteger}},  // no address word with case sensitivity
        {", ;", {kTokNone, kTokNone}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TokenNumbers(Scan(c.source, true)), c.tokens) << c.source;
        EXPECT_TRUE(session.errors().Ok()) << c.source;
        session.End(false);
    }
}

TEST_F(ScannerTest, DinWordShapesAndCase) {
    auto scanWith = [this](const char* source, DinWordShape shape, bool ignoreCase) {
        const auto path = dir.Write("main.src", source);
        EXPECT_TRUE(session.Begin(CompileMode::Check, 3));
        EXPECT_TRUE(session.scanner().Init(path));
        session.scanner().flags().din = true;
        session.scanner().flags().dinShape = shape;
        session.scanner().flags().caseInsensitiveDin = ignoreCase;
        auto tokens = ScanRest(session);
        session.End(false);
        return tokens;
    };
    auto t = scanWith("g01 m3", DinWordShape::Letters, true);
    EXPECT_EQ(TokenNumbers(t), (std::vector<int>{kTokDinG, kTokInteger, kTokDinM, kTokInteger}));
    t = scanWith("SUB12 X", DinWordShape::LettersAndDigits, false);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "SUB12");
    t = scanWith("L100", DinWordShape::SingleLetter, false);
    EXPECT_EQ(TokenNumbers(t), (std::vector<int>{kTokDinL, kTokInteger}));
    scanWith("X100", DinWordShape::SingleLetter, false);
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrLabelIdentifierExpected});
}

TEST_F(ScannerTest, NestedParenCommentWarns) {
    EXPECT_EQ(TokenNumbers(Scan("X (a (b) c) Y", true)),
              (std::vector<int>{kTokIdentifier, kTokIdentifier}));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kWarnNestedCommentParen});
}

TEST_F(ScannerTest, DollarLineIsOneQplLine) {
    const auto tokens = Scan("$ a := $10; { c }\nX10\n", true);
    EXPECT_EQ(TokenNumbers(tokens),
              (std::vector<int>{kTokIdentifier, kTokAssign, kTokInteger, kTokSemicolon,
                                kTokDinEndOfLine, kTokIdentifier, kTokInteger, kTokDinEndOfLine}));
    EXPECT_EQ(tokens[2].integer, 16);
    EXPECT_FALSE(session.scanner().flags().qplLine);
}

TEST_F(ScannerTest, LanguageSwitchDirectives) {
    const auto tokens = Scan("a {$DINSTART} N10\n#DINEND\nb := 1", false);
    EXPECT_EQ(TokenNumbers(tokens),
              (std::vector<int>{kTokIdentifier, kTokDinN, kTokInteger, kTokDinEndOfLine,
                                kTokIdentifier, kTokAssign, kTokInteger}));
    EXPECT_TRUE(session.scanner().flags().dinInQpl);
    EXPECT_TRUE(session.scanner().flags().afterDinEnd);
    EXPECT_FALSE(session.scanner().flags().din);
}

// ---------------------------------------------------------------------------------------------
// Directives and include files

TEST_F(ScannerTest, DirectiveOutcomes) {
    struct Case {
        const char* source;
        bool din;
        std::vector<std::int32_t> codes;
        int taskGiven;  // -1: no task directive taken
    };
    const Case cases[] = {
        {"{$TASK 3} x", false, {}, 3},
        {"{$TASK $2} x", false, {}, 2},
        {"{$TASK 4} x", false, {kErrInvalidTaskNumber}, -1},
        {"{$TASK -1} x", false, {kErrInvalidTaskNumber}, -1},
        {"{$TASK} x", false, {kErrInvalidTaskNumber}, -1},
        {"{$i x.inc} x", false, {kErrInvalidDirective}, -1},
        {"{$FOO} x", false, {kErrInvalidDirective}, -1},
        {"{$DEFINE WHATEVER} x", false, {}, -1},
        {"{$task 1} x", false, {}, 1},
        {"#FOO bar\nX", true, {}, -1},
        {"#TASK 1\nX", true, {}, 1},
        {"'$TASK 2\nX", true, {}, 2},
        {"$TASK 3\nX", true, {}, 3},
    };
    for (const Case& c : cases) {
        Scan(c.source, c.din);
        EXPECT_EQ(MessageCodes(session), c.codes) << c.source;
        EXPECT_EQ(session.emitter().TaskDirectiveGiven(), c.taskGiven >= 0) << c.source;
        if (c.taskGiven >= 0) {
            EXPECT_EQ(session.emitter().DirectiveTask(), c.taskGiven) << c.source;
        }
        session.End(false);
    }
}

TEST_F(ScannerTest, TaskDirectiveTakesAnIntegerConstant) {
    const auto path = dir.Write("main.src", "{$TASK T} {$TASK D} x");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    session.symbols().Insert(session.symbols().Scope(0), CConst::Integer("T", 2));
    session.symbols().Insert(session.symbols().Scope(0), CConst::Double("D", 1.0));
    ASSERT_TRUE(session.scanner().Init(path));
    ScanRest(session);
    EXPECT_EQ(session.emitter().DirectiveTask(), 2);
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrInvalidTaskNumber});
}

TEST_F(ScannerTest, FullSystemDirectiveRaisesTheAxisCountForOneCompile) {
    Scan("{$FULLSYSTEM} x");
    EXPECT_EQ(session.AxisCount(), 26);
    session.End(false);
    EXPECT_EQ(session.AxisCount(), 3);
}

TEST_F(ScannerTest, IncludeNamesResolveAgainstTheIncludingFile) {
    // Backslashes and a drive letter as written on the original platform.
    std::string libPath = dir.Path("lib\\a.inc");
    for (char& c : libPath)
        if (c == '/') c = '\\';
    dir.Write("prj/defs.inc", "fromPrj");
    dir.Write("lib/defs.inc", "fromLib");
    dir.Write("lib/a.inc", "{$I defs.inc} inA");
    const auto main = dir.Write("prj/main.src", "{$I C:" + libPath + "} {$I defs.inc} end");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    const auto tokens = ScanRest(session);
    std::vector<std::string> names;
    for (const auto& t : tokens) names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"fromLib", "inA", "fromPrj", "end"}));
    EXPECT_TRUE(session.errors().Ok());
}

TEST_F(ScannerTest, IncludeNamesAreFoundWithoutRegardToCase) {
    dir.Write("prj/Sub/Defs.Inc", "found");
    const auto main = dir.Write("prj/main.src", "{$I SUB\\DEFS.INC}");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    // A name with a directory part is taken as written, relative to the working directory.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path("prj"));
    const auto tokens = ScanRest(session);
    std::filesystem::current_path(cwd);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "found");
}

TEST_F(ScannerTest, MissingAndOverlongIncludesAreOpenErrors) {
    struct Case {
        std::string name;
        std::size_t maxLength;
    };
    const Case cases[] = {
        {"missing.inc", 80},
        {std::string(300, 'n') + ".inc", 80},    // longer than a name may be
        {std::string(250, 'd') + "/x.inc", 80},  // resolved path longer than 259
    };
    for (const Case& c : cases) {
        Scan("{$I " + c.name + "} x");
        ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrOpenFile}) << c.name;
        const std::string text = session.errors().At(0).text;
        EXPECT_EQ(text.rfind("Open File(1): ", 0), 0u) << text;
        EXPECT_LE(text.size(), c.maxLength);
        session.End(false);
    }
}

TEST_F(ScannerTest, MainSourceOpenError) {
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    EXPECT_FALSE(session.scanner().Init(dir.Path("nothing.src")));
    ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrOpenFile});
    EXPECT_EQ(std::string(session.errors().At(0).text).rfind("Open File(2): ", 0), 0u);
    session.End(false);
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    EXPECT_FALSE(session.scanner().Init(std::string(400, 'p')));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrOpenFile});
}

TEST_F(ScannerTest, NineNestedIncludesAreTheLimit) {
    for (int i = 1; i <= 10; ++i)
        dir.Write("n" + std::to_string(i) + ".inc",
                  "d" + std::to_string(i) + " {$I n" + std::to_string(i + 1) + ".inc}");
    dir.Write("n11.inc", "deepest");
    Scan("{$I n1.inc}");
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrTooManyNestedFiles});
    // Reported in the ninth include file, which tried to open a tenth.
    EXPECT_EQ(std::string(session.errors().At(0).file), dir.Path("n9.inc"));
}

TEST_F(ScannerTest, MessagesCarryTheIncludeLineCodeTheMainLine) {
    dir.Write("inc.inc", "\n\n a $ b");
    const auto main = dir.Write("main.src", "x\n{$I inc.inc}\ny");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    Scanner& sc = session.scanner();
    sc.Next();  // x
    sc.Next();  // a, in the include file
    EXPECT_EQ(sc.identifier(), "a");
    EXPECT_EQ(sc.MainLine(), 2);
    sc.Next();  // $ without digits
    ASSERT_EQ(session.errors().Count(), 1);
    const Message& m = session.errors().At(0);
    EXPECT_EQ(m.line, 3);
    EXPECT_EQ(std::string(m.file), dir.Path("inc.inc"));
}

TEST_F(ScannerTest, PreAndPostIncludeFrameTheMainSource) {
    dir.Write("pre.inc", "pre");
    dir.Write("post.inc", "post");
    const auto main = dir.Write("main.src", "main");
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    ASSERT_TRUE(session.scanner().PushInclude("pre.inc"));
    session.scanner().SetPostInclude("post.inc");
    std::vector<std::string> names;
    for (const auto& t : ScanRest(session)) names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"pre", "main", "post"}));
}

TEST_F(ScannerTest, ArbitraryBytesScanToTheEnd) {
    // Any input ends in the end token or an error; nothing is read past a buffer (checked by
    // the sanitizer builds).
    std::mt19937 random(1234);
    const std::string alphabet = "{}()'\"$#%:=<>/;.,[]*+-_eE0123456789abcxyzIGNX \t\n\r";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t length = random() % 2000;
        for (std::size_t i = 0; i < length; ++i)
            text += random() % 8 == 0 ? static_cast<char>(random() % 256)
                                      : alphabet[random() % alphabet.size()];
        const auto tokens = Scan(text, random() % 2 == 0);
        EXPECT_LE(tokens.size(), text.size() + 1);
        EXPECT_EQ(session.scanner().token(), kTokEndOfSource);
        session.End(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Editor sources through the hooks

class EditorHooks : public SourceHooks {
  public:
    std::vector<std::vector<std::string>> windows;
    int mainWindow = 0;
    int OpenMainSource() override { return mainWindow; }
    int ReadLine(int window, int lineIndex, char* buffer, int capacity) override {
        const auto& lines = windows.at(static_cast<std::size_t>(window));
        if (lineIndex >= static_cast<int>(lines.size())) return 0;
        const std::string line = lines[static_cast<std::size_t>(lineIndex)] + "\n";
        if (static_cast<int>(line.size()) > capacity) return -1;
        std::memcpy(buffer, line.data(), line.size());
        return static_cast<int>(line.size());
    }
    int OpenInclude(std::string_view name) override { return name.ends_with("edit.inc") ? 1 : -1; }
};

TEST_F(ScannerTest, EditorSourcesAndTheirWindowLines) {
    EditorHooks hooks;
    hooks.windows = {{"a", "{$I edit.inc}", "b"}, {"", "", "c $"}};
    session.SetHooks(&hooks);
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init("C:\\prj\\main.src"));
    std::vector<std::string> names;
    for (const auto& t : ScanRest(session)) names.push_back(t.text);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(session.errors().Count(), 1);
    const Message& m = session.errors().At(0);
    EXPECT_EQ(m.code, kErrIntegerConstant);
    EXPECT_EQ(m.window, 1);
    EXPECT_EQ(m.windowLine, 3);
    EXPECT_EQ(std::string(m.file), "/prj/edit.inc");
    session.End(false);
    session.SetHooks(nullptr);
}

TEST_F(ScannerTest, EditorLineTooLong) {
    EditorHooks hooks;
    hooks.windows = {{"a", std::string(600, 'x'), "b"}};
    session.SetHooks(&hooks);
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init("main.src"));
    const auto tokens = ScanRest(session);
    EXPECT_EQ(tokens.size(), 1u);
    ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrLineTooLong});
    EXPECT_EQ(session.errors().At(0).line, 2);
    EXPECT_EQ(std::string(session.errors().At(0).text), "Line to long!");
    session.End(false);
    session.SetHooks(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Tables

struct ExpectedWord {
    const char* word;
    int token;
};

// The QPL keywords and their tokens as the language defines them, in the table's order.
const ExpectedWord kExpectedKeywords[] = {
    {"ABORT", 61},      {"ACCSTOP", 158},    {"ACCSTOPW", 159}, {"AND", 4},
    {"AT", 62},         {"AXIS", 42},        {"BEGIN", 50},     {"BOOLEAN", 38},
    {"CHAR", 37},       {"CL", 107},         {"CLV", 144},      {"CONST", 51},
    {"CONTCNCT", 101},  {"DEFINE", 117},     {"DINEND", 139},   {"DINSTART", 118},
    {"DISEV", 63},      {"DO", 36},          {"DOUBLE", 41},    {"DOWNTO", 35},
    {"ELSE", 31},       {"END", 32},         {"ENEV", 64},      {"FOR", 58},
    {"FORWARD", 168},   {"FULLSYSTEM", 152}, {"FUNCTION", 167}, {"GOTO", 60},
    {"IF", 57},         {"INT64", 170},      {"INTEGER", 39},   {"JA", 67},
    {"JAW", 69},        {"JHI", 70},         {"JHIW", 71},      {"JHL", 72},
    {"JHLW", 74},       {"JHR", 73},         {"JHRW", 75},      {"JR", 66},
    {"JRW", 68},        {"JS", 111},         {"JSW", 112},      {"LABEL", 53},
    {"LPR", 65},        {"LPRS", 147},       {"MCA", 83},       {"MCA3D", 86},
    {"MCA3DW", 87},     {"MCAW", 85},        {"MCR", 82},       {"MCR3D", 148},
    {"MCR3DW", 149},    {"MCRW", 84},        {"MHA", 91},       {"MHAW", 93},
    {"MHR", 90},        {"MHRW", 92},        {"MLA", 77},       {"MLAW", 79},
    {"MLR", 76},        {"MLRW", 78},        {"MOD", 3},        {"MODULE", 48},
    {"MS", 113},        {"MSW", 114},        {"NOT", 11},       {"OL", 108},
    {"OR", 5},          {"PROCEDURE", 54},   {"PTR", 43},       {"RA", 109},
    {"REPEAT", 56},     {"RESETCNCT", 146},  {"RPTODP", 163},   {"RS", 110},
    {"SDELS", 155},     {"SHL", 7},          {"SHP", 100},      {"SHR", 8},
    {"SINGLE", 40},     {"SMCA", 89},        {"SMCA3D", 150},   {"SMCR", 88},
    {"SMCR3D", 151},    {"SMHA", 95},        {"SMHR", 94},      {"SMLA", 81},
    {"SMLR", 80},       {"SMSA", 142},       {"SMSR", 143},     {"SSF", 96},
    {"SSMS", 97},       {"SSMSIW", 160},     {"SSMSLocW", 166}, {"SSMSR", 164},
    {"SSMSRW", 165},    {"SSMSW", 98},       {"SSTPS", 156},    {"SSTVL", 99},
    {"STARTCNCT", 102}, {"STEPCNCT", 145},   {"STOP", 104},     {"STOPCNCT", 103},
    {"STOPTOSS", 157},  {"SZPA", 140},       {"SZPR", 141},     {"TASK", 115},
    {"THEN", 23},       {"TIMER", 44},       {"TO", 34},        {"UF", 105},
    {"UNTIL", 33},      {"UTROVR", 106},     {"VAR", 52},       {"WHILE", 59},
    {"WRITE", 161},     {"WRITECB", 169},    {"WRITELN", 162},  {"XOR", 6},
};

// The DIN 66025 address words.
const ExpectedWord kExpectedDinWords[] = {
    {"CD", 120},    {"CI", 119},      {"D", 121},       {"G", 124}, {"L", 128},
    {"M", 129},     {"N", 130},       {"O", 131},       {"S", 133}, {"T", 134},
    {"WRITE", 161}, {"WRITECB", 169}, {"WRITELN", 162},
};

std::string Lower(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A table framed by an empty entry and "ZZLSTNTRY" (token 0) that holds exactly `expected`.
template <std::size_t N, std::size_t M>
void ExpectFramedTable(const std::array<KeywordEntry, N>& table,
                       const ExpectedWord (&expected)[M]) {
    static_assert(N == M + 2);
    EXPECT_STREQ(table.front().word, "");
    EXPECT_STREQ(table.back().word, "ZZLSTNTRY");
    EXPECT_EQ(table.back().token, 0);
    for (std::size_t i = 0; i < M; ++i) {
        EXPECT_STREQ(table[i + 1].word, expected[i].word) << i;
        EXPECT_EQ(table[i + 1].token, expected[i].token) << expected[i].word;
    }
}

TEST(ScannerTables, EveryQplKeyword) {
    ExpectFramedTable(kQplKeywords, kExpectedKeywords);
    for (const ExpectedWord& k : kExpectedKeywords) {
        EXPECT_EQ(FindQplKeyword(k.word), k.token) << k.word;
        EXPECT_EQ(FindQplKeyword(Lower(k.word)), k.token) << k.word;  // without regard to case
        EXPECT_EQ(FindQplKeyword(std::string(k.word) + "X"), 0) << k.word;
    }
    EXPECT_EQ(FindQplKeyword("zzlstntry"), 0);
    EXPECT_EQ(FindQplKeyword(""), 0);
}

// The keyword look-up against a plain search of the table for words one step from a keyword:
// each character changed to every other name character and to the character that differs only
// in the case bit, each prefix, and the keyword with a character inserted at every place.
TEST(ScannerTables, KeywordLookUpAgreesWithTheTableNearEveryKeyword) {
    auto search = [](std::string_view word) {
        for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i) {
            const std::string_view entry(kQplKeywords[i].word);
            bool same = entry.size() == word.size();
            for (std::size_t k = 0; same && k < word.size(); ++k)
                same = std::toupper(static_cast<unsigned char>(entry[k])) ==
                       std::toupper(static_cast<unsigned char>(word[k]));
            if (same) return static_cast<int>(kQplKeywords[i].token);
        }
        return 0;
    };
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    auto check = [&](const std::string& word) {
        ASSERT_EQ(FindQplKeyword(word), search(word)) << word;
    };
    for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i) {
        const std::string keyword = kQplKeywords[i].word;
        for (std::size_t k = 0; k < keyword.size(); ++k) {
            for (const char c : alphabet) {
                std::string changed = keyword;
                changed[k] = c;
                check(changed);
                std::string inserted = keyword;
                inserted.insert(k, 1, c);
                check(inserted);
            }
            std::string flipped = keyword;
            flipped[k] = static_cast<char>(flipped[k] ^
                                           0x20);  // a letter's other case, else no name character
            check(flipped);
            check(keyword.substr(0, k));
        }
        check(keyword + "_");
    }
}

TEST(ScannerTables, EveryDinWord) {
    ExpectFramedTable(kDinWords, kExpectedDinWords);
    for (const ExpectedWord& w : kExpectedDinWords) {
        EXPECT_EQ(FindDinWord(w.word, false), w.token) << w.word;
        EXPECT_EQ(FindDinWord(Lower(w.word), true), w.token) << w.word;
        EXPECT_EQ(FindDinWord(Lower(w.word), false), 0) << w.word;  // case counts unless told
    }
}

TEST(ScannerTables, Events) {
    EXPECT_EQ(FindEvent("EVCAN", true).exact, 7);
    EXPECT_EQ(FindEvent("EVEO", true).exact, 1);
    EXPECT_EQ(FindEvent("Eveo", true).exact, -1);
    EXPECT_EQ(FindEvent("Eveo", true).ignoreCase, 1);
    EXPECT_EQ(FindEvent("EVTOASM", true).exact, 0);
    EXPECT_EQ(FindEvent("EVTOASM", false).exact, -1);
    EXPECT_EQ(FindEvent("EVTOKVU", false).exact, 0);
    EXPECT_EQ(FindEvent("MAIN", true).exact, -1);
}

TEST(ScannerPaths, Normalisation) {
    EXPECT_EQ(NormalizeSourceName("C:\\prj\\main.src"), "/prj/main.src");
    EXPECT_EQ(NormalizeSourceName("d:x.inc"), "x.inc");
    EXPECT_EQ(NormalizeSourceName("lib\\a.inc"), "lib/a.inc");
    EXPECT_EQ(ResolveSourcePath("defs.inc", "lib/a.inc").value(), "lib/defs.inc");
    EXPECT_EQ(ResolveSourcePath("defs.inc", "main.src").value(), "defs.inc");
    EXPECT_EQ(ResolveSourcePath("sub\\x.inc", "prj/main.src").value(), "sub/x.inc");
    EXPECT_FALSE(ResolveSourcePath(std::string(300, 'a'), "").has_value());
}

}  // namespace
}  // namespace zmu::compiler
