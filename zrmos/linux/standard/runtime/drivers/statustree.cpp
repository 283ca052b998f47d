// The sysctl status tree "zrmos": one table of entries registered after start-up and removed at
// unload. Every read builds its text anew into the caller's buffer; the texts of the FPGA,
// options and version entries are those of load time (each entry keeps its own copy).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/boarddev.h"
#include "ground/records.h"
#include "drivers/chardev.h"
#include "ground/version.h"
#include "zmu/board/chrdev.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::runtime {

using zmu::ecmaster::ec_ds402_get_drive_name;

namespace {

using zmu::board::CtlEntry;

// The CPLD registers the FPGA entries show: the first and the third (registers every 2 bytes).
constexpr std::uint32_t kCpldFirstRegister = 0;
constexpr std::uint32_t kCpldThirdRegister = 4;
constexpr std::uint32_t kAxstConfigurationError = 0x200;

int table_handle = 0;

// ---- Reading and writing texts ------------------------------------------------------------------

// A whole text read from `position` on, as the kernel's string entries give it.
long ReadText(const std::string& text, std::span<char> buffer, std::int64_t& position) {
    if (position < 0 || static_cast<std::uint64_t>(position) >= text.size()) return 0;
    const std::size_t n = std::min(buffer.size(), text.size() - static_cast<std::size_t>(position));
    if (n != 0) std::memcpy(buffer.data(), text.data() + position, n);
    position += static_cast<std::int64_t>(n);
    return static_cast<long>(n);
}

// A text computed at the read: nothing for a zero length or a non-zero position, otherwise the
// text (at most the length asked for).
long ReadOnce(const std::string& text, std::span<char> buffer, std::int64_t& position) {
    if (buffer.empty() || position != 0) return 0;
    const std::size_t n = std::min(buffer.size(), text.size());
    if (n != 0) std::memcpy(buffer.data(), text.data(), n);
    position += static_cast<std::int64_t>(n);
    return static_cast<long>(n);
}

// One number from a caller's text, with the base the text names (0x hex, leading 0 octal, else
// decimal), an optional sign and trailing white space. 0, -EINVAL or -ERANGE.
int ParseNumber(std::string_view text, long long& value) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) return -EINVAL;
    unsigned long long v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
        if (d >= base) return -EINVAL;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return -ERANGE;
    }
    value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return 0;
}

// ---- Entry kinds --------------------------------------------------------------------------------

// A text fixed at load time.
CtlEntry FixedText(std::string path, std::string text) {
    CtlEntry e{std::move(path), 0444, {}, {}};
    e.read = [text = std::move(text) + "\n"](std::span<char> b, std::int64_t& pos) {
        return ReadText(text, b, pos);
    };
    return e;
}

// A text computed at every read.
CtlEntry Computed(std::string path, std::function<std::string()> text) {
    CtlEntry e{std::move(path), 0444, {}, {}};
    e.read = [text = std::move(text)](std::span<char> b, std::int64_t& pos) {
        return ReadText(text() + "\n", b, pos);
    };
    return e;
}

// An integer of the run-time, read live; a write takes one number within [low, high] (anything
// else is refused with -EINVAL and changes nothing).
CtlEntry Integer(std::string path, std::int32_t* (*where)(), long long low, long long high) {
    CtlEntry e{std::move(path), 0644, {}, {}};
    e.read = [where](std::span<char> b, std::int64_t& pos) {
        return ReadOnce(std::to_string(*where()) + "\n", b, pos);
    };
    e.write = [where, low, high](std::string_view text) -> long {
        long long v = 0;
        if (const int err = ParseNumber(text, v); err != 0) return err;
        if (v < low || v > high) return -EINVAL;
        *where() = static_cast<std::int32_t>(v);
        return static_cast<long>(text.size());
    };
    return e;
}

// A statistics entry: its text at every read, and writing 1 resets it.
CtlEntry Statistics(std::string path, std::string (*text)(), void (*reset)()) {
    CtlEntry e{std::move(path), 0644, {}, {}};
    e.read = [text](std::span<char> b, std::int64_t& pos) { return ReadOnce(text(), b, pos); };
    e.write = [reset](std::string_view t) -> long {
        long long v = 0;
        if (const int err = ParseNumber(t, v); err != 0) return err;
        if (v != 1) return -EINVAL;
        reset();
        return static_cast<long>(t.size());
    };
    return e;
}

// ---- Contents -----------------------------------------------------------------------------------

std::string Format(const char* fmt, auto... args) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string IsrText() {
    return Format("%i %i %i %i\n", static_cast<int>(ZmuStatus->cycletimemin),
                  static_cast<int>(ZmuStatus->cycletime), static_cast<int>(ZmuStatus->cycletimemax),
                  static_cast<int>(ZmuStatus->cycletimemean));
}
void IsrReset() {
    TimerDiffMin = 0x7fffffff;
    TimerDiffMax = 0;
    TimerSum = 0;
    TimerCounter = 0;
}

std::string JitterText() {
    const auto t = static_cast<long long>(SysGlobal->sampletime);
    return Format("%i %i %i\n", static_cast<int>(ZmuStatus->sampleperiodmin - t),
                  static_cast<int>(ZmuStatus->sampleperiod - t),
                  static_cast<int>(ZmuStatus->sampleperiodmax - t));
}
void JitterReset() {
    ZmuStatus->sampleperiodmax = 0;
    ZmuStatus->sampleperiodmin = 0x7fffffff;
    ZmuStatus->timeouts = 0;
}

