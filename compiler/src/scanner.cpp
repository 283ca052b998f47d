#include "zmu/compiler/scanner.h"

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

#include "zmu/compiler/instruction_words.h"
#include "zmu/sysdata/files.h"

namespace zmu::compiler {

// ---------------------------------------------------------------------------------------------
// Keyword, address-word and event tables

namespace {

// The keywords that are no instruction word of their own: declarations, control structures,
// operators, and the statements the parser compiles by hand.
constexpr KeywordEntry kLanguageWords[] = {
    {"AND", kTokAnd}, {"AT", kTokAt}, {"AXIS", kTokAxis}, {"BEGIN", kTokBegin},
    {"BOOLEAN", kTokBoolean}, {"CHAR", kTokChar}, {"CONST", kTokConst}, {"DEFINE", kTokDefine},
    {"DINEND", kTokDinend}, {"DINSTART", kTokDinstart}, {"DO", kTokDo}, {"DOUBLE", kTokDoubleType},
    {"DOWNTO", kTokDownto}, {"ELSE", kTokElse}, {"END", kTokEnd}, {"FOR", kTokFor},
    {"FORWARD", kTokForward}, {"FULLSYSTEM", kTokFullsystem}, {"FUNCTION", kTokFunction}, {"GOTO", kTokGoto},
    {"IF", kTokIf}, {"INT64", kTokInt64}, {"INTEGER", kTokIntegerType}, {"LABEL", kTokLabel},
    {"LPR", kTokLpr}, {"MOD", kTokMod}, {"MODULE", kTokModule}, {"NOT", kTokNot},
    {"OR", kTokOr}, {"PROCEDURE", kTokProcedure}, {"PTR", kTokPtr}, {"REPEAT", kTokRepeat},
    {"SHL", kTokShl}, {"SHR", kTokShr}, {"SINGLE", kTokSingle}, {"SSMSLocW", kTokSsmsLocW},
    {"TASK", kTokTask}, {"THEN", kTokThen}, {"TIMER", kTokTimer}, {"TO", kTokTo},
    {"UNTIL", kTokUntil}, {"VAR", kTokVar}, {"WHILE", kTokWhile}, {"WRITE", kTokWrite},
    {"WRITECB", kTokWritecb}, {"WRITELN", kTokWriteln}, {"XOR", kTokXor},
};

constexpr int UpperChar(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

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
static_assert(kQplKeywordCount == 122, "the keyword table's size is part of the library's interface");

}  // namespace

constexpr std::array<KeywordEntry, 122> kQplKeywords = MergeKeywords<122>();

constexpr std::array<KeywordEntry, 15> kDinWords = {{
    {"", 0},
    {"CD", kTokDinCD}, {"CI", kTokDinCI}, {"D", kTokDinD}, {"G", kTokDinG}, {"L", kTokDinL},
    {"M", kTokDinM}, {"N", kTokDinN}, {"O", kTokDinO}, {"S", kTokDinS}, {"T", kTokDinT},
    {"WRITE", kTokWrite}, {"WRITECB", kTokWritecb}, {"WRITELN", kTokWriteln},
    {"ZZLSTNTRY", 0},
}};

constexpr std::array<EventEntry, 15> kEventNames = {{
    {"EVTOASM", 0}, {"EVTOKVU", 0}, {"EVEO", 1}, {"EVDNR", 2}, {"EVLSH", 3},
    {"EVLSS", 4}, {"EVMPE", 5}, {"EVUI", 6}, {"EVIBS", 7}, {"EVCAN", 7},
    {"EVENDAT", 7}, {"EVEC", 7}, {"EVSSI", 7}, {"EVBUSERR", 7}, {"", 255},
}};

namespace {

template <std::size_t N>
constexpr bool TableSorted(const std::array<KeywordEntry, N>& table) {
    for (std::size_t i = 2; i + 1 < N; ++i)
        if (CompareWords(table[i - 1].word, table[i].word, true) >= 0) return false;
    return std::string_view(table[N - 1].word) == "ZZLSTNTRY" && table[0].word[0] == 0;
}

static_assert(TableSorted(kQplKeywords), "QPL keywords must be sorted without regard to case");
static_assert(TableSorted(kDinWords), "DIN address words must be sorted");

constexpr bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsIdentChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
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
        for (; p < end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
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

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

SourceReader::SourceReader(SourceReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)),
      begin_(std::exchange(other.begin_, 0)), end_(std::exchange(other.end_, 0)) {}

SourceReader::~SourceReader() { Close(); }

void SourceReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SourceReader::Open(const std::string& path) {
    Close();
    begin_ = end_ = 0;
    fd_ = sysdata::OpenRegularFile(path);
    if (fd_ < 0) return false;
    if (buffer_ == nullptr)
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kLineReadSlack + 1);
    return Fill(kBufferSize);
}

// The unread rest moves to the front and the buffer is filled up behind it; the file is closed
// at its end. A 0 is kept after the last character read.
bool SourceReader::Fill(std::size_t want) {
    if (Available() >= want || fd_ < 0) return true;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, Available());
        end_ -= begin_;
        begin_ = 0;
    }
    bool ok = true;
    while (end_ < want) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, kBufferSize - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            Close();
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    // The 0 and the characters that may be read after it (kLineReadSlack) are defined; the
    // rest of the buffer is not touched before the file fills it.
    std::memset(buffer_.get() + end_, 0, kLineReadSlack + 1);
    return ok;
}

