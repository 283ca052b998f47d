// The scanner: reads the program source with its include files character by character and
// hands the parser one token at a time.
//
// Two lexical modes: QPL and DIN 66025, switched by compiler directives. Include files nest up
// to nine deep; each file counts its own lines, so messages carry the line of the file they
// occur in while code words carry the line of the main source. Sources come from files or,
// through the source hooks, from the development environment's editor windows.
//
// Characters are read lazily: a token leaves its terminating character pending and no further
// line is read until the next token is asked for, so the line of the main source is always the
// line of the last token read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/compiler/errors.h"
#include "zmu/compiler/session.h"
#include "zmu/compiler/systemfile.h"
#include "namekey.h"
#include "sourcename.h"
#include "tokens.h"

namespace zmu::compiler {

// How a DIN 66025 word is read (chosen by the translator).
enum class DinWordShape : std::uint8_t {
    Letters,           // letters only: X100 is the word X and the number 100
    LettersAndDigits,  // a name such as a program label
    SingleLetter,      // one letter
};

// Mode switches of the scanner; the translator sets the ones it needs.
struct ScanFlags {
    bool din = false;         // DIN 66025 scanning on
    bool cncCompile = false;  // the whole source is DIN 66025
    bool dinInQpl = false;    // a DIN program inside a QPL source (after DINSTART)
    bool qplLine = false;     // one QPL line inside a DIN program (a line starting with $)
    bool afterDinEnd = false;
    DinWordShape dinShape = DinWordShape::Letters;
    bool integerOnly = false;         // a number ends before '.', 'e' or 'E'
    bool doubleQuoteStrings = false;  // QPL mode: '"' also delimits strings
    bool caseInsensitiveDin = false;  // DIN address words in any case
    // DIN mode: '(' and ')' are parentheses instead of a comment, '*' and '/' operators (the
    // parameters of a delegated M code, where a comment is not allowed).
    bool dinExpression = false;
};

// What the scanner asks of the compile it reads for: the source hooks in force, and what its
// directives change or look up there (FULLSYSTEM, the task directive, a constant's value).
class ScannerHost {
  public:
    virtual SourceHooks& hooks() = 0;
    virtual void SetFullSystem() = 0;
    virtual void SetDirectiveTask(std::int32_t task) = 0;
    // The value of the INTEGER constant `name` (`key` is its key); false when it names none.
    virtual bool IntegerConstant(std::string_view name, const NameKey& key,
                                 std::int32_t& value) = 0;

  protected:
    ~ScannerHost() = default;
};

inline constexpr int kMaxSourceFrames = 10;  // the main source and nine include files
inline constexpr std::size_t kLineBufferSize = 512;
// Memory after the end of a line that may be read (and is then masked off): a name of up to 16
// characters is loaded as two words wherever it ends in its line.
inline constexpr std::size_t kLineReadSlack = NameKey::kWordChars;
inline constexpr std::size_t kFileReadPiece = 510;  // characters per read of a text file
inline constexpr std::size_t kIdentifierKept = 126;
inline constexpr std::size_t kStringKept = 255;
inline constexpr std::size_t kIncludeNameMax = 258;
inline constexpr std::size_t kPathMax = 259;  // longest source path accepted

// Path handling of source names written for the original platform: '\' becomes '/', a drive
// letter ("C:") is dropped. A name without a directory part is taken relative to the
// directory of `relativeTo` (a file name). When the path does not exist as written, each
// component is looked up without regard to case. Empty when the result is longer than
// kPathMax characters.
std::optional<std::string> ResolveSourcePath(std::string_view name, std::string_view relativeTo);

// The existing path that equals `path` without regard to case, component by component; the
// path itself when it exists or no such path is found.
std::string FindPathIgnoringCase(const std::string& path);

// A source file read piece by piece into a buffer of its own: a compile holds a window of the
// file, not its whole text, and reuses the same memory for every piece.
class SourceReader {
  public:
    SourceReader() = default;
    SourceReader(SourceReader&& other) noexcept;
    SourceReader& operator=(SourceReader&&) = delete;
    ~SourceReader();

