// sysdatinfo FILE: a short summary of a SYSTEM.DAT: identification, model, date, board and one
// line per axis with its name, motor type and key parameters.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "zmu/sysdata/systemdata.h"
#include "zmu/files/output_check.h"

namespace {

using namespace zmu::sysdata;

std::string MotorTypeName(std::int32_t mt) {
    switch (mt) {
        case kMotorTypeServo:
            return "Servo";
        case kMotorTypeStepper:
            return "Stepper";
        case kMotorTypeEcCsp:
            return "EC-csp";
        case kMotorTypeEcCsv:
            return "EC-csv";
        case kMotorTypeEcCst:
            return "EC-cst";
        case kMotorTypeEcSimCsp:
            return "ECsim-csp";
        case kMotorTypeEcSimCsv:
            return "ECsim-csv";
        case kMotorTypeEcSimCst:
            return "ECsim-cst";
        default:
            return std::to_string(mt);
    }
}

std::string UnitName(std::int32_t code) {
    if (code == zmu::wire::kUnitCounts) return "counts";
    if (code == zmu::wire::kUnitSteps) return "steps";
    const std::string_view name = DistanceUnitName(code);
    return name.empty() ? "?" + std::to_string(code) : std::string(name);
}

// The date text without the line feed that form B ends with.
std::string_view DateForDisplay(const FileHeader& header) {
    std::string_view date = TextField(header.dateText);
    while (!date.empty() && (date.back() == '\n' || date.back() == '\r')) date.remove_suffix(1);
    return date;
}

constexpr const char* kUsage = "usage: sysdatinfo FILE\n";

// A wrong command line: what is wrong, then the usage; exit status 2.
int BadCommandLine(const char* problem) {
    std::fprintf(stderr, "sysdatinfo: %s\n%s", problem, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("sysdatinfo");
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::printf(
                "%sSummarises a system-data file (SYSTEM.DAT): identification, model, date,\n"
                "board and one line per axis. Exit: 0 done, 2 bad command line or the file\n"
                "cannot be read, 3 not a system file, one cut short (\"truncated\") or one that\n"
                "goes on past its end (\"too long\"), each with its size and the size its header\n"
                "states.\n",
                kUsage);
            return 0;
        }
    }
    // It takes no options: one is named before the arguments are counted.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "sysdatinfo: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    if (argc < 2) return BadCommandLine("no file given");
    if (argc > 2) return BadCommandLine("one file only");
    const std::filesystem::path path = argv[1];
    SystemData data;
    switch (LoadSystemData(path, data)) {
        case LoadStatus::Ok:
            break;
        case LoadStatus::NotFound:
            std::fprintf(stderr, "sysdatinfo: %s: cannot be read\n", argv[1]);
            return 2;
        case LoadStatus::NotASystemFile:
            // A system file cut short says so, with its sizes: it is no foreign file.
            if (const auto cut = FindCutShortSystemFile(ResolveFileName(path)))
                std::fprintf(stderr, "sysdatinfo: %s: %s\n", argv[1], CutShortWords(*cut).c_str());
            else
                std::fprintf(stderr, "sysdatinfo: %s: not a system file\n", argv[1]);
            return 3;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(ResolveFileName(path), ec);
    // Bytes after the file's end are no part of it: a file that goes on is two files run
    // together or a copy gone wrong, and its summary would hide it.
    if (!ec && size > SystemData::kFileSize) {
        std::fprintf(
            stderr,
            "sysdatinfo: %s: too long: it holds %ju bytes, more than the %zu bytes of a %s, "
            "as its header states\n",
            argv[1], std::uintmax_t{size}, SystemData::kFileSize,
            std::string(TextField(data.header.identification)).c_str());
        return 3;
    }

    const ModelCode model = Model(data);
    const std::string_view modelName = ModelName(model);
    std::printf("Identification: %s\n", std::string(TextField(data.header.identification)).c_str());
    std::printf("Model:          %u (%s)\n", static_cast<unsigned>(model),
                modelName.empty() ? "unknown" : std::string(modelName).c_str());
    std::printf("Date:           %s\n", std::string(DateForDisplay(data.header)).c_str());
    std::printf("Size:           %ju bytes\n", ec ? std::uintmax_t{0} : std::uintmax_t{size});
    std::printf("Board:          %s, %s, I/O 0x%X, IRQ %d\n",
                std::string(TextField(data.board.name)).c_str(),
                data.board.notMaster == 0 ? "master" : "not master",
                static_cast<unsigned>(data.board.ioBase), static_cast<int>(data.board.interrupt));
    std::printf("%-3s %-11s %-9s %9s %9s %9s %7s %7s %8s %-6s %-6s %8s %8s\n", "#", "Name", "Motor",
                "kp", "ki", "kd", "jac", "jvl", "slsp", "unit", "prdu", "dinv", "doinit");
    for (std::size_t i = 0; i < SystemData::kAxes; ++i) {
        const AXISCOM& c = data.axiscom[i];
        const AXIS& a = data.axis[i];
        std::printf("%-3zu %-11s %-9s %9g %9g %9g %7g %7g %8g %-6s %-6s %08" PRIX32 " %08" PRIX32
                    "\n",
                    i + 1, std::string(AxisName(a)).c_str(), MotorTypeName(a.mt).c_str(), c.kp,
                    c.ki, c.kd, c.jac.val, c.jvl.val, c.slsp.val, UnitName(c.gf.uden).c_str(),
                    UnitName(c.prdu).c_str(), c.dinvbits, c.doinitbits);
    }
    return 0;
}
