// kvcc [--sysdat FILE] [--axes N] [--task N] [--din] [--check] SOURCE
//
// Compiles SOURCE as QPL (or as a DIN 66025 part program with --din) with the compiler (the same
// code as libkvc.so, linked in), for N axes (default 26) and task N (default 0), or only checks
// it with --check. The task code file goes where the compiler puts it: beside the source with
// the extension ".CNC". Messages are printed with their file and line, the compile's first
// error headed "error" and followed by its source line with a mark under the word the compiler
// stood on; notes explain what the messages leave open. Exit status 0 on success (warnings
// allowed), 1 after an error, 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <strings.h>

#include "zmu/compiler/session.h"
#include "zmu/compiler/errors.h"
#include "zmu/compiler/library.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/files/files.h"
#include "zmu/files/output_check.h"
#include "zmu/simboard/vcard.h"
#include "zmu/tasks/nc.h"

namespace {

using zmu::compiler::CodeOfText;
using zmu::compiler::IsWarning;
using zmu::compiler::Message;

zmu::compiler::Library& Compiler() {
    static zmu::compiler::Library library;
    return library;
}

constexpr const char* kUsage =
    "usage: kvcc [--sysdat FILE] [--axes N] [--task N] [--din] [--check] SOURCE\n";

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Compiles a QPL program (or a DIN 66025 part program with --din) into a task code\n"
        "file SOURCE.CNC beside the source.\n"
        "  --sysdat FILE  system data of the controller (axis names, units, model); default\n"
        "                 SYSTEM.DAT in the current folder. A FILE that cannot be read is\n"
        "                 refused; without system data the file names no controller model\n"
        "                 and a download refuses it (kvcc says so)\n"
        "  --axes N       number of axes, 1 to 26 (default 26); give the machine's count\n"
        "                 so that a word of an axis it lacks is refused here, not at run\n"
        "  --task N       task the code is for, 0 to 3 (default 0); a DIN part program is\n"
        "                 for task 3 (or the task of its $TASK line): --din takes no other\n"
        "  --din          the source is a DIN 66025 part program\n"
        "  --check        check the syntax only; writes no file\n"
        "A source holding a NUL byte (a binary file) is refused; a task file that would pass\n"
        "16777216 bytes (the board's memory window, the most any task's code memory can be)\n"
        "is refused, and one above 100000 bytes noted (boot key SZTSKn). A file that cannot\n"
        "be written is named with the reason.\n"
        "Exit: 0 compiled (warnings allowed), 1 the source has an error or cannot be\n"
        "compiled or written, 2 bad command line (an unreadable --sysdat FILE among them).\n",
        stdout);
    return 0;
}

// A wrong command line: what is wrong, then the usage.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "kvcc: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

