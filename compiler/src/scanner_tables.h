// The scanner's tables: the kinds of characters, and the keyword, address-word and event tables,
// built at compile time from the language words and the instruction words, with the look-up of a
// QPL keyword by a name's key, which the scanner makes for every name it reads and therefore keeps
// in line. Only the scanner's sources include this header; the exported tables (`kQplKeywords`,
// `kDinWords`, `kEventNames`) are defined once, in keywords.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "instruction_words.h"
#include "namekey.h"
#include "tokens.h"

namespace zmu::compiler {

namespace {

constexpr bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsIdentChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

// The keywords that are no instruction word of their own: declarations, control structures,
// operators, and the statements the parser compiles by hand.
constexpr KeywordEntry kLanguageWords[] = {
    {"AND", kTokAnd},
    {"AT", kTokAt},
    {"AXIS", kTokAxis},
    {"BEGIN", kTokBegin},
    {"BOOLEAN", kTokBoolean},
    {"CHAR", kTokChar},
    {"CONST", kTokConst},
    {"DEFINE", kTokDefine},
    {"DINEND", kTokDinend},
    {"DINSTART", kTokDinstart},
    {"DO", kTokDo},
    {"DOUBLE", kTokDoubleType},
    {"DOWNTO", kTokDownto},
    {"ELSE", kTokElse},
    {"END", kTokEnd},
    {"FOR", kTokFor},
    {"FORWARD", kTokForward},
    {"FULLSYSTEM", kTokFullsystem},
    {"FUNCTION", kTokFunction},
    {"GOTO", kTokGoto},
    {"IF", kTokIf},
    {"INT64", kTokInt64},
    {"INTEGER", kTokIntegerType},
    {"LABEL", kTokLabel},
    {"LPR", kTokLpr},
    {"MOD", kTokMod},
    {"MODULE", kTokModule},
    {"NOT", kTokNot},
    {"OR", kTokOr},
    {"PROCEDURE", kTokProcedure},
    {"PTR", kTokPtr},
    {"REPEAT", kTokRepeat},
    {"SHL", kTokShl},
    {"SHR", kTokShr},
    {"SINGLE", kTokSingle},
    {"SSMSLocW", kTokSsmsLocW},
    {"TASK", kTokTask},
    {"THEN", kTokThen},
    {"TIMER", kTokTimer},
    {"TO", kTokTo},
    {"UNTIL", kTokUntil},
    {"VAR", kTokVar},
    {"WHILE", kTokWhile},
    {"WRITE", kTokWrite},
    {"WRITECB", kTokWritecb},
    {"WRITELN", kTokWriteln},
    {"XOR", kTokXor},
};

constexpr int UpperChar(int c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

constexpr int CompareWords(std::string_view a, std::string_view b, bool ignoreCase) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ignoreCase) {
            ca = UpperChar(ca);
            cb = UpperChar(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

constexpr void CopyWord(char (&to)[16], std::string_view from) {
    for (std::size_t i = 0; i < sizeof to; ++i) to[i] = i < from.size() ? from[i] : 0;
}

// The QPL keyword table: the language words and the instruction words in the order of the words
// without regard to case, framed by an empty first entry and "ZZLSTNTRY".
template <std::size_t N>
constexpr std::array<KeywordEntry, N> MergeKeywords() {
    std::array<KeywordEntry, N> table{};
    std::size_t n = 1;
    for (const KeywordEntry& e : kLanguageWords) table[n++] = e;
    for (const InstructionWord& w : kInstructionWords) {
        CopyWord(table[n].word, w.word);
        table[n++].token = static_cast<std::uint8_t>(w.token);
    }
    for (std::size_t i = 2; i < n; ++i)  // insertion sort, the tables are small
        for (std::size_t j = i; j > 1 && CompareWords(table[j - 1].word, table[j].word, true) > 0;
             --j) {
            const KeywordEntry t = table[j];
            table[j] = table[j - 1];
            table[j - 1] = t;
        }
    CopyWord(table[n].word, "ZZLSTNTRY");
    return table;
}

constexpr std::size_t kQplKeywordCount =
    std::size(kLanguageWords) + std::size(kInstructionWords) + 2;
static_assert(kQplKeywordCount == 122,
              "the keyword table's size is part of the library's interface");

}  // namespace

namespace {

// The tables as constants of this header: the scanner's look-ups are built from them at compile
// time; keywords.cpp defines the exported tables from the same rows.
constexpr std::array<KeywordEntry, 122> kQplKeywordRows = MergeKeywords<122>();

constexpr std::array<KeywordEntry, 15> kDinWordRows = {{
    {"", 0},
    {"CD", kTokDinCD},
    {"CI", kTokDinCI},
    {"D", kTokDinD},
    {"G", kTokDinG},
    {"L", kTokDinL},
    {"M", kTokDinM},
    {"N", kTokDinN},
    {"O", kTokDinO},
    {"S", kTokDinS},
    {"T", kTokDinT},
    {"WRITE", kTokWrite},
    {"WRITECB", kTokWritecb},
    {"WRITELN", kTokWriteln},
    {"ZZLSTNTRY", 0},
}};

template <std::size_t N>
constexpr bool TableSorted(const std::array<KeywordEntry, N>& table) {
    for (std::size_t i = 2; i + 1 < N; ++i)
        if (CompareWords(table[i - 1].word, table[i].word, true) >= 0) return false;
    return std::string_view(table[N - 1].word) == "ZZLSTNTRY" && table[0].word[0] == 0;
}

static_assert(TableSorted(kQplKeywordRows), "QPL keywords must be sorted without regard to case");
static_assert(TableSorted(kDinWordRows), "DIN address words must be sorted");

}  // namespace

namespace {

// Where a keyword table's entries of each initial letter begin, and each entry's length: the
// scanner looks up every word it reads, so the lookup compares only the entries of the word's
// initial letter and length.
constexpr std::size_t kKeywordTableMax = 128;

struct KeywordIndex {
    const KeywordEntry* table;
    std::array<std::uint8_t, 27>
        start{};  // entries of letter c: start[c - 'A'] to start[c - 'A' + 1]
    std::array<std::uint8_t, kKeywordTableMax> length{};

    template <std::size_t N>
    constexpr explicit KeywordIndex(const std::array<KeywordEntry, N>& entries)
        : table(entries.data()) {
        static_assert(N <= kKeywordTableMax);
        for (std::size_t i = 0; i < N; ++i)
            while (entries[i].word[length[i]] != 0) ++length[i];
        std::size_t entry = 1;  // the frame entries stay outside the letter ranges
        for (int letter = 0; letter < 26; ++letter) {
            start[static_cast<std::size_t>(letter)] = static_cast<std::uint8_t>(entry);
            while (entry + 1 < N && UpperChar(entries[entry].word[0]) == 'A' + letter) ++entry;
        }
        start[26] = static_cast<std::uint8_t>(entry);
    }

    int Find(std::string_view word, bool ignoreCase) const {
        if (word.empty() || word.size() >= sizeof(KeywordEntry::word)) return 0;
        const int letter = UpperChar(static_cast<unsigned char>(word[0])) - 'A';
        if (letter < 0 || letter >= 26) return 0;
        for (std::size_t i = start[static_cast<std::size_t>(letter)];
             i < start[static_cast<std::size_t>(letter) + 1]; ++i) {
            if (length[i] == word.size() &&
                CompareWords(std::string_view(table[i].word, length[i]), word, ignoreCase) == 0)
                return table[i].token;
        }
        return 0;
    }
};

constexpr KeywordIndex kQplIndex(kQplKeywordRows);
constexpr KeywordIndex kDinIndex(kDinWordRows);
static_assert(kQplIndex.start[26] == kQplKeywordRows.size() - 1,
              "every keyword starts with a letter");
static_assert(kDinIndex.start[26] == kDinWordRows.size() - 1,
              "every address word starts with a letter");

// QPL keywords by a perfect hash (the scanner asks for every name it reads, and most names
// are none). A name's key (see namekey.h) is the same in either case; a multiplier chosen at
// compile time sends the keywords' keys to distinct slots, so a name can only be the keyword
// in its own slot, and one comparison of its two words with the case bit cleared decides.
struct KeywordHash {
    static constexpr int kSlotBits = 12;
    std::uint64_t multiplier = 0;
    std::array<std::uint8_t, std::size_t{1} << kSlotBits> slots{};  // keyword index, 0: none

    static constexpr std::size_t Slot(std::uint64_t key, std::uint64_t multiplier) {
        return static_cast<std::size_t>((key * multiplier) >> (64 - kSlotBits));
    }

    template <std::size_t N>
    constexpr explicit KeywordHash(const std::array<KeywordEntry, N>& entries) {
        for (std::uint64_t m = 0x9E3779B97F4A7C15u; m < 0x9E3779B97F4A7C15u + 400; m += 2) {
            slots.fill(0);
            bool distinct = true;
            for (std::size_t i = 1; i + 1 < N && distinct; ++i) {
                std::uint8_t& slot = slots[Slot(MakeNameKey(entries[i].word).key, m)];
                distinct = slot == 0;
                slot = static_cast<std::uint8_t>(i);
            }
            if (distinct) {
                multiplier = m;
                return;
            }
        }
    }
};

constexpr KeywordHash kQplHash(kQplKeywordRows);
static_assert(kQplHash.multiplier != 0, "no multiplier separates the keywords");

// Each keyword's words with the case bit cleared, and its length (entry 0: length 0, which no
// name has).
struct FoldedKeyword {
    std::uint64_t word[2] = {};
    std::size_t length = 0;
};
constexpr std::array<FoldedKeyword, kQplKeywordRows.size()> kQplFolded = [] {
    std::array<FoldedKeyword, kQplKeywordRows.size()> folded{};
    for (std::size_t i = 1; i + 1 < kQplKeywordRows.size(); ++i) {
        const NameKey k = MakeNameKey(kQplKeywordRows[i].word);
        folded[i] = {{k.word[0] & name_key::kCaseFold, k.word[1] & name_key::kCaseFold}, k.length};
    }
    return folded;
}();
static_assert(sizeof(KeywordEntry::word) <= NameKey::kWordChars + 1,
              "a keyword's characters fit in a name key's words");

// The length of the shortest keyword: shorter names (the one-letter names of many programs)
// are no keyword without a look at their characters.
constexpr std::size_t kShortestQplKeyword = [] {
    std::size_t shortest = sizeof(KeywordEntry::word);
    for (std::size_t i = 1; i + 1 < kQplKeywordRows.size(); ++i)
        shortest = std::min<std::size_t>(shortest, kQplIndex.length[i]);
    return shortest;
}();
static_assert(kShortestQplKeyword >= 1, "a keyword has at least one character");

}  // namespace

namespace {

// The keyword entry `name` may be (0: none); a name of letters, digits and '_' is it.
[[gnu::always_inline]] inline std::size_t QplKeywordIndex(const NameKey& name) {
    if (name.length < kShortestQplKeyword || name.length >= sizeof(KeywordEntry::word)) return 0;
    const std::size_t i = kQplHash.slots[KeywordHash::Slot(name.key, kQplHash.multiplier)];
    const FoldedKeyword& k = kQplFolded[i];
    if (k.length != name.length || k.word[0] != (name.word[0] & name_key::kCaseFold) ||
        k.word[1] != (name.word[1] & name_key::kCaseFold))
        return 0;
    return i;
}

}  // namespace

}  // namespace zmu::compiler
