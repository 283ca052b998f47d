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

#include "zmu/compiler/emitter.h"
#include "zmu/compiler/errors.h"
#include "zmu/compiler/library.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/files/files.h"
#include "zmu/files/output_check.h"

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
    std::fputs("Compiles a QPL program (or a DIN 66025 part program with --din) into a task code\n"
               "file SOURCE.CNC beside the source.\n"
               "  --sysdat FILE  system data of the controller (axis names, units, model); default\n"
               "                 SYSTEM.DAT in the current folder. A FILE that cannot be read is\n"
               "                 refused; without system data the file names no controller model\n"
               "                 and a download refuses it (kvcc says so)\n"
               "  --axes N       number of axes, 1 to 26 (default 26)\n"
               "  --task N       task the code is for, 0 to 3 (default 0); a DIN part program is\n"
               "                 for task 3 (or the task of its $TASK line): --din takes no other\n"
               "  --din          the source is a DIN 66025 part program\n"
               "  --check        check the syntax only; writes no file\n"
               "Exit: 0 compiled (warnings allowed), 1 the source has an error, 2 bad command line\n"
               "(an unreadable --sysdat FILE among them).\n",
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
bool Option(const char* name, const char* text, int low, int high, int& value, std::string& problem) {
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

int MessageCount() { return Compiler().Messages().Count(); }

// The source being compiled; a record without a file (the source could not be opened) is about it.
const char* g_source = "";

void Print(const Record& r, const char* prefix) {
    const char* file = r.file.empty() ? g_source : r.file.c_str();
    if (r.line > 0)
        std::fprintf(stderr, "%s%s, line %d: %s\n", prefix, file, r.line, r.text.c_str());
    else
        std::fprintf(stderr, "%s%s: %s\n", prefix, file, r.text.c_str());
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
// that begins there. Tabs before the column are kept so the mark stands under the word.
void ShowColumn(const std::string& line, int column) {
    if (column < 1 || column > static_cast<int>(line.size()) + 1) return;
    std::string mark;
    for (int i = 0; i + 1 < column; ++i) mark += line[static_cast<std::size_t>(i)] == '\t' ? '\t' : ' ';
    mark += '^';
    for (std::size_t i = static_cast<std::size_t>(column); i < line.size() && WordChar(line[i]) &&
                                                          WordChar(line[static_cast<std::size_t>(column) - 1]);
         ++i)
        mark += '~';
    std::fprintf(stderr, "  %s\n  %s\n", line.c_str(), mark.c_str());
}

// After the first error: its source line with the word marked. A ";" reported missing before a
// word on a later line belongs at the end of the line with the word before it, which is shown.
void ShowWhere(const Record& r) {
    const std::string file = r.file.empty() ? std::string(g_source) : r.file;
    const bool missing_semicolon = CodeOfText(r.text) == zmu::compiler::kErrSemicolonExpected;
    if (missing_semicolon && r.previousLine > 0 && r.previousLine < r.line) {
        if (const auto line = SourceLine(file, r.previousLine)) {
            std::fprintf(stderr, "kvcc: note: the \";\" is missing at the end of line %d:\n", r.previousLine);
            ShowColumn(*line, r.previousEnd + 1);
        }
        return;
    }
    if (r.line <= 0 || r.column <= 0) return;
    if (const auto line = SourceLine(file, r.line)) ShowColumn(*line, r.column);
}

void Note(const std::string& text) { std::fprintf(stderr, "kvcc: note: %s\n", text.c_str()); }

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
             " (missing, no regular file or no system-data file): the axes are named A1 to A" + std::to_string(axes));
    if (din && (!read || !LettersOnly(name)))
        Note("DIN 66025 blocks name axes by letters only; a system-data file made with parmake's "
             "DIN option names them X, Y, Z, A, B, C, X1, ...");
}

// Whether the library reads the system-data file it was given (or SYSTEM.DAT).
bool SystemDataReadable() {
    char name[16] = {};
    return Compiler().GetSymAxisName(0, name) != -2;
}

// The library reports the code of its first record only; the other records are told apart by
// their fixed texts (warnings are 500 to 599).
bool IsWarningRecord(const Record& r) { return IsWarning(CodeOfText(r.text)); }

int ReportFailure(int result) {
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
        if (r.text == zmu::compiler::ErrorText(zmu::compiler::kErrPatchOverflow))
            Note("the program has more than " + std::to_string(zmu::compiler::kPatchTableSize) +
                 " forward jumps (IF, ELSE, WHILE, FOR, GOTO to a later label); split it into "
                 "procedures that are called where their code repeats");
    }
    if (!headed) std::fprintf(stderr, "kvcc: error %d\n", result);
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
    if (model.empty())
        std::printf("kvcc: %s names no controller model (no system data was read): a download "
                    "refuses it; compile with --sysdat FILE or beside a SYSTEM.DAT\n",
                    output.c_str());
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
            problem = "one source only ('" + std::string(c.source) + "' and '" + std::string(arg) + "')";
            return false;
        } else {
            c.source = argv[i];
        }
    }
    if (c.source == nullptr) problem = "no source file given";
    // A part program's task is 3, or the one its own "$TASK N" line names: the option cannot
    // give another one, and a file silently written for task 3 would replace what task 3 runs.
    if (c.source != nullptr && c.din && c.task_given && c.task != zmu::compiler::kDinTask) {
        problem = "--task " + std::to_string(c.task) + " does not apply to a DIN part program (--din): "
                  "it is compiled for task " + std::to_string(zmu::compiler::kDinTask) +
                  "; write \"$TASK " + std::to_string(c.task) + "\" into the source for task " +
                  std::to_string(c.task);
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
                     "system-data file): nothing compiled\n", c.sysdat);
        return 2;
    }
    NoteAxisNames(c.sysdat, c.axes, c.din);
    using zmu::compiler::CompileMode;
    using zmu::compiler::Language;
    const int result = Compiler().Compile(c.source, c.axes, c.din ? Language::Din : Language::Qpl,
                                          c.check ? CompileMode::Check : CompileMode::Compile);
    if (result != 0) return ReportFailure(result);
    for (int i = 0; i < MessageCount(); ++i) Print(ReadRecord(i), "kvcc: ");
    if (c.check)
        std::printf("kvcc: %s: no errors\n", c.source);
    else
        ReportSuccess(c.source);
    return 0;
}
