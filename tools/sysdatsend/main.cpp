// sysdatsend: sends a system-data file to the controller of a virtual card through libzmut5.so
// and, with --burn, writes the controller's flash parameter block from it, as a card whose
// parameters were saved in its flash.
//
//   sysdatsend --card N [--burn] SYSTEM.DAT
//
// The flash block holds copies of each axis's count direction, input inversions and default
// outputs; the controller's configuration check compares it with the system data it receives
// and marks every axis that differs (the configuration error of AXDE's and diagtool's status).
// A new virtual card's flash holds no block, so every system data differs from it until the block
// is written once. The session start sends the file to a controller without system data; one that
// holds system data already takes the file by a plain download (the controller takes system data
// at any time), so the file always replaces what the controller held. Only what the controller
// refuses is refused, said with the reason (another model's file names both models), and an
// empty file or one cut short (shorter than the system file its header states), which are not
// sent. Exit status 0, 1 when the controller does not run, refuses the file or a step fails, 2 on
// a bad command line, an empty file or one cut short.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "../common/one_card.h"
#include "zmu/files/files.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/download.h"
#include "zmu/wire/status.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

namespace {

constexpr const char* kUsage = "usage: sysdatsend --card N [--burn] SYSTEM.DAT\n";

int Help() {
    std::printf(
        "%sSends SYSTEM.DAT to the controller on virtual card N (the number zmuboard --card N\n"
        "runs) through libzmut5.so: with the session start to a controller without system\n"
        "data, else by a download, which replaces the system data the controller held.\n"
        "  --burn  then writes the controller's flash parameter block from it (burnaplpar):\n"
        "          the configuration check finds the axes as the system data sets them.\n"
        "A file the controller refuses is named with the reason (a file of another model\n"
        "names both models) and nothing is burnt; an empty file, or one shorter than the\n"
        "system file its header states (truncated), is not sent.\n"
        "Exit: 0 done, 1 the controller does not run, refused the file or a step failed,\n"
        "2 bad command line, an empty file or a truncated one.\n",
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
                return Usage("--card " + std::string(argv[i]) +
                             ": not a card number from 0 to 255");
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
    if (stat(c.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Usage("cannot read the file '" + c.file + "'");
    if (st.st_size == 0) {
        std::fprintf(stderr, "sysdatsend: %s is empty: nothing sent\n", c.file.c_str());
        return 2;
    }
    // A file cut short (a copy that a full disk ended) is not sent: the controller would take
    // what its header states from bytes that are not there.
    if (const auto cut = zmu::sysdata::FindCutShortSystemFile(c.file)) {
        std::fprintf(stderr, "sysdatsend: %s is %s: nothing sent\n", c.file.c_str(),
                     zmu::sysdata::CutShortWords(*cut).c_str());
        return 2;
    }
    return 0;
}

// The status in words, with the models when the file is of another model than the controller.
std::string StatusWords(const Command& c, std::int32_t status) {
    const char* words = zmu::wire::HostStatusText(status);
    std::string text = words != nullptr ? words : "a status the tools do not know";
    std::vector<std::uint8_t> header;
    if ((status == zmu::wire::kTransferInvalidFileType ||
         status == zmu::wire::kTransferInvalidTask) &&
        zmu::files::ReadFilePrefix(c.file, zmu::wire::kDownloadHeaderBytes, header) &&
        header.size() >= zmu::wire::kDownloadHeaderBytes)
        if (const auto m =
                zmu::wire::FindModelMismatch(reinterpret_cast<const std::byte*>(header.data())))
            text += ": " + zmu::wire::ModelMismatchWords(*m);
    return text + " (status " + std::to_string(status) + ")";
}

// A session start that failed: the status in words where it has them.
void NotStarted(const Command& c, std::int32_t status) {
    std::fprintf(stderr, "sysdatsend: %s not sent to card %d: the session did not start: %s\n",
                 c.file.c_str(), c.card, StatusWords(c, status).c_str());
}

// The file to a controller that holds system data already: a download, which replaces them. 0, or
// the exit status after a message.
int Replace(const Command& c) {
    const std::int32_t status = txbf2(c.file.c_str());
    if (status == 0) return 0;
    std::fprintf(
        stderr,
        "sysdatsend: %s not sent to card %d: the controller refused it: %s; it keeps the system "
        "data it held%s\n",
        c.file.c_str(), c.card, StatusWords(c, status).c_str(),
        c.burn ? ", and its flash parameter block is not written" : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("sysdatsend");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return Help();
    Command c;
    if (const int status = Parse(argc, argv, c); status != 0) return status;
    if (!zmu::tools::ControllerRuns("sysdatsend", static_cast<unsigned>(c.card))) return 1;
    zmu::tools::SearchOnlyCard(static_cast<unsigned>(c.card));
    MsgToScreen(0);
    static ZmuAxisRecord records[26];
    ZmuOsInfo info{};
    std::int32_t model = 0;
    if (const std::int32_t status = InitZmuSystem3(records, &info, 0, c.file.c_str(), &model);
        status != 0) {
        NotStarted(c, status);
        ZmuClose();
        return 1;
    }
    // A controller that held system data got none from the session start: the download sends it.
    const bool replaced = info.sysdata_loaded != 0;
    if (replaced) {
        if (const int rc = Replace(c); rc != 0) {
            ZmuClose();
            return rc;
        }
    }
    std::printf(
        "sysdatsend: %s sent to card %d (%.40s): the controller now holds its system data for %d "
        "axes%s\n",
        c.file.c_str(), c.card, info.revision, static_cast<int>(info.axes),
        replaced ? ", in place of the system data it held" : "");
    int rc = 0;
    if (c.burn) {
        if (burnaplpar(0) == 1) {
            std::printf("sysdatsend: the flash parameter block of card %d holds it\n", c.card);
        } else {
            std::fprintf(stderr, "sysdatsend: card %d: writing the flash parameter block failed\n",
                         c.card);
            rc = 1;
        }
    }
    ZmuClose();
    return rc;
}
