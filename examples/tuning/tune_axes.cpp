// tune_axes FILE NAME=VALUE...: sets loop gains of every axis in a SYSTEM.DAT, as a machine's
// commissioning gives them (the system-data editor of AXDE does the same by hand). NAME is one of
// kp, ki, kd, kpl, kfca, kfcv (the axis records' fields, in their own units); VALUE a finite
// number. The file is replaced whole or left as it was.
//   tune_axes system.dat kfcv=16.4 kfca=0 ki=0
// On success one line says what was set and what the first axis had before.
// Exit status: 0 done, 1 the file could not be read or written, 2 a wrong command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/files/output_check.h"
#include "zmu/sysdata/systemdata.h"

namespace {

using zmu::sysdata::SystemData;
using zmu::wire::AXISCOM;

constexpr const char* kUsage =
    "usage: tune_axes FILE NAME=VALUE...\n"
    "  sets the loop gain NAME (kp ki kd kpl kfca kfcv) of every axis of the SYSTEM.DAT FILE\n";

struct Gain {
    std::string_view name;
    double AXISCOM::*field;
};
constexpr Gain kGains[] = {{"kp", &AXISCOM::kp},     {"ki", &AXISCOM::ki},
                           {"kd", &AXISCOM::kd},     {"kpl", &AXISCOM::kpl},
                           {"kfca", &AXISCOM::kfca}, {"kfcv", &AXISCOM::kfcv}};

struct Setting {
    std::string_view name;
    double AXISCOM::*field;
    double value;
};

// NAME=VALUE, or false.
bool ParseSetting(const char* word, Setting& s) {
    const char* eq = std::strchr(word, '=');
    if (eq == nullptr) return false;
    const std::string_view name(word, static_cast<std::size_t>(eq - word));
    char* end = nullptr;
    s.value = std::strtod(eq + 1, &end);
    if (end == eq + 1 || *end != '\0' || !std::isfinite(s.value)) return false;
    for (const Gain& g : kGains)
        if (g.name == name) {
            s.name = g.name;
            s.field = g.field;
            return true;
        }
    return false;
}

// The gains as NAME=VALUE words, each with the value `valueOf` gives it.
template <class ValueOf>
std::string Words(const std::vector<Setting>& settings, ValueOf valueOf) {
    std::string out;
    for (const Setting& s : settings) {
        char value[64];
        std::snprintf(value, sizeof value, "%g", valueOf(s));
        out += (out.empty() ? "" : " ") + std::string(s.name) + "=" + value;
    }
    return out;
}

int BadCommandLine(const char* problem, const char* word) {
    std::fprintf(stderr, "tune_axes: %s: '%s'\n%s", problem, word, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("tune_axes");
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return BadCommandLine("unknown option", argv[i]);
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argv[1][0] == '\0') return BadCommandLine("empty file name", argv[1]);
    std::vector<Setting> settings;
    for (int i = 2; i < argc; ++i) {
        Setting s{};
        if (!ParseSetting(argv[i], s)) return BadCommandLine("not a gain NAME=VALUE", argv[i]);
        settings.push_back(s);
    }
    SystemData data;
    if (zmu::sysdata::LoadSystemData(argv[1], data) != zmu::sysdata::LoadStatus::Ok) {
        std::fprintf(stderr, "tune_axes: %s is no readable SYSTEM.DAT\n", argv[1]);
        return 1;
    }
    const AXISCOM first = data.axiscom[0];
    for (AXISCOM& ac : data.axiscom)
        for (const Setting& s : settings) ac.*s.field = s.value;
    if (zmu::sysdata::SaveSystemData(argv[1], data) != zmu::files::WriteStatus::Ok) {
        std::fprintf(stderr, "tune_axes: %s could not be written\n", argv[1]);
        return 1;
    }
    // What was done, and what the first axis had before.
    std::printf("tune_axes: %s: %s on all %zu axes (axis 1 had %s)\n", argv[1],
                Words(settings, [](const Setting& s) { return s.value; }).c_str(),
                std::size(data.axiscom),
                Words(settings, [&](const Setting& s) { return first.*s.field; }).c_str());
    return 0;
}
