// sysdatsend: sends a system-data file to the controller of a virtual card through libzmut5.so
// (the session start with that file) and, with --burn, writes the controller's flash parameter
// block from it, as a card whose parameters were saved in its flash.
//
//   sysdatsend --card N [--burn] SYSTEM.DAT
//
// The flash block holds copies of each axis's count direction, input inversions and default
// outputs; the controller's configuration check compares it with the system data it receives
// and marks every axis that differs (the configuration error of AXDE's and diagtool's status).
// A new virtual card's flash holds no block, so every system data differs from it until the block
// is written once. A controller that already holds system data keeps them: the session start
// sends no file then, so nothing is sent and nothing is burnt (the board is restarted to load
// another file). Exit status 0, 1 when the controller does not run, holds system data already or
// a step fails, 2 on a bad command line.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "../common/one_card.h"
#include "zmu/wire/status.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

namespace {

constexpr const char* kUsage = "usage: sysdatsend --card N [--burn] SYSTEM.DAT\n";

int Help() {
    std::printf("%sSends SYSTEM.DAT to the controller on virtual card N (the number zmuboard --card N\n"
                "runs) with a session start through libzmut5.so.\n"
                "  --burn  then writes the controller's flash parameter block from it (burnaplpar):\n"
                "          the configuration check finds the axes as the system data sets them.\n"
                "A controller that already holds system data keeps them: the file is not sent and not\n"
                "burnt (restart the board, zmuboard, to load another file).\n"
                "Exit: 0 done, 1 the controller does not run, already holds system data or a step\n"
                "failed, 2 bad command line.\n",
                kUsage);
    return 0;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "sysdatsend: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

struct Command {
    int card = -1;
    bool burn = false;
    std::string file;
};

bool CardNumber(std::string_view text, int& card) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), card);
    return ec == std::errc() && end == text.data() + text.size() && card >= 0 && card <= 255;
}

// The command line, or the exit status of a wrong one.
int Parse(int argc, char** argv, Command& c) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--card") {
            if (i + 1 >= argc) return Usage("--card needs a value");
            if (!CardNumber(argv[++i], c.card))
                return Usage("--card " + std::string(argv[i]) + ": not a card number from 0 to 255");
        } else if (a == "--burn") {
            c.burn = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option '" + std::string(a) + "'");
        } else if (!c.file.empty()) {
            return Usage("one system-data file only: '" + std::string(a) + "'");
        } else {
            c.file = a;
        }
    }
    if (c.card < 0) return Usage("--card N is needed");
    if (c.file.empty()) return Usage("SYSTEM.DAT is needed");
    struct stat st {};
    if (stat(c.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Usage("cannot read the file '" + c.file + "'");
    return 0;
}

// A session start that failed: the status in words where it has them.
void NotStarted(const Command& c, std::int32_t status) {
    const char* words = zmu::wire::HostStatusText(status);
    std::fprintf(stderr, "sysdatsend: %s not sent to card %d: the session did not start: %s (status %d)\n",
                 c.file.c_str(), c.card, words != nullptr ? words : "a status the tools do not know",
                 static_cast<int>(status));
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("sysdatsend");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return Help();
    Command c;
    if (const int status = Parse(argc, argv, c); status != 0) return status;
    if (!zmu::tools::ControllerRuns("sysdatsend", static_cast<unsigned>(c.card))) return 1;
    zmu::tools::SearchOnlyCard(static_cast<unsigned>(c.card));
    MsgToScreen(0);
    static ZmuAxisRecord records[26];
    ZmuOsInfo info{};
    std::int32_t model = 0;
    if (const std::int32_t status = InitZmuSystem3(records, &info, 0, c.file.c_str(), &model); status != 0) {
        NotStarted(c, status);
        ZmuClose();
        return 1;
    }
    // The block describes the controller as the session found it: system data held then were not
    // replaced by the file.
    if (info.sysdata_loaded != 0) {
        std::fprintf(stderr,
                     "sysdatsend: %s not sent to card %d: the controller already holds system data and keeps\n"
                     "  them (restart the board to load another file)%s\n",
                     c.file.c_str(), c.card, c.burn ? "; its flash parameter block is not written" : "");
        ZmuClose();
        return 1;
    }
    std::printf("sysdatsend: %s sent to card %d (%.40s)\n", c.file.c_str(), c.card, info.revision);
    int rc = 0;
    if (c.burn) {
        if (burnaplpar(0) == 1) {
            std::printf("sysdatsend: the flash parameter block of card %d holds it\n", c.card);
        } else {
            std::fprintf(stderr, "sysdatsend: card %d: writing the flash parameter block failed\n", c.card);
            rc = 1;
        }
    }
    ZmuClose();
    return rc;
}