    // Opens the regular file `path` (see ReadRegularFile, systemfile.h) and reads its first
    // piece; false when it is none or cannot be read.
    bool Open(const std::string& path);
    // Makes at least `want` unread characters available (fewer only at the end of the file);
    // false when a read fails. `want` is at most kBufferSize. The characters are followed by
    // a 0 and kLineReadSlack characters that may be read.
    bool Fill(std::size_t want);
    const char* Data() const { return buffer_.get() + begin_; }
    std::size_t Available() const { return end_ - begin_; }
    void Consume(std::size_t n) { begin_ += n; }

    static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

  private:
    void Close();

    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

class Scanner final : public LocationSource {
  public:
    Scanner(ScannerHost& host, ErrorRecorder& errors);

    // Resets every state: no frames, QPL mode, no post-include.
    void Reset();

    // Opens the main source through the hook, else as a file. Reports 5 "Open File(2): " plus
    // the name on failure.
    bool Init(std::string_view mainSource);
    // Opens an include file (or the pre-include file) as a new frame on top, relative to the
    // current frame's directory. Reports 9 or 5 "Open File(1): ".
    bool PushInclude(std::string_view name);
    // The file read once when the main source ends (DIN 66025 compiles).
    void SetPostInclude(std::string_view name);
    // Closes every frame.
    void CloseAll();

    // Scans the next token. Returns nonzero when an error stopped the scanner; the token is
    // then the end of the source.
    int Next();
    // The next character not consumed by a token (0 at the end of the current frame). Inline
    // for the common case, a printable character in the current line.
    int Peek() {
        if (frames_.empty() || !errors_.Ok()) return 0;
        Frame& f = frames_.back();
        if (f.havePending) return f.pending;
        if (f.pos < f.length) {
            const int c = static_cast<unsigned char>(f.chars[f.pos]);
            if (c >= 32 || c == '\t' || c == '\n') {
                ++f.pos;
                f.pending = c;
                f.havePending = true;
                return c;
            }
        }
        return PeekSlow(f);
    }
    // Consumes and returns the next character, after blanks and TABs when `skipBlanks` is set
    // (0 at the end of the current frame). For the parts of the language read character by
    // character, such as the access and data-type letters of a field-bus address.
    int TakeCharacter(bool skipBlanks);

    int token() const { return token_; }
    // Whether the current token begins on a later line of the same source than the token before
    // it ended: what follows a statement whose ";" is missing at its line's end.
    bool TokenOnLaterLine() const {
        return !frames_.empty() && place_.frame == &frames_.back() && place_.previousLine > 0 &&
               place_.previousLine < place_.line;
    }
    // The text of the current identifier or keyword (its first kIdentifierKept characters);
    // valid until the next token is scanned.
    std::string_view identifier() const { return {identifier_.data(), identifierKey_.length}; }
    // The key of identifier(), made while the name was read.
    const NameKey& identifierKey() const { return identifierKey_; }
    std::int32_t integerValue() const { return integer_; }
    double doubleValue() const { return double_; }
    const std::string& stringValue() const { return string_; }

    // The value of the current token when it is an integer constant or the name of an INTEGER
    // constant.
    bool IntegerConstantValue(std::int32_t& value);

    // When the current token is `expected`, scans the next token and returns true; else
    // reports the token's expect error (2, 88, 89, 188, 189, 85, 86 or 92) and returns false.
    // In DIN mode an end of line also satisfies ';' and stays the current token: it ends the
    // block.
    bool Expect(Token expected);
    bool Expect(Token expected, std::int32_t errorCode);
    // Expect(identifier) that hands over the identifier's text.
    bool ExpectIdentifier(std::string& name);

    ScanFlags& flags() { return flags_; }
    const ScanFlags& flags() const { return flags_; }

    // Line of the main source (frame 0), the line every code word carries.
    std::int32_t MainLine() const { return frames_.empty() ? 0 : frames_.front().line; }
    // Number of open frames (1 while only the main source is open).
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    std::string_view FrameName(int frame) const { return frames_[frame].name; }

    SourceLocation Location(bool mainSource) const override;

