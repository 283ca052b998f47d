/*
 * Reads, shows and writes the parameters of power stage nodes, driven by one table that gives each
 * control its request indexes, display format and write scale. Panel turns a control name into a
 * cached descriptor, sends the request within a budget, and keeps caption and colour in labels_.
 * Reads pass through ShowRaw or the motor formulas; writes are scaled back to raw integers and
 * follow an unlock sequence. Filter writes also take one input from labels_, so the motor values
 * have to be shown before one of them is changed.
 */
#include "zmu/diagctrl/kvu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "zmu/wire/powerstage.h"

namespace zmu::diagctrl::kvu {

namespace ps = zmu::wire::powerstage;

namespace {

constexpr std::int32_t RT = ps::kRealtimeRead, RW = ps::kRealtimeWrite;
constexpr std::int32_t CR = ps::kConfigRead, CW = ps::kConfigWrite;
using P = Page;
using S = kvu::Show;
using W = Scale;
using E = Editor;

// The four numbers are read index, read subindex, write index and write subindex; an index of 0
// means there is no such request, and Setup prepares no descriptor for it. KPD, TSTI and CASMAX
// have none because they are calculated from other rows. K0REG, K1REG and KCREG have a write index
// but no editor: WriteDouble writes them together when KPD or TSTI changes. Report prints in this
// order.
constexpr Param kParams[] = {
    {"Temp", P::Realtime, RT, 30, 0, 0, S::Temperature, W::None, E::None, ""},
    {"TLow", P::Realtime, RT, 32, 0, 0, S::HalfDegree, W::None, E::None, ""},
    {"THigh", P::Realtime, RT, 33, 0, 0, S::HalfDegree, W::None, E::None, ""},
    {"VSense", P::Realtime, RT, 20, 0, 0, S::Raw, W::None, E::None, ""},
    {"Adc1", P::Realtime, RT, 21, 0, 0, S::Raw, W::None, E::None, ""},
    {"Adc2", P::Realtime, RT, 22, 0, 0, S::Raw, W::None, E::None, ""},
    {"Adc3", P::Realtime, RT, 23, 0, 0, S::Raw, W::None, E::None, ""},
    {"Adc4", P::Realtime, RT, 24, 0, 0, S::Raw, W::None, E::None, ""},
    {"KvuStatus", P::Realtime, RT, 3, 0, 0, S::Hex, W::None, E::None, ""},
    {"KvuControl", P::Realtime, RT, 2, RW, 2, S::Raw, W::Value, E::Integer, ""},
    {"SciRxErr", P::Realtime, RT, 200, RW, 200, S::Raw, W::Value, E::Integer, ""},
    {"SciPErr", P::Realtime, RT, 201, RW, 201, S::Raw, W::Value, E::Integer, ""},
    {"SciOErr", P::Realtime, RT, 202, RW, 202, S::Raw, W::Value, E::Integer, ""},
    {"SciFErr", P::Realtime, RT, 203, RW, 203, S::Raw, W::Value, E::Integer, ""},
    {"SciBErr", P::Realtime, RT, 204, RW, 204, S::Raw, W::Value, E::Integer, ""},
    {"Firmware", P::Config, RT, 10, 0, 0, S::Firmware, W::None, E::None, ""},
    {"CSOffset", P::Config, CR, 16, CW, 16, S::Raw, W::Value, E::Integer, "[digits]"},
    {"CSResistor", P::Config, CR, 18, CW, 18, S::Milli, W::Milli, E::Double, "[Ohm]"},
    {"CSGain", P::Config, CR, 20, CW, 20, S::Centi, W::Centi, E::Double, "[V/V]"},
    {"ADC1Offset", P::Config, CR, 8, CW, 8, S::Raw, W::Value, E::Integer, "[digits]"},
    {"ADC2Offset", P::Config, CR, 10, CW, 10, S::Raw, W::Value, E::Integer, "[digits]"},
    {"ADC3Offset", P::Config, CR, 12, CW, 12, S::Raw, W::Value, E::Integer, "[digits]"},
    {"ADC4Offset", P::Config, CR, 14, CW, 14, S::Raw, W::Value, E::Integer, "[digits]"},
    {"PwmMin", P::Config, CR, 24, CW, 24, S::Raw, W::Value, E::Integer, "[digits]"},
    {"PwmMax", P::Config, CR, 26, CW, 26, S::Raw, W::Value, E::Integer, "[digits]"},
    {"LSLInv", P::Config, CR, 28, CW, 28, S::Raw, W::Value, E::Integer, ""},
    {"LSRInv", P::Config, CR, 30, CW, 30, S::Raw, W::Value, E::Integer, ""},
    {"TLowEE", P::Config, CR, 56, CW, 56, S::HalfDegree, W::Times256, E::Double, "[°C]"},
    {"THighEE", P::Config, CR, 58, CW, 58, S::HalfDegree, W::Times256, E::Double, "[°C]"},
    {"K0REG", P::Motor, CR, 40, CW, 40, S::Raw, W::None, E::None, ""},
    {"K1REG", P::Motor, CR, 42, CW, 42, S::Raw, W::None, E::None, ""},
    {"KCREG", P::Motor, CR, 44, CW, 44, S::Raw, W::None, E::None, ""},
    {"KPD", P::Motor, 0, 0, 0, 0, S::Kpd, W::Filter, E::Double, ""},
    {"TSTI", P::Motor, 0, 0, 0, 0, S::Tsti, W::Filter, E::Double, ""},
    {"CASMAX", P::Motor, 0, 0, 0, 0, S::CurrentMax, W::None, E::None, "[A]"},
    {"CAIC", P::Motor, CR, 32, CW, 32, S::Current, W::Current, E::Double, "[A]"},
    {"CAIP", P::Motor, CR, 34, CW, 34, S::Current, W::Current, E::Double, "[A]"},
    {"CATP", P::Motor, CR, 36, CW, 36, S::Milli, W::Milli, E::Double, "[s]"},
};

// Sets the order of the read requests. Each name here and in kConfigOrder must exist in kParams,
// since UpdateList uses the result of FindParam without a null test.
constexpr const char* kRealtimeOrder[] = {
    "Temp",      "TLow",       "THigh",    "VSense",  "Adc1",    "Adc2",    "Adc3",   "Adc4",
    "KvuStatus", "KvuControl", "SciRxErr", "SciPErr", "SciOErr", "SciFErr", "SciBErr"};
constexpr const char* kConfigOrder[] = {
    "Firmware",   "CSOffset", "CSResistor", "CSGain", "ADC1Offset", "ADC2Offset", "ADC3Offset",
    "ADC4Offset", "PwmMin",   "PwmMax",     "LSLInv", "LSRInv",     "TLowEE",     "THighEE"};
constexpr int kFilterWaitMs = 100;

// trunc(x) as a raw value; beyond the int32 range it stops at the range's end (NaN gives 0).
std::int32_t Trunc32(double x) {
    // NaN is the one value that differs from itself. It has to be caught here, because clamp would
    // let it through and converting it to an integer is undefined.
    if (!(x == x)) return 0;
    const double t = std::trunc(std::clamp(x, -2147483648.0, 2147483647.0));
    return static_cast<std::int32_t>(t);
}

// The whole text must be used up, so "1.5 " and "1,5" are refused, as is a leading plus sign. The
// decimal separator is a point whatever the locale.
std::optional<double> ParseNumber(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

// For an Integer editor "3.5" is an error, as is a number outside int32. Other editors are parsed
// as floating point. A nonempty error means the value must not be used.
CaptionValue ConvertCaption(Editor editor, const std::string& caption) {
    if (editor == E::Integer) {
        std::int32_t v = 0;
        const auto r = std::from_chars(caption.data(), caption.data() + caption.size(), v);
        if (caption.empty() || r.ec != std::errc() || r.ptr != caption.data() + caption.size())
            return {0, "'" + caption + "' is not a valid integer value"};
        return {static_cast<double>(v), {}};
    }
    const std::optional<double> v = ParseNumber(caption);
    if (!v) return {0, "'" + caption + "' is not a valid floating point value"};
    return {*v, {}};
}

std::span<const Param> Params() {
    return kParams;
}

const Param* FindParam(const std::string& control) {
    for (const Param& p : kParams)
        if (control == p.control) return &p;
    return nullptr;
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. The buffer has
// ample room for that length.
std::string FormatValue(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

double Ceil3(double x) {
    return std::ceil(x * 1000) * 0.001;
}

std::optional<double> CurrentMax(std::int32_t gain_raw, std::int32_t resistor_raw) {
    if (gain_raw == 0 || resistor_raw == 0) return std::nullopt;
    return 1.5 / (gain_raw * 0.01) / (resistor_raw * 0.001);
}

// HalfDegree drops the low seven bits: raw 6400 is 50 half degrees, shown as 25. Temperature drops
// four, so the same raw value gives 400 * 0.065 = 26. Firmware 0x0203 shows as 2.3. Formats that
// need more than one raw value are worked out in UpdateMotor, not here.
std::string ShowRaw(kvu::Show show, std::int32_t raw) {
    char text[32];
    switch (show) {
        case S::Temperature:
            return FormatValue((raw >> 4) * 0.065);
        case S::HalfDegree:
            return FormatValue((raw >> 7) * 0.5);
        case S::Hex:
            std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(raw));
            return text;
        case S::Firmware:
            return std::to_string((raw >> 8) & 0xFF) + "." + std::to_string(raw & 0xFF);
        case S::Milli:
            return FormatValue(raw * 0.001);
        case S::Centi:
            return FormatValue(raw * 0.01);
        default:
            return std::to_string(raw);
    }
}

// The inverse of ShowRaw for single values, with the fraction cut off. A temperature limit of 25
// becomes 6400, and 25.3 becomes 6476, which HalfDegree shows as 25 again.
std::int32_t ScaledRaw(Scale scale, double value) {
    switch (scale) {
        case W::Milli:
            return Trunc32(value * 1000);
        case W::Centi:
            return Trunc32(value * 100);
        case W::Times256:
            return Trunc32(value * 256);
        default:
            return Trunc32(value);
    }
}

// A raw value of 512 stands for the full current imax, and the result is rounded up: 5 A of 15 A
// is 170.67, so 171. Out-of-range results are refused, not limited as in Trunc32, so that no
// substitute trip current is written.
std::optional<std::int32_t> TripCurrentRaw(double value, std::optional<double> imax) {
    if (!imax || *imax == 0) return std::nullopt;
    const double raw = std::ceil(512 * value / *imax);
    if (!std::isfinite(raw) || std::fabs(raw) > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(raw);
}

// Bit 0 is node 1: mask 5 gives nodes 1 and 3. Bits above the fourth are ignored.
std::vector<int> SelectorNodes(std::uint32_t axis_mask) {
    std::vector<int> nodes;
    for (int n = 1; n <= 4; ++n)
        if (axis_mask & (1u << (n - 1))) nodes.push_back(n);
    return nodes;
}

// ---- Panel --------------------------------------------------------------------------------------

ATDescriptor& Panel::Descriptor(int node, std::int32_t access, std::int32_t index,
                                std::int32_t sub) {
    // One descriptor is kept per combination of node, access, index and subindex, and later
    // requests use the same object. Setup's clear ends the life of these references.
    const auto key = std::make_tuple(node, access, index, sub);
    auto it = descriptors_.find(key);
    if (it == descriptors_.end())
        it = descriptors_
                 .emplace(key, ATDescriptor{0, access, ps::kDataType, wire::kBnPowerStage, node,
                                            index, sub})
                 .first;
    return it->second;
}

// Drops the old descriptors and prepares those of each selected axis, bit a being node a + 1. The
// recovery request is sent once, without repeats, and its answer alone decides between 0 and -1.
int Panel::Setup(std::uint32_t axis_mask) {
    descriptors_.clear();
    for (int a = 0; a < ps::kMaxNodes; ++a) {
        if (!(axis_mask & (1u << a))) continue;
        for (const Param& p : kParams) {
            if (p.rd_index) Descriptor(a + 1, wire::kAtRead, p.rd_index, p.rd_sub);
            if (p.wr_index) Descriptor(a + 1, wire::kAtWrite, p.wr_index, p.wr_sub);
        }
        Descriptor(a + 1, wire::kAtWrite, ps::kRealtimeWrite, ps::kUnlockSubIndex);
    }
    std::int32_t one = 1;
    ATDescriptor& recovery = Descriptor(ps::kRecoveryDevice, wire::kAtWrite, ps::kControl, 0);
    return port_.wrOptionInt(&recovery, &one) == kAnswerDone ? 0 : -1;
}

// Red means the request budget was used up, not that the answer was bad. recover_shown_ follows
// the latest request, so a later success hides it again.
void Panel::Outcome(int budget, const std::string& label) {
    const bool used_up = budget == 0;
    labels_[label].colour = used_up ? Colour::Red : Colour::Blue;
    recover_shown_ = used_up;
}

std::int32_t Panel::ReadValue(int node, const Param& p, std::int32_t& raw,
                              const std::string& label) {
    ATDescriptor& d = Descriptor(node, wire::kAtRead, p.rd_index, p.rd_sub);
    int budget = kRequestBudget;
    const std::int32_t answer =
        SendRepeated(port_, budget, [&] { return port_.rdOptionInt(&d, &raw); });
    Outcome(budget, label);
    return answer;
}

// The two words must go out in this order, and they share one budget. Each attempt sends a fresh
// copy because the port gets a pointer to it.
void Panel::Unlock(int node) {
    ATDescriptor& d = Descriptor(node, wire::kAtWrite, ps::kRealtimeWrite, ps::kUnlockSubIndex);
    int budget = kRequestBudget;
    for (std::int32_t word : {std::int32_t{ps::kUnlockFirst}, std::int32_t{ps::kUnlockSecond}}) {
        SendRepeated(port_, budget, [&] {
            std::int32_t w = word;
            return port_.wrOptionInt(&d, &w);
        });
        if (budget == 0) return;
    }
}

// Unlocks before each single write, also within a group. The write has its own budget, so the
// label's colour tells about the write and not about the unlocking.
std::int32_t Panel::WriteValue(int node, std::int32_t index, std::int32_t sub, std::int32_t value,
                               const std::string& label) {
    Unlock(node);
    ATDescriptor& d = Descriptor(node, wire::kAtWrite, index, sub);
    int budget = kRequestBudget;
    const std::int32_t answer = SendRepeated(port_, budget, [&] {
        std::int32_t v = value;
        return port_.wrOptionInt(&d, &v);
    });
    Outcome(budget, label);
    return answer;
}

void Panel::Show(const std::string& control, const std::string& caption) {
    labels_[control].caption = caption;
}

// A failed read keeps the earlier caption; just the colour is updated.
void Panel::UpdateList(int node, std::span<const char* const> controls) {
    for (const char* c : controls) {
        const Param& p = *FindParam(c);
        std::int32_t raw = 0;
        if (ReadValue(node, p, raw, c) == kAnswerDone) Show(c, ShowRaw(p.show, raw));
    }
}

void Panel::UpdateRealtime(std::optional<int> node) {
    if (node) UpdateList(*node, kRealtimeOrder);
}

void Panel::UpdateConfig(std::optional<int> node) {
    if (node) UpdateList(*node, kConfigOrder);
}

std::optional<double> Panel::ReadCurrentMax(int node) {
    std::int32_t resistor = 0, gain = 0;
    // Both reads are made before either result is tested, so both labels get their colour even if
    // the first read fails.
    const bool r = ReadValue(node, *FindParam("CSResistor"), resistor, "CSResistor") == kAnswerDone;
    const bool g = ReadValue(node, *FindParam("CSGain"), gain, "CSGain") == kAnswerDone;
    if (!r || !g) return std::nullopt;
    return CurrentMax(gain, resistor);
}

// KPD is K0 / 512 and TSTI is (K1 / 8192) / KPD: registers 1024 and 4096 show 2 and 0.25. Values
// that can't be calculated because of a zero show kNotAvailable, while those whose inputs could
// not be read keep their caption. CAIC and CAIP are read only after resistor and gain were, as
// they are fractions of imax.
void Panel::UpdateMotor(std::optional<int> node) {
    if (!node) return;
    std::int32_t k[3] = {0, 0, 0};
    bool read[3];
    const char* regs[] = {"K0REG", "K1REG", "KCREG"};
    for (int i = 0; i < 3; ++i)
        read[i] = ReadValue(*node, *FindParam(regs[i]), k[i], regs[i]) == kAnswerDone;
    std::int32_t resistor = 0, gain = 0;
    const bool have_r =
        ReadValue(*node, *FindParam("CSResistor"), resistor, "CSResistor") == kAnswerDone;
    const bool have_g = ReadValue(*node, *FindParam("CSGain"), gain, "CSGain") == kAnswerDone;
    for (int i = 0; i < 3; ++i)
        if (read[i]) Show(regs[i], std::to_string(k[i]));
    if (read[0]) Show("KPD", FormatValue(Ceil3(k[0] / 512.0)));
    if (read[0] && read[1])
        Show("TSTI",
             k[0] == 0 ? kNotAvailable : FormatValue(Ceil3((k[1] / 8192.0) / (k[0] / 512.0))));
    const std::optional<double> imax = have_r && have_g ? CurrentMax(gain, resistor) : std::nullopt;
    if (have_r && have_g) {
        Show("CASMAX", imax ? FormatValue(Ceil3(*imax)) : kNotAvailable);
        for (const char* c : {"CAIC", "CAIP"}) {
            std::int32_t raw = 0;
            if (ReadValue(*node, *FindParam(c), raw, c) == kAnswerDone)
                Show(c, imax ? FormatValue(Ceil3(*imax * raw / 512)) : kNotAvailable);
        }
    }
    std::int32_t raw = 0;
    if (ReadValue(*node, *FindParam("CATP"), raw, "CATP") == kAnswerDone)
        Show("CATP", ShowRaw(S::Milli, raw));
}

// An empty string comes back whether or not something was sent; the outcome of a write shows in
// the label's colour.
std::string Panel::WriteInteger(const std::string& control, std::optional<int> node,
                                std::int32_t value) {
    const Param* p = FindParam(control);
    if (!node || p == nullptr || p->editor != E::Integer) return {};
    WriteValue(*node, p->wr_index, p->wr_sub, value, control);
    return {};
}

std::string Panel::WriteDouble(const std::string& control, std::optional<int> node, double value) {
    const Param* p = FindParam(control);
    if (!node || p == nullptr || p->editor != E::Double) return {};
    if (p->write == W::Filter) {
        const std::string other = control == "KPD" ? "TSTI" : "KPD";
        // The filter registers depend on both values, and the one not being edited is taken from
        // its label, not from the device. If that caption is no number, the error is returned
        // before anything is written.
        const CaptionValue o = ConvertCaption(E::Double, labels_[other].caption);
        if (!o.error.empty()) return o.error;
        const double kpd = control == "KPD" ? value : o.value,
                     tsti = control == "KPD" ? o.value : value;
        // KPD 2 and TSTI 0.25 give 1024, 4096 and 2048, the reverse of UpdateMotor. A change of
        // KPD leaves KCREG's value the same, yet the three registers are written as a set, with a
        // wait after each.
        const std::int32_t raws[] = {Trunc32(kpd * 512), Trunc32(kpd * tsti * 8192),
                                     Trunc32(tsti * 8192)};
        const char* regs[] = {"K0REG", "K1REG", "KCREG"};
        for (int i = 0; i < 3; ++i) {
            const Param& r = *FindParam(regs[i]);
            WriteValue(*node, r.wr_index, r.wr_sub, raws[i], regs[i]);
            port_.WaitMs(kFilterWaitMs);
        }
        return {};
    }
    if (p->write == W::Current) {
        // Resistor and gain are read again here, so the scale comes from the device and not from
        // captions that may be old.
        const std::optional<std::int32_t> raw = TripCurrentRaw(value, ReadCurrentMax(*node));
        if (!raw)
            return "The trip current cannot be computed: the current-sense resistor or gain "
                   "is 0 or could not be read. Nothing was written.";
        WriteValue(*node, p->wr_index, p->wr_sub, *raw, control);
        return {};
    }
    WriteValue(*node, p->wr_index, p->wr_sub, ScaledRaw(p->write, value), control);
    return {};
}

// The updates run first because the text is built from the captions. Labels without a caption,
// such as those whose reads have not succeeded so far, are left out.
std::string Panel::Report(int node) {
    UpdateRealtime(node);
    UpdateConfig(node);
    UpdateMotor(node);
    std::string text;
    for (const Param& p : kParams) {
        const auto it = labels_.find(p.control);
        if (it != labels_.end() && !it->second.caption.empty())
            text += std::string(p.control) + "=" + it->second.caption + "\n";
    }
    return text;
}

}  // namespace zmu::diagctrl::kvu