// Motor-type texts: what follows the format (nothing, the drive's name or the reference axis).
enum class MotorArg { None, DriveName, ReferenceAxis };
struct MotorTypeText {
    std::int32_t type;
    const char* format;
    MotorArg arg;
};
constexpr MotorTypeText kMotorTypeTexts[] = {
    {0, "Servo", MotorArg::None},
    {1, "Stepper", MotorArg::None},
    {100, "EtherCAT - csp (%s)", MotorArg::DriveName},
    {101, "EtherCAT - csv (%s)", MotorArg::DriveName},
    {102, "EtherCAT - cst (%s)", MotorArg::DriveName},
    {120, "EtherCAT - (%s)", MotorArg::DriveName},
    {121, "EtherCAT - indexer - (%s)", MotorArg::DriveName},
    {122, "EtherCAT - (%s)", MotorArg::DriveName},
    {110, "EtherCAT - sim - csp (reference axis A%02i)", MotorArg::ReferenceAxis},
    {111, "EtherCAT - sim - csv (reference axis A%02i)", MotorArg::ReferenceAxis},
    {112, "EtherCAT - sim - cst (reference axis A%02i)", MotorArg::ReferenceAxis},
};

std::string MotorTypeOf(int axis) {
    const std::int32_t type = GdC[axis].motortype;
    for (const MotorTypeText& m : kMotorTypeTexts) {
        if (m.type != type) continue;
        switch (m.arg) {
            case MotorArg::None:
                return m.format;
            case MotorArg::DriveName:
                return Format(m.format, ec_ds402_get_drive_name(&GdC[axis]).c_str());
            case MotorArg::ReferenceAxis:
                return Format(m.format, axiscom[axis].ssvl.uden + 1);
        }
    }
    return Format("unknown (%u)", static_cast<unsigned>(type));
}

void AxisEntries(std::vector<CtlEntry>& t, int axis) {
    const std::string dir = Format("zrmos/axis/A%02i/", axis + 1);
    t.push_back(Computed(dir + "axis_status", [axis] {
        return Format("0x%04x", static_cast<unsigned>(GdC[axis].axst));
    }));
    t.push_back(Computed(dir + "configuration_error", [axis] {
        return std::string(axis < kMaxAxes && (GdC[axis].axst & kAxstConfigurationError) ? "yes"
                                                                                         : "no");
    }));
    t.push_back(Computed(dir + "motortype", [axis] { return MotorTypeOf(axis); }));
}

void FpgaEntries(std::vector<CtlEntry>& t) {
    const unsigned first = EpmChip ? EpmChip.read8(kCpldFirstRegister) : 0;
    const unsigned third = EpmChip ? EpmChip.read8(kCpldThirdRegister) : 0;
    const unsigned minor = FlexCTIO ? FlexCTIO.read16(0) : 0;
    const unsigned major = FlexCTIO ? FlexCTIO.read16(2) : 0;
    t.push_back(
        FixedText("zrmos/fpga/boardtype", Format("%02d.%02d", first & 0x0F, first >> 4 & 0x0F)));
    t.push_back(FixedText("zrmos/fpga/cyclone", Format("%04x.%04x", major, minor)));
    t.push_back(FixedText("zrmos/fpga/epm", Format("%02d.%02d", third >> 4 & 0x0F, third & 0x0F)));
    t.push_back(
        FixedText("zrmos/fpga/epm_optoio", Format("%x", static_cast<unsigned>(SysGlobal->pldrev))));
}

std::int32_t* AxisCountWord() {
    return &tosinfos.count;
}
std::int32_t* SampleTimeWord() {
    return &SysGlobal->sampletime;
}
std::int32_t* SysdataLoadedWord() {
    return &tosinfos.sysdataloaded;
}

std::vector<CtlEntry> StatusTree() {
    std::vector<CtlEntry> t;
    t.push_back(Integer("zrmos/attributes/number_axis", AxisCountWord, 1, kMaxAxes));
    t.push_back(Integer("zrmos/attributes/sample_time", SampleTimeWord, 100, 5000));
    for (int axis = 0; axis < AxisCount(); ++axis) AxisEntries(t, axis);
    FpgaEntries(t);
    t.push_back(FixedText("zrmos/options", VersionGetName()));
    t.push_back(Integer("zrmos/status/sysfile_loaded", SysdataLoadedWord, 0, 1));
    t.push_back(Statistics("zrmos/status/timer/isr", IsrText, IsrReset));
    t.push_back(Statistics("zrmos/status/timer/jitter", JitterText, JitterReset));
    t.push_back(FixedText("zrmos/version/build", VersionGetBuild()));
    t.push_back(FixedText("zrmos/version/time", VersionGetTimeStamp()));
    return t;
}

}  // namespace

int zrmos_register_sysctl() {
    if (table_handle != 0) return 0;
    table_handle = zmu::board::register_sysctl_table(StatusTree());
    return table_handle != 0 ? 0 : -EBUSY;
}

void zrmos_unregister_sysctl() {
    if (table_handle != 0) zmu::board::unregister_sysctl_table(table_handle);
    table_handle = 0;
}

}  // namespace zmu::runtime
