#include "transfer/cmdline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "transfer/kfiles.h"
#include "transfer/rootfs.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/wire/filename.h"

namespace zmu::runtime {

using zmu::ecmaster::ecrt_attach_master;
using zmu::ecmaster::getECErrorCode;
using zmu::ecmaster::getSlaveAL;

using zmu::board::printk;

namespace {

struct Words {
    int count = 0;
    std::array<std::string, kCmdLineMaxWords> word;
};

// Splits at blanks (any white space) into bounded words: false, after a message, for more than
// ten words or a word longer than its buffer.
bool Split(std::string_view text, Words& out) {
    constexpr std::string_view kBlank = " \t\n\r\f\v";
    for (std::size_t at = text.find_first_not_of(kBlank); at != std::string_view::npos;
         at = text.find_first_not_of(kBlank, at)) {
        const std::size_t end = std::min(text.find_first_of(kBlank, at), text.size());
        if (out.count == kCmdLineMaxWords) {
            printk(KERN_ERR "Error in cmd line: more than %i words!\n", kCmdLineMaxWords);
            return false;
        }
        if (end - at >= kCmdLineWordSize) {
            printk(KERN_ERR "Error in cmd line: word %i longer than %zu characters!\n",
                   out.count + 1, kCmdLineWordSize - 1);
            return false;
        }
        out.word[static_cast<std::size_t>(out.count++)] = std::string(text.substr(at, end - at));
        at = end;
    }
    if (out.count == 0) printk(KERN_ERR "Error in cmd line: no command!\n");
    return out.count > 0;
}

// The one-word command forms of the host library and the blank each one gets back.
struct Rewrite {
    std::string_view from;
    std::string_view to;
    const char* too_long;
};
constexpr Rewrite kRewrites[] = {
    {"/bin/dmesg-c", "/bin/dmesg -c", "Error in rdDmesg: Filename to large!\n"},
    {"/opt/etherlab/bin/ethercat_diag-v", "/opt/etherlab/bin/ethercat diag -v",
     "Error in rdECdiag: Filename to large!\n"},
};

bool RewriteWords(Words& w) {
    for (const Rewrite& r : kRewrites)
        for (int i = 0; i < w.count; ++i) {
            std::string& word = w.word[static_cast<std::size_t>(i)];
            if (!word.starts_with(r.from)) continue;
            std::string result = std::string(r.to) + word.substr(r.from.size());
            if (result.size() > kCmdLineRewriteMax) {
                printk(KERN_ERR "%s", r.too_long);
                return false;
            }
            word = std::move(result);
        }
    return true;
}

// ---- Built-in actions ---------------------------------------------------------------------------

// The kernel log, with the end of the read noted for the clearing form.
std::uint64_t kernel_log_read = 0;
std::string KernelLog() {
    return zmu::board::kmsg_read(kernel_log_read);
}
// The clearing form clears what it read only once its file is written whole.
void ClearKernelLogRead() {
    zmu::board::kmsg_clear_through(kernel_log_read);
}

// The master's state and its slaves' application-layer states and drive error codes.
std::string EtherCATDiagnosis() {
    if (ecrt_attach_master(0) == 0) return "EtherCAT diagnosis: master 0 not available.\n";
    std::string text = "EtherCAT diagnosis: master 0\n";
    for (std::int32_t slave = 0;; ++slave) {
        const std::int32_t al = getSlaveAL(slave);
        if (al < 0) break;
        char line[96];
        std::snprintf(line, sizeof line, "slave %i: AL state %i, error code %i\n", slave, al,
                      getECErrorCode(slave));
        text += line;
    }
    return text;
}

struct BuiltIn {
    std::string_view command;
    std::string (*output)();
    void (*written)();  // after the output file was written whole, or null
};
constexpr BuiltIn kBuiltIns[] = {
    {"/bin/dmesg -c", KernelLog, ClearKernelLogRead},
    {"/bin/dmesg", KernelLog, nullptr},
    {"/opt/etherlab/bin/ethercat diag -v", EtherCATDiagnosis, nullptr},
};
constexpr std::string_view kShells[] = {"/bin/ash", "/bin/sh"};
constexpr std::string_view kShellCommandOption = "-c";
constexpr std::string_view kOutputFolder = "/tmp/";

bool IsShell(std::string_view word) {
    for (std::string_view s : kShells)
        if (word == s) return true;
    return false;
}

// The shell's command string of the two forms the host sends: shell -c CMD, and the shell named
// twice (program path and its first argument) before -c CMD.
const std::string* ShellCommand(const Words& w) {
    const auto& v = w.word;
    if (w.count == 3 && IsShell(v[0]) && v[1] == kShellCommandOption) return &v[2];
    if (w.count == 4 && IsShell(v[0]) && v[1] == v[0] && v[2] == kShellCommandOption) return &v[3];
    return nullptr;
}

// Runs "COMMAND>/tmp/NAME" when COMMAND is a built-in and NAME a file name: 0 or the write's
// error; 1 when the text is not on the allow-list.
int RunBuiltIn(std::string_view line) {
    const std::size_t redirect = line.rfind('>');
    if (redirect == std::string_view::npos) return 1;
    const std::string_view command = line.substr(0, redirect);
    const std::string_view target = line.substr(redirect + 1);
    if (!target.starts_with(kOutputFolder)) return 1;
    const std::string name(target.substr(kOutputFolder.size()));
    if (!zmu::wire::IsControllerFileName(name)) return 1;
    for (const BuiltIn& b : kBuiltIns) {
        if (command != b.command) continue;
        const int r = WriteWholeFile(name.c_str(), b.output());
        if (r == 0 && b.written != nullptr) b.written();
        return r;
    }
    return 1;
}

// The words joined by single blanks.
std::string Joined(const Words& w) {
    std::string line;
    for (int i = 0; i < w.count; ++i) {
        if (i > 0) line += ' ';
        line += w.word[static_cast<std::size_t>(i)];
    }
    return line;
}

}  // namespace

int linux_cmd_line(const char* text) {
    if (text == nullptr) return -1;
    const std::string_view line(text, strnlen(text, kTargetFileNameSize));
    Words w;
    if (!Split(line, w) || !RewriteWords(w)) return -1;
    const std::string* command = ShellCommand(w);
    int r = command != nullptr ? RunBuiltIn(*command) : 1;
    if (r == 1) r = RunRootFsCommand(Joined(w));
    if (r == 1) {
        printk(KERN_ERR "Error in cmd line: not an allowed command: %.*s\n",
               static_cast<int>(line.size()), line.data());
        return -1;
    }
    return r;
}

}  // namespace zmu::runtime
