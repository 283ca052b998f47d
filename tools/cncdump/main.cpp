// cncdump [--verify] FILE
//
// Prints the header of a task code file and each instruction with its address, source line,
// mnemonic and operands. With --verify it then checks the code: jump, call, descriptor and
// handler targets must be instruction boundaries inside the code, and the evaluation stack must
// balance along every path. Exit status 0 when the file was read whole (and passed the check),
// 1 otherwise, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zmu/compiler/taskcode.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: cncdump [--verify] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool verify = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0)
            verify = true;
        else if (argv[i][0] == '-' || path != nullptr)
            return Usage();
        else
            path = argv[i];
    }
    if (path == nullptr) return Usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cncdump: cannot open %s\n", path);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    zmu::compiler::TaskCodeFile file;
    if (!zmu::compiler::DecodeTaskCode(bytes, file)) {
        std::fprintf(stderr, "cncdump: %s is no task code file (%zu bytes, code starts at 1536)\n",
                     path, bytes.size());
        return 1;
    }

    std::fputs(zmu::compiler::FormatHeader(file).c_str(), stdout);
    for (const auto& ins : file.code) std::printf("%s\n", zmu::compiler::FormatInstruction(ins).c_str());

    if (!verify) {
        for (const std::string& p : file.problems) std::printf("error %s\n", p.c_str());
        return file.problems.empty() ? 0 : 1;
    }
    const std::vector<std::string> problems = zmu::compiler::VerifyTaskCode(file);
    for (const std::string& p : problems) std::printf("verify: %s\n", p.c_str());
    if (problems.empty()) {
        std::printf("verify: passed\n");
        return 0;
    }
    std::printf("verify: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
    return 1;
}