bool ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = sysdata::OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

namespace {

// Where a keyword table's entries of each initial letter begin, and each entry's length: the
// scanner looks up every word it reads, so the lookup compares only the entries of the word's
// initial letter and length.
constexpr std::size_t kKeywordTableMax = 128;

struct KeywordIndex {
    const KeywordEntry* table;
    std::array<std::uint8_t, 27> start{};  // entries of letter c: start[c - 'A'] to start[c - 'A' + 1]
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

constexpr KeywordIndex kQplIndex(kQplKeywords);
constexpr KeywordIndex kDinIndex(kDinWords);
static_assert(kQplIndex.start[26] == kQplKeywords.size() - 1, "every keyword starts with a letter");
static_assert(kDinIndex.start[26] == kDinWords.size() - 1, "every address word starts with a letter");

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

constexpr KeywordHash kQplHash(kQplKeywords);
static_assert(kQplHash.multiplier != 0, "no multiplier separates the keywords");

// Each keyword's words with the case bit cleared, and its length (entry 0: length 0, which no
// name has).
struct FoldedKeyword {
    std::uint64_t word[2] = {};
    std::size_t length = 0;
};
constexpr std::array<FoldedKeyword, kQplKeywords.size()> kQplFolded = [] {
    std::array<FoldedKeyword, kQplKeywords.size()> folded{};
    for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i) {
        const NameKey k = MakeNameKey(kQplKeywords[i].word);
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
    for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i)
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

int FindQplKeyword(const NameKey& name) { return kQplKeywords[QplKeywordIndex(name)].token; }

// Any text: the characters are compared once more as they are, as clearing the case bit makes
// some other characters alike.
int FindQplKeyword(std::string_view word) {
    const std::size_t i = QplKeywordIndex(MakeNameKey(word));
    if (i == 0 || CompareWords(kQplKeywords[i].word, word, true) != 0) return 0;
    return kQplKeywords[i].token;
}

int FindDinWord(std::string_view word, bool ignoreCase) {
    return kDinIndex.Find(word, ignoreCase);
}

EventMatch FindEvent(std::string_view name, bool withEvtoasm) {
    EventMatch match;
    for (const EventEntry& e : kEventNames) {
        if (e.event == 255) break;
        const std::string_view entry(e.name);
        if (!withEvtoasm && entry == "EVTOASM") continue;
        if (entry == name) {
            match.exact = e.event;
        } else if (match.ignoreCase < 0 && CompareWords(entry, name, true) == 0) {
            match.ignoreCase = e.event;
        }
    }
    return match;
}

// ---------------------------------------------------------------------------------------------
// Source paths

std::string NormalizeSourceName(std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.size() >= 2 && IsLetter(static_cast<unsigned char>(n[0])) && n[1] == ':') n.erase(0, 2);
    return n;
}

std::string FindPathIgnoringCase(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    std::string current = path[0] == '/' ? "/" : "";
    std::size_t start = current.size();
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        const bool last = end == path.size();
        if (!component.empty()) {
            std::string candidate = current + component;
            if (!Exists(candidate)) {
                DIR* dir = ::opendir(current.empty() ? "." : current.c_str());
                if (dir == nullptr) return path;
                bool found = false;
                while (const dirent* entry = ::readdir(dir)) {
                    if (CompareWords(entry->d_name, component, true) == 0) {
                        candidate = current + entry->d_name;
                        found = true;
                        break;
                    }
                }
                ::closedir(dir);
                if (!found) return path;
            }
            current = candidate;
            if (!last) current += '/';
        }
        start = end + 1;
    }
    return current;
}

std::optional<std::string> ResolveSourcePath(std::string_view name,
                                             std::string_view relativeTo) {
    std::string path = NormalizeSourceName(name);
    if (path.find('/') == std::string::npos) {
        const std::size_t slash = relativeTo.rfind('/');
        if (slash != std::string_view::npos) path.insert(0, relativeTo.substr(0, slash + 1));
    }
    if (path.size() > kPathMax) return std::nullopt;
    return FindPathIgnoringCase(path);
}

// ---------------------------------------------------------------------------------------------
// Frames and characters