    // Where the current token begins and the one before it ended, in the top frame (for the
    // messages' column marks): line and column (from 0) in the line.
    struct TokenPlace {
        const void* frame = nullptr;  // frames_ never moves: it has room for every frame
        std::int32_t line = 0;
        int start = 0;
        std::int32_t previousLine = 0;
        int previousEnd = 0;
    };
    // The current token's place, and the place of an earlier token of the same line given
    // back, so that an error found at a later token is reported at the word it is about.
    TokenPlace CurrentPlace() const { return place_; }
    void ReportAt(const TokenPlace& place) { place_ = place; }

  private:
    static constexpr char kNoLine[kLineReadSlack + 1] = {};
    struct Frame {
        std::string name;
        OpenFileKind kind = OpenFileKind::MainSource;
        SourceReader source;  // a file frame's text
        bool editor = false;
        int window = -1;
        std::int32_t line = 0;
        // A file's line longer than a read piece: the characters of the line before the
        // current piece, and whether the current piece ends without the line's end (the next
        // piece goes on with the same line).
        int lineStart = 0;
        bool midLine = false;
        std::array<char, kLineBufferSize + kLineReadSlack> buffer{};
        // The current line: in `source`, or `buffer` for an editor; a 0 follows the last line
        // read (kNoLine before the first).
        const char* chars = kNoLine;
        int length = 0;
        int pos = 0;
        int pending = 0;  // character read but not consumed
        bool havePending = false;
        bool ended = false;
    };

    bool Ok() const { return errors_.Ok(); }
    Frame& Top() { return frames_.back(); }
    bool OpenFrame(std::string name, OpenFileKind kind);
    bool FillLine(Frame& f);
    int ReadChar(Frame& f);
    int PeekSlow(Frame& f);
    void Take() {
        if (!frames_.empty()) frames_.back().havePending = false;
    }
    // Consumes the pending character, which `accept` takes, and the characters after it in
    // the current line that `accept` takes; returns them.
    template <class Accept>
    std::string_view TakeRun(Accept accept);
    // Consumes the characters that `accept` takes (across lines), keeping at most `keep` of
    // them in `to`.
    template <class Accept>
    void ReadWhile(std::string& to, std::size_t keep, Accept accept);
    bool LeaveFrame();

    int NextSlow();
    int ScanInLine(Frame& f, int i);
    int NextLine(Frame& f);
    int NameInLine(Frame& f, int i, int end);
    int LongNameInLine(Frame& f, int i, int end);
    int ScanNumberInLine(Frame& f, int i);
    int RealInLine(Frame& f, int i, int end);
    int FractionInLine(Frame& f, int i, int point, std::uint32_t whole);
    bool ScanQpl(int c);
    bool ScanDin(int c);
    void ScanIdentifier(bool dinWord);
    void ScanNumber();
    void ScanHex();
    void ScanString(int delimiter);
    void SkipComment(int open, int close, std::int32_t warning);
    void SkipToEndOfLine();

    enum class DirectiveForm { Brace, DinHash, DinQuote, DinDollar };
    // Handles a directive after its introducer. Returns false for a '$' line whose word is no
    // directive (the line is then scanned as QPL).
    bool Directive(DirectiveForm form);
    std::string ReadDirectiveWord();
    void TaskDirective();
    void IncludeDirective(DirectiveForm form);
    void FinishDirective(DirectiveForm form);

    ScannerHost& host_;
    ErrorRecorder& errors_;  // the session's, read for every character
    std::vector<Frame> frames_;
    ScanFlags flags_;
    std::string postInclude_;
    bool postIncludeRead_ = false;

    void MarkTokenStart(const Frame& f, int index) {
        place_.frame = &f;
        place_.line = f.line;
        place_.start = f.lineStart + index;
    }
    TokenPlace place_;

    void SetIdentifier(std::string_view text);

    int token_ = kTokEndOfSource;
    // The identifier in a buffer of its own: a token's text is copied without the string's
    // general replace path (every name and keyword of the source passes here).
    std::array<char, kIdentifierKept> identifier_{};
    NameKey identifierKey_;  // its length is the identifier's
    std::string wordText_;   // a name or word read across a line's pieces
    std::int32_t integer_ = 0;
    double double_ = 0.0;
    std::string string_;
    std::string numberText_;
};

}  // namespace zmu::compiler
