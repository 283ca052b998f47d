// The field map of the system-data editor and the per-model I/O tables: one row per control,
// offsets taken from the records of the file.
#include <cmath>
#include <cstddef>

#include "zmu/ide/sysdata_editor.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::ide::sysdat {
namespace {

using sysdata::AXIS;
using sysdata::BOARD;
using wire::AXISCOM;
using wire::unitval;
using K = ControlKind;
using T = FieldType;
using B = FieldBlock;
using P = MotorPage;

// These macros turn record members into byte offsets, so renaming a member breaks the build here
// instead of shifting a field silently. UV adds the offset of a member of unitval to that of the
// group holding it, and so addresses a value or one of its units directly.
#define AC(m) offsetof(AXISCOM, m)
#define UV(m, f) (offsetof(AXISCOM, m) + offsetof(unitval, f))
#define AX(m) offsetof(AXIS, m)
#define BD(m) offsetof(BOARD, m)

// Builds a row for a double in AXISCOM. The offset is valid only together with the block and type
// set here, so a member of AXIS or an integer must not be passed in.
FieldRow num(const char* n, std::size_t off, P page = P::common, Conv c = Conv::none) {
    return {n, B::axiscom, off, T::f64, K::number, page, c};
}
FieldRow idx(const char* n, std::size_t off, P page = P::common, Conv c = Conv::none) {
    return {n, B::axiscom, off, T::i32, K::combo, page, c};
}
// Differs from idx() in the block alone: the offset counts from the start of AXIS, so it has to
// come from AX and not from AC or UV.
FieldRow axis_combo(const char* n, std::size_t off, P page = P::common, Conv c = Conv::none) {
    return {n, B::axis, off, T::i32, K::combo, page, c};
}

// A value group: value, denominator unit and (when named) numerator unit.
void group(std::vector<FieldRow>& rows, const char* name, std::size_t value_offset,
           std::size_t uden, std::size_t unum, P page = P::common) {
    rows.push_back(num(name, value_offset, page));
    rows.push_back(idx((std::string(name) + "_uden").c_str(), uden, page));
    // An offset of 0 stands for "no numerator", so a unit lying at the very start of the record
    // could not be given a row this way.
    if (unum != 0) rows.push_back(idx((std::string(name) + "_unum").c_str(), unum, page));
}

// Name, motor type, axis type, range, display unit and precision, then the value groups.
void common_rows(std::vector<FieldRow>& r) {
    r.push_back({"AxisNamen", B::axis, AX(sn), T::name, K::text});
    r.push_back(axis_combo("mt", AX(mt), P::common, Conv::motor_type));
    r.push_back(axis_combo("at", AX(at)));
    r.push_back({"cbNoRangeLimit", B::axiscom, AC(norangelimit), T::u8, K::check});
    r.push_back({"prdu", B::axiscom, AC(prdu), T::i16, K::combo});
    r.push_back(axis_combo("dispprec", AX(dispprec)));
    r.push_back(num("slsp", UV(slsp, val)));
    // The unit rows are named essp while the value is named slsp. group() would derive slsp_uden
    // and slsp_unum, so the three rows are added by hand.
    r.push_back(idx("essp_uden", UV(slsp, uden)));
    r.push_back(idx("essp_unum", UV(slsp, unum)));
    group(r, "gf", UV(gf, val), UV(gf, uden), UV(gf, unum));
    // The five values share a single unit row, taken from zo0; the units of zo1 to zo4 get no row.
    // The array order fixes the names, so its third entry becomes "zo2".
    const std::size_t zo[] = {UV(zo0, val), UV(zo1, val), UV(zo2, val), UV(zo3, val), UV(zo4, val)};
    for (int n = 0; n < 5; ++n) r.push_back(num(("zo" + std::to_string(n)).c_str(), zo[n]));
    r.push_back(idx("zo01234_uden", UV(zo0, uden)));
    group(r, "mpe", UV(mpe, val), UV(mpe, uden), 0);
    group(r, "sll", UV(sll, val), UV(sll, uden), 0);
    r.push_back(idx("sll_swt", AC(sll_swt)));
    group(r, "slr", UV(slr, val), UV(slr, uden), 0);
    r.push_back(idx("slr_swt", AC(slr_swt)));
    group(r, "ipw", UV(ipw, val), UV(ipw, uden), 0);
    group(r, "jac", UV(jac, val), UV(jac, uden), UV(jac, unum));
    group(r, "jvl", UV(jvl, val), UV(jvl, uden), UV(jvl, unum));
    group(r, "jtvl", UV(jtvl, val), UV(jtvl, uden), UV(jtvl, unum));
    group(r, "hac", UV(hac, val), UV(hac, uden), UV(hac, unum));
    group(r, "hvl", UV(hvl, val), UV(hvl, uden), UV(hvl, unum));
    group(r, "sdec", UV(sdec, val), UV(sdec, uden), UV(sdec, unum));
}

// The motor pages: each field is stored only with its page's motor type.
void motor_rows(std::vector<FieldRow>& r, std::uint8_t model) {
    // Both offsets are used again by the stepper, csv and cst rows below. Those rows therefore
    // address the same two doubles under different control names, and only the page tells which
    // row applies.
    const std::size_t limits[] = {AC(mcpmax), AC(mcpmin)};
    // The first entry alone spells out std::pair. The list takes its element type from it and the
    // other braces convert to that type, so the first entry must keep this form.
    for (auto [n, off] : {std::pair{"kpSrv", AC(kp)},
                          {"ki", AC(ki)},
                          {"kd", AC(kd)},
                          {"kpl", AC(kpl)},
                          {"kfca", AC(kfca)},
                          {"kfcv", AC(kfcv)}})
        r.push_back(num(n, off, P::servo));
    r.push_back(num("mcpmax", limits[0], P::servo, Conv::limited));
    r.push_back(num("mcpmin", limits[1], P::servo, Conv::limited));
    r.push_back(num("mcpcp", AC(mcpcp), P::servo));
    r.push_back(num("mcpcn", AC(mcpcn), P::servo));
    r.push_back(axis_combo("invmotcomSrv", AX(invmotcom), P::servo));
    r.push_back(axis_combo("invcntdirSrv", AX(invcntdir), P::servo));
    r.push_back(axis_combo("ndxpolSrv", AX(ndxpol), P::servo, Conv::ndxpol));

    // Both models are compared exactly, so another model of the Zmu9 family gets no kpStp row.
    if (model == sysdata::kModelZmu7T || model == sysdata::kModelZmu9)
        r.push_back(num("kpStp", AC(kp), P::stepper));
    // Unlike the other value groups, this one belongs to the stepper page. The sim page uses its
    // denominator slot for something else.
    group(r, "ssvl", UV(ssvl, val), UV(ssvl, uden), UV(ssvl, unum), P::stepper);
    r.push_back(num("mcpmaxStp", limits[0], P::stepper, Conv::limited));
    r.push_back(num("mcpminStp", limits[1], P::stepper, Conv::limited));
    r.push_back(axis_combo("invmotcomStp", AX(invmotcom), P::stepper));
    r.push_back(axis_combo("invcntdirStp", AX(invcntdir), P::stepper));
    r.push_back(axis_combo("useenc", AX(useenc), P::stepper));
    r.push_back(axis_combo("ndxpolStp", AX(ndxpol), P::stepper, Conv::ndxpol));

    r.push_back(num("kplECcsp", AC(kpl), P::csp));
    r.push_back(num("kfcaECcsp", AC(kfca), P::csp));
    r.push_back(num("kfcvECcsp", AC(kfcv), P::csp));

    r.push_back(num("kpECcsv", AC(kp), P::csv));
    r.push_back(num("kfcvECcsv", AC(kfcv), P::csv));
    r.push_back(num("mcpmaxECcsv", limits[0], P::csv, Conv::limited));
    r.push_back(num("mcpminECcsv", limits[1], P::csv, Conv::limited));

    for (auto [n, off] : {std::pair{"kpECcst", AC(kp)},
                          {"kiECcst", AC(ki)},
                          {"kdECcst", AC(kd)},
                          {"kplECcst", AC(kpl)},
                          {"kfcaECcst", AC(kfca)},
                          {"kfcvECcst", AC(kfcv)}})
        r.push_back(num(n, off, P::cst));
    r.push_back(num("mcpmaxECcst", limits[0], P::cst, Conv::limited));
    r.push_back(num("mcpminECcst", limits[1], P::cst, Conv::limited));
    r.push_back(num("mcpcpECcst", AC(mcpcp), P::cst));
    r.push_back(num("mcpcnECcst", AC(mcpcn), P::cst));
    r.push_back(axis_combo("invmotcomECcst", AX(invmotcom), P::cst));
    r.push_back(axis_combo("invcntdirECcst", AX(invcntdir), P::cst));
    r.push_back(axis_combo("ndxpolECcst", AX(ndxpol), P::cst, Conv::ndxpol));

    // The reference axis has no member of its own: it lies in the denominator unit of ssvl, the
    // same integer that ssvl_uden addresses on the stepper page. Storing both rows for one axis
    // would let one overwrite the other.
    r.push_back(idx("ECSimReferenceAxis", UV(ssvl, uden), P::sim));
}

// Entries are 4 bytes wide, so sfi(3) lies 12 bytes after the start of the table. The index is not
// checked against the table's length.
std::size_t sfi(int n) {
    return AC(sfi) + 4 * static_cast<std::size_t>(n);
}

// One input: special function and inversion entry.
void input(std::vector<FieldRow>& r, int row, int sfi_entry, int inv_entry, Conv c = Conv::none) {
    // The number in the control name and the table entry are separate arguments, because from
    // input 8 on they can differ. The conversion applies to the special function; the inversion
    // row keeps the default.
    r.push_back(
        {"SFI" + std::to_string(row), B::axiscom, sfi(sfi_entry), T::i32, K::combo, P::common, c});
    // This offset counts from the start of the digital input block, not from AXISCOM: inversion
    // entry 20 gives byte 80.
    r.push_back({"INV" + std::to_string(row), B::diginputs, 4 * static_cast<std::size_t>(inv_entry),
                 T::i32, K::check});
}

void input_rows(std::vector<FieldRow>& r, std::uint8_t model, const EditorOptions& o) {
    // The family is tested as a bit mask, whereas single models elsewhere in this function are
    // compared for equality. Mixing up the two forms would change which models get the rows.
    const bool narrow = (model & sysdata::kModelsZmu9Family) != 0;
    const bool kvu7000 = model == sysdata::kModelZmu7000 && o.kvu_option;
    for (int n = 0; n < 8; ++n) input(r, n, n, n);
    if (!narrow)
        for (int n = 8; n < 16; ++n) input(r, n, wire::kSfiInput8 + n - 8, n);
    if (model == sysdata::kModelZmu7T || model == sysdata::kModelZmu7000)
        for (int n = 16; n < 20; ++n)
            input(r, n, wire::kSfiExtended + n - 16, 20 + n - 16,
                  kvu7000 ? Conv::reduced : Conv::none);
    if (kvu7000)
        for (int n = 20; n < 23; ++n) input(r, n, 24 + n - 20, 24 + n - 20, Conv::reduced);
    if (model == sysdata::kModelZmu7400)
        for (int n = 16; n < 24; ++n) input(r, n, 24 + n - 16, 24 + n - 16);
    r.push_back(idx("SFNDX", sfi(narrow ? wire::kSfiNdxNarrow : wire::kSfiNdxWide)));
    // INVNDX and cbINVHWL address one and the same integer, which the ndxpol combos of the motor
    // pages use too. Only the conversion tells the two checks apart, so it must not be dropped.
    r.push_back({"INVNDX", B::axis, AX(ndxpol), T::i32, K::check, P::common, Conv::bit1});
    r.push_back({"cbINVHWL", B::axis, AX(ndxpol), T::i32, K::check, P::common, Conv::bit2});
}

void output_rows(std::vector<FieldRow>& r, std::uint8_t model) {
    const int count = (model & sysdata::kModelsZmu9Family) != 0 ? 9 : 12;
    for (int n = 0; n < count; ++n) {
        r.push_back({"SFO" + std::to_string(n), B::digoutputs, 4 * static_cast<std::size_t>(n),
                     T::i32, K::combo});
        // The second half of the output block holds these entries, 16 places after the matching
        // SFO entry: IS3 is entry 19, at byte 76.
        r.push_back({"IS" + std::to_string(n), B::digoutputs, 4 * static_cast<std::size_t>(16 + n),
                     T::i32, K::check});
    }
}

void board_rows(std::vector<FieldRow>& r, std::uint8_t model) {
    const char* suffix = model == sysdata::kModelZmu7T  ? "ZMU7T"
                         : model == sysdata::kModelZmu9 ? "ZMU9"
                                                        : nullptr;
    // Models without a suffix get no board rows at all, and the null pointer never reaches the
    // string building below.
    if (!suffix) return;
    r.push_back({std::string("BaseAdress") + suffix, B::board, BD(ioBase), T::i32, K::combo,
                 P::common, Conv::base_address});
    r.push_back({std::string("MasterBoard") + suffix, B::board, BD(notMaster), T::i32, K::check,
                 P::common, Conv::master});
    if (model == sysdata::kModelZmu9)
        r.push_back({"HardwareInterrupt", B::board, BD(interrupt), T::i32, K::combo, P::common,
                     Conv::interrupt});
}

}  // namespace

