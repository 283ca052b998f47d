// kvcc [--sysdat FILE] [--axes N] [--task N] [--din] [--check] SOURCE
//
// Compiles SOURCE as QPL (or as a DIN 66025 part program with --din) through the compiler
// library, for N axes (default 26) and task N (default 0), or only checks it with --check. The
// task code file goes where the library puts it: beside the source with the extension ".CNC".
// Messages are printed with their file and line, the compile's first error headed "error";
// notes explain what the library's messages leave open. Exit status 0 on success (warnings
// allowed), 1 after an error, 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kvc.h"
#include "zmu/compiler/emitter.h"
#include "zmu/compiler/errors.h"

namespace {

using zmu::compiler::CodeOfText;
using zmu::compiler::IsWarning;

int Usage() {
    std::fprintf(stderr,
                 "usage: kvcc [--sysdat FILE] [--axes N] [--task N] [--din] [--check] SOURCE\n");
    return 2;
}

bool Number(const char* text, int low, int high, int& value) {
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

struct Record {
    std::string text;
    std::string file;
    int line = 0;
};

Record ReadRecord(int index) {
    char text[257] = {};
    char file[261] = {};
    GetErrTextX(text, index);
    GetErrFileNameX(file, index);
    return {text, file, GetErrLineX(index)};
}

void Print(const Record& r, const char* prefix) {
    std::fprintf(stderr, "%s%s, line %d: %s\n", prefix, r.file.c_str(), r.line, r.text.c_str());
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
    const bool read = GetSymAxisName(0, name) != -2;
    if (!read && (sysdat != nullptr || din))
        Note("no system data read from " + std::string(sysdat != nullptr ? sysdat : "SYSTEM.DAT") +
             " (missing, no regular file or no system-data file): the axes are named A1 to A" + std::to_string(axes));
    if (din && (!read || !LettersOnly(name)))
        Note("DIN 66025 blocks name axes by letters only; a system-data file made with parmake's "
             "DIN option names them X, Y, Z, A, B, C, X1, ...");
}

// The library reports the code of its first record only; the other records are told apart by
// their fixed texts (warnings are 500 to 599).
bool IsWarningRecord(const Record& r) { return IsWarning(CodeOfText(r.text)); }

int ReportFailure(int result) {
    const int count = GetErrNum();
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
        if (r.text == zmu::compiler::ErrorText(zmu::compiler::kErrPatchOverflow))
            Note("the program has more than " + std::to_string(zmu::compiler::kPatchTableSize) +
                 " forward jumps (IF, ELSE, WHILE, FOR, GOTO to a later label); split it into "
                 "procedures that are called where their code repeats");
    }
    if (!headed) std::fprintf(stderr, "kvcc: error %d\n", result);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* sysdat = nullptr;
    const char* source = nullptr;
    int axes = 26;
    int task = 0;
    bool din = false;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--sysdat" && hasValue) {
            sysdat = argv[++i];
        } else if (arg == "--axes" && hasValue) {
            if (!Number(argv[++i], 1, 26, axes)) return Usage();
        } else if (arg == "--task" && hasValue) {
            if (!Number(argv[++i], 0, 3, task)) return Usage();
        } else if (arg == "--din") {
            din = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg.empty() || arg[0] == '-' || source != nullptr) {
            return Usage();
        } else {
            source = argv[i];
        }
    }
    if (source == nullptr) return Usage();

    if (sysdat != nullptr && SetSystemDatName(sysdat) != 0) {
        std::fprintf(stderr, "kvcc: system-data path too long\n");
        return 2;
    }
    SetTaskNum(task);
    NoteAxisNames(sysdat, axes, din);
    const int result = din ? (check ? CncSyntaxCheck(source, axes) : CncCompile(source, axes))
                           : (check ? QplSyntaxCheck(source, axes) : QplCompile(source, axes));
    if (result != 0) return ReportFailure(result);
    for (int i = 0; i < GetErrNum(); ++i) Print(ReadRecord(i), "kvcc: ");
    return 0;
}
