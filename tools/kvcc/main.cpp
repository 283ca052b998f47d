// kvcc [--sysdat FILE] [--axes N] [--task N] [--din] [--check] SOURCE
//
// Compiles SOURCE as QPL (or as a DIN 66025 part program with --din) through the compiler
// library, for N axes (default 26) and task N (default 0), or only checks it with --check. The
// task code file goes where the library puts it: beside the source with the extension ".CNC".
// Messages are printed with their file and line. Exit status 0 on success (warnings allowed),
// 1 after an error, 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kvc.h"

namespace {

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

void PrintMessage(int index, const char* prefix) {
    char text[257] = {};
    char file[261] = {};
    GetErrTextX(text, index);
    GetErrFileNameX(file, index);
    std::fprintf(stderr, "%s%s, line %d: %s\n", prefix, file, GetErrLineX(index), text);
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
    const int result = din ? (check ? CncSyntaxCheck(source, axes) : CncCompile(source, axes))
                           : (check ? QplSyntaxCheck(source, axes) : QplCompile(source, axes));
    const int count = GetErrNum();
    if (result == 0) {
        for (int i = 0; i < count; ++i) PrintMessage(i, "kvcc: ");
        return 0;
    }
    char head[64];
    std::snprintf(head, sizeof head, "kvcc: error %d in ", result);
    PrintMessage(0, head);
    for (int i = 1; i < count; ++i) PrintMessage(i, "kvcc: ");
    return 1;
}