std::vector<FieldRow> FieldMap(std::uint8_t model, const EditorOptions& options) {
    std::vector<FieldRow> rows;
    common_rows(rows);
    motor_rows(rows, model);
    input_rows(rows, model, options);
    output_rows(rows, model);
    board_rows(rows, model);
    return rows;
}

// The bases of the I/O names, tested in the order of the rows.
IoBase IoBases(std::uint8_t model, const EditorOptions& o, int a, bool ec) {
    using namespace sysdata;
    const bool m7000 = model == kModelZmu7000, m7100 = model == kModelZmu7100;
    // The option has to be tested before the plain model. With a = 4 this line gives 23 and 12,
    // while the general rule further down would give 16 and 8.
    if (m7000 && o.kvu_option) return {(a / 4) * 23, (a / 4) * 12};
    if ((m7000 || m7100) && o.extended_io_layout) {
        // The groups are uneven: a from 0 to 2 gives step 0, 3 and 4 give step 1, and from 5 on it
        // is step 2. So a = 5 yields 32 and 16.
        const int step = a < 3 ? 0 : a < 5 ? 1 : 2;
        return {16 * step, 8 * step};
    }
    if (m7000) return {(a / 3) * 16, (a / 3) * 8};
    // The only model for which ec matters; with it set, the bases stay at 0 for every a.
    if (m7100) return ec ? IoBase{0, 0} : IoBase{(a / 3) * 16, (a / 3) * 8};
    if (model == kModelZmu7T && o.print_option) return {(a / 4) * 20, (a / 4) * 12};
    if (model == kModelZmu7T) return {(a / 3) * 16, (a / 3) * 8};
    if (model == kModelZmu7400) return {(a / 4) * 24, (a / 4) * 12};
    // Here each a has a block of its own, with no division first: a = 2 gives 16 and 18.
    if (model & kModelsZmu9Family) return {a * 8, a * 9};
    return {};
}