bool Number(const char* text, int low, int high, int& value) {
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

// The value of option `name` in range low..high, or a message saying why not.
bool Option(const char* name, const char* text, int low, int high, int& value,
            std::string& problem) {
    if (Number(text, low, high, value)) return true;
    problem = std::string(name) + " " + text + ": not a number from " + std::to_string(low) +
              " to " + std::to_string(high);
    return false;
}

struct Record {
    std::string text;
    std::string file;
    int line = 0;
    int column = 0;
    int previousLine = 0;
    int previousEnd = 0;
};

Record ReadRecord(int index) {
    const Message& m = Compiler().Messages().At(index);
    return {m.text, m.file, m.line, m.column, m.previousLine, m.previousEnd};
}

int MessageCount() {
    return Compiler().Messages().Count();
}

// The source being compiled; a record without a file (the source could not be opened) is about it.
const char* g_source = "";

// Bytes after `at` that continue a UTF-8 character starting there, or -1 when no printable
// one starts there (the C1 control characters U+0080 to U+009F are none).
int Utf8Continuation(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int more = lead >= 0xC2 && lead <= 0xDF   ? 1
                     : lead >= 0xE0 && lead <= 0xEF ? 2
                     : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                    : -1;
    if (more < 0 || at + static_cast<std::size_t>(more) >= text.size()) return -1;
    for (int k = 1; k <= more; ++k)
        if ((static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
            return -1;
    if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return -1;
    return more;
}

// Text from a source or a file name as printed: control characters (a TAB excepted) and bytes
// that are no UTF-8 are shown as \xNN, so that a binary file never drives the terminal.
std::string Printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 32 && c < 127) || c == '\t') {
            out += static_cast<char>(c);
            continue;
        }
        const int more = c >= 0x80 ? Utf8Continuation(text, i) : -1;
        if (more > 0) {
            out.append(text.substr(i, static_cast<std::size_t>(more) + 1));
            i += static_cast<std::size_t>(more);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

void Print(const Record& r, const char* prefix) {
    const std::string file = Printable(r.file.empty() ? g_source : r.file);
    const std::string text = Printable(r.text);
    if (r.line > 0)
        std::fprintf(stderr, "%s%s, line %d: %s\n", prefix, file.c_str(), r.line, text.c_str());
    else
        std::fprintf(stderr, "%s%s: %s\n", prefix, file.c_str(), text.c_str());
}

// Line `number` (from 1) of `file`, without its end; nothing when there is no such line.
// (C streams: the C++ streams would set up the locale machinery for these few bytes, a tenth
// of a small compile's instructions.)
std::optional<std::string> SourceLine(const std::string& file, int number) {
    std::FILE* in = zmu::files::OpenRegularStream(file);
    if (in == nullptr) return std::nullopt;
    std::string line;
    for (int i = 1; i <= number; ++i) {
        line.clear();
        bool read = false;  // a line is there when its end or one character of it is
        for (int c; (c = std::getc(in)) != EOF;) {
            read = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!read) {
            std::fclose(in);
            return std::nullopt;
        }
    }
    std::fclose(in);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool WordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The source line and a mark under `column` (from 1): "^" and "~" under the rest of the word
// that begins there. Tabs before the column are kept so the mark stands under the word; what
// is printed escaped takes the room of its escape, a UTF-8 character one place.
void ShowColumn(const std::string& line, int column) {
    if (column < 1 || column > static_cast<int>(line.size()) + 1) return;
    std::string mark;
    for (const char c :
         Printable(std::string_view(line).substr(0, static_cast<std::size_t>(column) - 1)))
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) mark += c == '\t' ? '\t' : ' ';
    mark += '^';
    for (std::size_t i = static_cast<std::size_t>(column);
         i < line.size() && WordChar(line[i]) &&
         WordChar(line[static_cast<std::size_t>(column) - 1]);
         ++i)
        mark += '~';
    std::fprintf(stderr, "  %s\n  %s\n", Printable(line).c_str(), mark.c_str());
}

// After the first error: its source line with the word marked. A ";" reported missing before a
// word on a later line belongs at the end of the line with the word before it, which is shown.
void ShowWhere(const Record& r) {
    const std::string file = r.file.empty() ? std::string(g_source) : r.file;
    const bool missing_semicolon = CodeOfText(r.text) == zmu::compiler::kErrSemicolonExpected;
    if (missing_semicolon && r.previousLine > 0 && r.previousLine < r.line) {
        if (const auto line = SourceLine(file, r.previousLine)) {
            std::fprintf(stderr, "kvcc: note: the \";\" is missing at the end of line %d:\n",
                         r.previousLine);
            ShowColumn(*line, r.previousEnd + 1);
        }
        return;
    }
    if (r.line <= 0 || r.column <= 0) return;
    if (const auto line = SourceLine(file, r.line)) ShowColumn(*line, r.column);
}

void Note(const std::string& text) {
    std::fprintf(stderr, "kvcc: note: %s\n", text.c_str());
}

bool LettersOnly(std::string_view name) {
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return !name.empty();
}

// Notes on the axis names before a compile. Without readable system data the library names the
// axes A1 to An; DIN 66025 blocks cannot write such names (their words are letters).
void NoteAxisNames(const char* sysdat, int axes, bool din) {
    char name[16] = {};
    const bool read = Compiler().GetSymAxisName(0, name) != -2;
    if (!read && (sysdat != nullptr || din))
        Note("no system data read from " + std::string(sysdat != nullptr ? sysdat : "SYSTEM.DAT") +
             " (missing, no regular file or no system-data file): the axes are named A1 to A" +
             std::to_string(axes));
    if (din && (!read || !LettersOnly(name)))
        Note(
            "DIN 66025 blocks name axes by letters only; a system-data file made with parmake's "
            "DIN option names them X, Y, Z, A, B, C, X1, ...");
}

// Whether the library reads the system-data file it was given (or SYSTEM.DAT).
bool SystemDataReadable() {
    char name[16] = {};
    return Compiler().GetSymAxisName(0, name) != -2;
}

// The notes of the compile on what compiles but may not do what its writer meant.
void PrintCompileNotes() {
    for (const zmu::compiler::CompileNote& n : Compiler().session().Notes())
        Note(Printable(n.file) + ", line " + std::to_string(n.line) + ": " + n.text);
}

// Why the output could not be written, when the compile knows it: the messages' texts are fixed.
void NoteWriteFailure() {
    const std::string& why = Compiler().session().WriteFailure();
    if (!why.empty()) Note(Printable(Compiler().LastOutput()) + " " + why + ": nothing written");
}

// An axis name of the system data beyond the axes compiled for is no name of this compile:
// said when the word the compiler stopped at is one.
void NoteAxisBeyondCount(const Record& r, int axes) {
    const std::string file = r.file.empty() ? std::string(g_source) : r.file;
    const auto line = SourceLine(file, r.line);
    if (!line || r.column < 1 || r.column > static_cast<int>(line->size())) return;
    std::string word;
    for (std::size_t i = static_cast<std::size_t>(r.column) - 1;
         i < line->size() && WordChar((*line)[i]); ++i)
        word += (*line)[i];
    for (int axis = axes; axis < zmu::compiler::kFullSystemAxes && !word.empty(); ++axis) {
        char name[16] = {};
        if (Compiler().GetSymAxisName(axis, name) != axis || name[0] == '\0') continue;
        const std::string_view n(name);
        // A DIN word is the name and its value ("A10"): the name is the word's letters.
        const bool named =
            strcasecmp(word.c_str(), name) == 0 ||
            (word.size() > n.size() && strncasecmp(word.c_str(), name, n.size()) == 0 &&
             LettersOnly(n) && !LettersOnly(std::string_view(word).substr(n.size(), 1)));
        if (!named) continue;
        Note(std::string(name) + " is axis " + std::to_string(axis + 1) +
             " of the system data, and the program is compiled for " + std::to_string(axes) +
             " axes (--axes " + std::to_string(axes) + "): the machine has no such axis");
        return;
    }
}

// The library reports the code of its first record only; the other records are told apart by
// their fixed texts (warnings are 500 to 599).
bool IsWarningRecord(const Record& r) {
    return IsWarning(CodeOfText(r.text));
}

int ReportFailure(int result, int axes) {
    const int count = MessageCount();
    bool headed = false;
    for (int i = 0; i < count; ++i) {
        const Record r = ReadRecord(i);
        if (headed || IsWarningRecord(r)) {
            Print(r, "kvcc: ");
            continue;
        }
        headed = true;
        const int code = i == 0 ? result : CodeOfText(r.text);
        char head[64];
        if (code != 0)
            std::snprintf(head, sizeof head, "kvcc: error %d in ", code);
        else
            std::snprintf(head, sizeof head, "kvcc: error in ");
        Print(r, head);
        ShowWhere(r);
        NoteAxisBeyondCount(r, axes);
        if (r.text == zmu::compiler::ErrorText(zmu::compiler::kErrPatchOverflow))
            Note("the program has more than " + std::to_string(zmu::compiler::kPatchTableSize) +
                 " forward jumps (IF, ELSE, WHILE, FOR, GOTO to a later label); split it into "
                 "procedures that are called where their code repeats");
    }
    if (!headed) std::fprintf(stderr, "kvcc: error %d\n", result);
    NoteWriteFailure();
    PrintCompileNotes();
    return 1;
}

// The task code file beside the source: its name with the extension ".CNC".
std::string OutputOf(const std::string& source) {
    const std::size_t slash = source.find_last_of('/');
    const std::size_t dot = source.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? source.substr(0, dot) : source) + ".CNC";
}

// One line after a successful compile: the file written, its code size, task and model (from
// the file's header).
void ReportSuccess(const std::string& source) {
    const std::string output = OutputOf(source);
    zmu::sysdata::FileHeader header{};
    long size = -1;
    if (std::FILE* in = zmu::files::OpenRegularStream(output)) {
        if (std::fread(&header, sizeof header, 1, in) == 1 && std::fseek(in, 0, SEEK_END) == 0)
            size = std::ftell(in);
        std::fclose(in);
    }
    if (size < static_cast<long>(zmu::compiler::kCodeStart)) {
        std::printf("kvcc: compiled %s\n", source.c_str());
        return;
    }
    const std::string model(header.identification,
                            strnlen(header.identification, sizeof header.identification));
    std::printf("kvcc: %s written: %lld bytes of code, task %d%s%s\n", output.c_str(),
                static_cast<long long>(size - zmu::compiler::kCodeStart),
                static_cast<int>(header.taskNumber), model.empty() ? "" : ", ", model.c_str());
    const long task_memory = zmu::tasks::kDefaultTaskCodeSize;
    if (size > task_memory)
        Note(output + " has " + std::to_string(size) +
             " bytes: a controller takes it only when the code "
             "memory of task " +
             std::to_string(header.taskNumber) + " holds them (boot key SZTSK" +
             std::to_string(header.taskNumber) + ", default " + std::to_string(task_memory) +
             " bytes)");
    if (model.empty())
        std::printf(
            "kvcc: %s names no controller model (no system data was read): a download "
            "refuses it; compile with --sysdat FILE or beside a SYSTEM.DAT\n",
            output.c_str());
}

// False, said, for a source that holds a NUL byte: a binary file (a task code file, an
// executable), which no editor writes into a program. A source that cannot be read is left to
// the compiler, which names it.
bool SourceIsText(const char* source) {
    std::FILE* in = zmu::files::OpenRegularStream(source);
    if (in == nullptr) return true;
    char buffer[16384];
    long long offset = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;
         offset += static_cast<long long>(n)) {
        if (const void* nul = std::memchr(buffer, '\0', n)) {
            std::fclose(in);
            std::fprintf(
                stderr,
                "kvcc: %s is no program source: it holds a NUL byte (at byte %lld), as a binary "
                "file does: nothing compiled\n",
                Printable(source).c_str(), offset + (static_cast<const char*>(nul) - buffer));
            return false;
        }
    }
    std::fclose(in);
    return true;
}