Scanner::Scanner(ScannerHost& host, ErrorRecorder& errors) : host_(host), errors_(errors) {
    frames_.reserve(kMaxSourceFrames);
}

void Scanner::Reset() {
    frames_.clear();
    flags_ = ScanFlags{};
    postInclude_.clear();
    postIncludeRead_ = false;
    token_ = kTokEndOfSource;
    identifierKey_ = NameKey{};
    integer_ = 0;
    double_ = 0.0;
    string_.clear();
}

void Scanner::CloseAll() { frames_.clear(); }

bool Scanner::OpenFrame(std::string name, OpenFileKind kind) {
    Frame frame;
    const int window = kind == OpenFileKind::MainSource ? host_.hooks().OpenMainSource()
                                                        : host_.hooks().OpenInclude(name);
    if (window >= 0) {
        frame.editor = true;
        frame.window = window;
    } else if (!frame.source.Open(name)) {
        errors_.Report(kErrOpenFile, OpenFileText(kind, name));
        return false;
    }
    frame.kind = kind;
    frame.name = std::move(name);
    frames_.push_back(std::move(frame));
    return true;
}

bool Scanner::Init(std::string_view mainSource) {
    frames_.clear();
    std::string name = NormalizeSourceName(mainSource);
    if (name.size() > kPathMax) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::MainSource, mainSource));
        return false;
    }
    return OpenFrame(FindPathIgnoringCase(name), OpenFileKind::MainSource);
}

bool Scanner::PushInclude(std::string_view name) {
    if (!Ok()) return false;
    if (frames_.size() >= static_cast<std::size_t>(kMaxSourceFrames)) {
        errors_.Report(kErrTooManyNestedFiles);
        return false;
    }
    std::optional<std::string> path;
    if (name.size() <= kIncludeNameMax)
        path = ResolveSourcePath(name, frames_.empty() ? std::string_view{} : Top().name);
    if (!path) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Include, name));
        return false;
    }
    return OpenFrame(std::move(*path), OpenFileKind::Include);
}

void Scanner::SetPostInclude(std::string_view name) {
    postInclude_ = name;
    postIncludeRead_ = false;
}

bool Scanner::FillLine(Frame& f) {
    if (f.editor) {
        const int n = host_.hooks().ReadLine(f.window, f.line, f.buffer.data(),
                                                static_cast<int>(kLineBufferSize));
        if (n == 0) return false;
        ++f.line;
        if (n < 0 || n > static_cast<int>(kLineBufferSize)) {
            errors_.Report(kErrLineTooLong);
            return false;
        }
        f.chars = f.buffer.data();
        f.buffer[static_cast<std::size_t>(n)] = 0;
        f.length = n;
        f.pos = 0;
        return true;
    }
    if (f.source.Available() < kFileReadPiece && !f.source.Fill(kFileReadPiece)) {
        errors_.Report(kErrOpenFile, OpenFileText(f.kind, f.name));
        return false;
    }
    if (f.source.Available() == 0) return false;
    // Up to the line feed, in pieces of at most kFileReadPiece characters.
    const std::size_t piece = std::min(kFileReadPiece, f.source.Available());
    const char* start = f.source.Data();
    const void* feed = std::memchr(start, '\n', piece);
    const std::size_t n =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1 : piece;
    // A piece that goes on with the line before it is no line of its own: the lines and the
    // columns stay those of the file.
    if (f.midLine) {
        f.lineStart += f.length;
    } else {
        ++f.line;
        f.lineStart = 0;
    }
    f.midLine = feed == nullptr;
    f.chars = start;
    f.source.Consume(n);
    f.length = static_cast<int>(n);
    f.pos = 0;
    return true;
}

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

bool Scanner::LeaveFrame() {
    if (!Ok() || frames_.empty()) return false;
    if (frames_.size() > 1) {
        frames_.pop_back();
        return true;
    }
    if (!postInclude_.empty() && !postIncludeRead_) {
        postIncludeRead_ = true;
        return PushInclude(postInclude_);
    }
    return false;
}