IoGroups ShowIoGroups(std::uint8_t model, const EditorOptions& o) {
    using namespace sysdata;
    // Both ends are included, so range(0, 22) has 23 entries. That matches the factor 23 which
    // IoBases() uses for the same model and option, and the two have to change together.
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    if (model & kModelsZmu9Family) return {range(0, 7), true, 9, true};
    if (model == kModelZmu7T && o.print_option) return {range(0, 19), false, 12, false};
    if (model == kModelZmu7000 && o.kvu_option) return {range(0, 22), false, 12, false};
    if (model == kModelZmu7100 && o.kvu_option) return {range(0, 23), false, 12, false};
    if (model == kModelZmu7400) return {range(0, 23), false, 12, false};
    return {range(0, 15), true, 8, false};
}

BoardSwitches BoardPicture(std::uint8_t model, const sysdata::BOARD& board) {
    BoardSwitches s;
    const bool master = board.notMaster == 0;
    if (model == sysdata::kModelZmu7T) {
        s.s1.push_back(master);
        // A switch entry is true when its address bit is clear. An ioBase of 0x300 gives true for
        // 0x20, 0x40 and 0x80 and false for 0x100.
        for (int bit : {0x20, 0x40, 0x80, 0x100}) s.s1.push_back((board.ioBase & bit) == 0);
    } else if (model == sysdata::kModelZmu9) {
        for (int bit : {0x20, 0x40, 0x80, 0x100, 0x200}) s.s1.push_back((board.ioBase & bit) == 0);
        // The master switch comes last for this model but first for ZMU7T, so an index into s1 has
        // no meaning without the model.
        s.s1.push_back(master);
        // Interrupts 2 to 7 become jumper positions 1 to 6; any other value gives 0.
        s.jumper = board.interrupt >= 2 && board.interrupt <= 7 ? board.interrupt - 1 : 0;
    }
    return s;
}

std::vector<int> BurnAxes(std::uint8_t model, int n) {
    std::vector<int> axes;
    if (model & sysdata::kModelsZmu9Family) {
        // Takes every second axis: five axes give 0, 2 and 4.
        for (int a = 0; a < n; a += 2) axes.push_back(a);
    } else if (n == 3 || n == 4) {
        axes = {0};
    } else if (n == 5 || n == 7 || n == 8) {
        axes = {0, 4};
    } else {
        // Covers the counts not named above in steps of three: 6 gives 0 and 3, 1 or 2 gives 0,
        // and a count of 0 gives an empty list.
        for (int a = 0; a < n; a += 3) axes.push_back(a);
    }
    return axes;
}

double LimitOutput(double value) {
    constexpr double kMax = 2147483647.0;
    // NaN must be caught first: both comparisons below are false for it, so it would pass through
    // unlimited. Infinities need no such test and end at the limits, as 3e9 ends at 2147483647.
    if (std::isnan(value)) return 0;
    return value > kMax ? kMax : value < -kMax ? -kMax : value;
}

}  // namespace zmu::ide::sysdat