struct Command {
    const char* sysdat = nullptr;
    const char* source = nullptr;
    int axes = 26;
    int task = 0;
    bool task_given = false;
    bool din = false;
    bool check = false;
};

// The command line, or a message saying what is wrong with it.
bool Parse(int argc, char** argv, Command& c, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const bool takes_value = arg == "--sysdat" || arg == "--axes" || arg == "--task";
        if (takes_value && i + 1 >= argc) {
            problem = std::string(arg) + " needs a value";
            return false;
        }
        if (arg == "--sysdat") {
            c.sysdat = argv[++i];
        } else if (arg == "--axes") {
            if (!Option("--axes", argv[++i], 1, 26, c.axes, problem)) return false;
        } else if (arg == "--task") {
            if (!Option("--task", argv[++i], 0, 3, c.task, problem)) return false;
            c.task_given = true;
        } else if (arg == "--din") {
            c.din = true;
        } else if (arg == "--check") {
            c.check = true;
        } else if (arg.empty() || arg[0] == '-') {
            problem = "unknown option '" + std::string(arg) + "'";
            return false;
        } else if (c.source != nullptr) {
            problem =
                "one source only ('" + std::string(c.source) + "' and '" + std::string(arg) + "')";
            return false;
        } else {
            c.source = argv[i];
        }
    }
    if (c.source == nullptr) problem = "no source file given";
    // A part program's task is 3, or the one its own "$TASK N" line names: the option cannot
    // give another one, and a file silently written for task 3 would replace what task 3 runs.
    if (c.source != nullptr && c.din && c.task_given && c.task != zmu::compiler::kDinTask) {
        problem = "--task " + std::to_string(c.task) +
                  " does not apply to a DIN part program (--din): "
                  "it is compiled for task " +
                  std::to_string(zmu::compiler::kDinTask) + "; write \"$TASK " +
                  std::to_string(c.task) + "\" into the source for task " + std::to_string(c.task);
        return false;
    }
    return c.source != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("kvcc");
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
    Command c;
    std::string problem;
    if (!Parse(argc, argv, c, problem)) return Usage(problem);
    g_source = c.source;

    if (c.sysdat != nullptr && !Compiler().SetSystemDatName(c.sysdat)) {
        std::fprintf(stderr, "kvcc: system-data path too long\n");
        return 2;
    }
    Compiler().SetTaskNum(c.task);
    if (c.sysdat != nullptr && !SystemDataReadable()) {
        std::fprintf(stderr,
                     "kvcc: the system data %s cannot be read (missing, no regular file or no "
                     "system-data file): nothing compiled\n",
                     c.sysdat);
        return 2;
    }
    if (!SourceIsText(c.source)) return 1;
    NoteAxisNames(c.sysdat, c.axes, c.din);
    // No controller gives a task more code memory than its board's memory window holds.
    Compiler().SetOutputSizeLimit(zmu::board::vcard::kRamSize);
    using zmu::compiler::CompileMode;
    using zmu::compiler::Language;
    const int result = Compiler().Compile(c.source, c.axes, c.din ? Language::Din : Language::Qpl,
                                          c.check ? CompileMode::Check : CompileMode::Compile);
    if (result != 0) return ReportFailure(result, c.axes);
    for (int i = 0; i < MessageCount(); ++i) Print(ReadRecord(i), "kvcc: ");
    PrintCompileNotes();
    if (c.check)
        std::printf("kvcc: %s: no errors\n", c.source);
    else
        ReportSuccess(c.source);
    return 0;
}