SourceLocation Scanner::Location(bool mainSource) const {
    SourceLocation where;
    if (frames_.empty()) return where;
    const int index = mainSource ? 0 : static_cast<int>(frames_.size()) - 1;
    where.line = frames_[index].line;
    where.file = frames_[index].name;
    for (int i = index; i >= 0; --i) {
        if (frames_[i].editor) {
            where.window = frames_[i].window;
            where.windowLine = frames_[i].line;
            break;
        }
    }
    if (place_.frame == &frames_[static_cast<std::size_t>(index)]) {
        if (place_.line == where.line) where.column = place_.start + 1;
        where.previousLine = place_.previousLine;
        where.previousEnd = place_.previousEnd;
    }
    return where;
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
constexpr bool Kept(int c) { return c >= 32 || c == '\t' || c == '\n'; }

// Character classes of the in-line scan, one table look-up per character.
enum CharClass : std::uint8_t {
    kBlank = 1,       // blank, TAB, line feed: skipped between tokens
    kNameStart = 2,   // letter or '_'
    kNameChar = 4,    // letter, digit or '_'
    kDigitChar = 8,
    kKeptChar = 16,   // see Kept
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
std::uint8_t ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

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
        default: break;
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
        default: break;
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
    for (int c = Peek(); c != 0 && c != '\n'; c = Peek()) TakeRun([](int ch) { return ch != '\n'; });
}

void Scanner::SetIdentifier(std::string_view text) {
    const std::size_t length = std::min(text.size(), kIdentifierKept);
    std::memcpy(identifier_.data(), text.data(), length);
    static_assert(kIdentifierKept >= NameKey::kWordChars);
    identifierKey_ = length - 1 < NameKey::kWordChars
                         ? MakeShortNameKey(identifier_.data(), length)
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
        case kTokIdentifier: return Expect(expected, kErrIdentifierExpected);
        case kTokLParen: return Expect(expected, kErrLParenExpected);
        case kTokRParen: return Expect(expected, kErrRParenExpected);
        case kTokLBracket: return Expect(expected, kErrLBracketExpected);
        case kTokRBracket: return Expect(expected, kErrRBracketExpected);
        case kTokSemicolon: return Expect(expected, kErrSemicolonExpected);
        case kTokColon: return Expect(expected, kErrColonExpected);
        case kTokForward: return Expect(expected, kErrForwardExpected);
        default: return Expect(expected, kErrStatement);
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

// ---------------------------------------------------------------------------------------------
// Compiler directives

std::string Scanner::ReadDirectiveWord() {
    std::string word;
    for (int c = Peek(); IsIdentChar(c); c = Peek()) {
        if (word.size() < kIdentifierKept) word += static_cast<char>(c);
        Take();
    }
    return word;
}

bool Scanner::Directive(DirectiveForm form) {
    // Where the word starts, to put a '$' line back when its word is no directive.
    Frame& f = Top();
    const int savedPos = f.pos, savedPending = f.pending;
    const bool savedHavePending = f.havePending;
    const std::int32_t savedLine = f.line;
    const std::string word = ReadDirectiveWord();

    int keyword = FindQplKeyword(word);
    if (word == "I") keyword = -1;
    switch (keyword) {
        case -1:
            IncludeDirective(form);
            return true;
        case kTokTask:
            TaskDirective();
            break;
        case kTokDefine:
            break;
        case kTokDinstart:
            flags_.din = true;
            flags_.afterDinEnd = false;
            if (!flags_.cncCompile) flags_.dinInQpl = true;
            break;
        case kTokDinend:
            flags_.din = false;
            flags_.qplLine = false;
            flags_.afterDinEnd = true;
            break;
        case kTokFullsystem:
            host_.SetFullSystem();
            break;
        default:
            if (form == DirectiveForm::DinDollar) {
                if (f.line == savedLine) {
                    f.pos = savedPos;
                    f.pending = savedPending;
                    f.havePending = savedHavePending;
                }
                return false;
            }
            if (form == DirectiveForm::Brace) errors_.Report(kErrInvalidDirective);
            break;
    }
    FinishDirective(form);
    return true;
}

void Scanner::FinishDirective(DirectiveForm form) {
    if (form == DirectiveForm::Brace) {
        for (int c = Peek(); c != 0; c = Peek()) {
            Take();
            if (c == '}') break;
        }
    } else {
        SkipToEndOfLine();
    }
}

void Scanner::TaskDirective() {
    for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) Take();
    const int c = Peek();
    bool valid = false;
    std::int32_t task = 0;
    if (IsDigit(c)) {
        ScanNumber();
        valid = token_ == kTokInteger;
        task = integer_;
    } else if (c == '$') {
        Take();
        ScanHex();
        valid = Ok();
        task = integer_;
    } else if (IsLetter(c) || c == '_') {
        ScanIdentifier(false);
        valid = IntegerConstantValue(task);
    }
    if (!Ok()) return;
    if (!valid || task < 0 || task > 3) {
        errors_.Report(kErrInvalidTaskNumber);
        return;
    }
    host_.SetDirectiveTask(task);
}

void Scanner::IncludeDirective(DirectiveForm form) {
    for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) Take();
    std::string name;
    bool tooLong = false;
    for (int c = Peek(); c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '}' && c != ')';
         c = Peek()) {
        if (name.size() < kIncludeNameMax)
            name += static_cast<char>(c);
        else
            tooLong = true;
        Take();
    }
    FinishDirective(form);
    if (tooLong) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Include, name));
        return;
    }
    PushInclude(name);
}

}  // namespace zmu::compiler
