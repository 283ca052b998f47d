// cncdump [--verify] FILE
//
// Prints the header of a task code file and each instruction with its address, source line,
// mnemonic and operands. With --verify it then checks the header fields the controller checks
// at download and the code: jump, call, descriptor and handler targets must be instruction
// boundaries inside the code, and the evaluation stack must balance along every path. Only a
// regular file is read (a FIFO or a device is refused before it is read), and none larger than the
// controller's memory window, which no download can fill (refused unread). Exit status 0 when
// the file was read whole (and passed the check), 1 otherwise, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zmu/compiler/taskcode.h"
#include "zmu/simboard/vcard.h"
#include "zmu/sysdata/files.h"
#include "zmu/files/output_check.h"

namespace {

constexpr const char* kUsage = "usage: cncdump [--verify] FILE\n";

// A wrong command line: what is wrong, then the usage; exit status 2.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "cncdump: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

int Help() {
    std::printf(
        "%sPrints the header and the instructions of a task code file (.CNC).\n"
        "  --verify  also check the header and the code as the controller's download does\n"
        "Exit: 0 read whole (and passed), 1 not readable or not passed, 2 bad command line.\n",
        kUsage);
    return 0;
}

// No task code file is larger than the controller's memory window: a download refuses it.
constexpr std::size_t kLargestTaskFile = zmu::board::vcard::kRamSize;

enum class Read { ok, unreadable, not_regular, too_large };

// The whole regular file `path`, at most kLargestTaskFile bytes (a larger one is refused unread;
// one that grows while it is read is refused at the bound).
Read ReadTaskFile(const char* path, std::string& text) {
    const int fd = zmu::sysdata::OpenRegularFile(path);
    if (fd < 0) {
        struct stat st {};
        return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) ? Read::not_regular
                                                              : Read::unreadable;
    }
    struct stat st {};
    Read result = ::fstat(fd, &st) != 0                                       ? Read::unreadable
                  : static_cast<std::uint64_t>(st.st_size) > kLargestTaskFile ? Read::too_large
                                                                              : Read::ok;
    if (result == Read::ok) text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (result == Read::ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = Read::unreadable;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kLargestTaskFile) result = Read::too_large;
    }
    ::close(fd);
    return result;
}

// The header and code problems, and a note when the controller's download would refuse a file
// that is right in itself (a task code file of another controller model).
int Verify(const zmu::compiler::TaskCodeFile& file) {
    std::vector<std::string> problems = zmu::compiler::CheckTaskCodeHeader(file);
    for (std::string& p : zmu::compiler::VerifyTaskCode(file)) problems.push_back(std::move(p));
    for (const std::string& p : problems) std::printf("verify: %s\n", p.c_str());
    if (problems.empty() &&
        zmu::compiler::DownloadVerdictOf(file).kind != zmu::wire::DownloadKind::TaskCode)
        std::printf("verify: note: the download of this controller takes only \"%s\" files\n",
                    zmu::wire::kTaskFileId);
    if (problems.empty()) {
        std::printf("verify: passed\n");
        return 0;
    }
    std::printf("verify: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("cncdump");
    bool verify = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0)
            verify = true;
        else if (argv[i][0] == '\0')
            return Usage("'': an empty file name");
        else if (argv[i][0] == '-')
            return Usage(std::string("unknown option '") + argv[i] + "'");
        else if (path != nullptr)
            return Usage("one file only");
        else
            path = argv[i];
    }
    if (path == nullptr) return Usage("no file given");

    std::string text;
    switch (ReadTaskFile(path, text)) {
        case Read::ok:
            break;
        case Read::not_regular:
            std::fprintf(stderr, "cncdump: %s is no task code file (not a regular file)\n", path);
            return 1;
        case Read::too_large:
            std::fprintf(stderr,
                         "cncdump: %s is no task code file: larger than the controller's memory of "
                         "%zu bytes "
                         "(a download refuses it)\n",
                         path, kLargestTaskFile);
            return 1;
        case Read::unreadable:
            std::fprintf(stderr, "cncdump: cannot open %s\n", path);
            return 1;
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    zmu::compiler::TaskCodeFile file;
    if (!zmu::compiler::DecodeTaskCode(bytes, file)) {
        std::fprintf(stderr, "cncdump: %s is no task code file (%zu bytes, code starts at 1536)\n",
                     path, bytes.size());
        return 1;
    }

    std::fputs(zmu::compiler::FormatHeader(file).c_str(), stdout);
    for (const auto& ins : file.code)
        std::printf("%s\n", zmu::compiler::FormatInstruction(ins).c_str());

    if (verify) return Verify(file);
    for (const std::string& p : file.problems) std::printf("error %s\n", p.c_str());
    return file.problems.empty() ? 0 : 1;
}
