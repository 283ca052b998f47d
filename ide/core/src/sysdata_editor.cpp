/*
 * Turns a system data record into named control values for an editor window, and back again. The
 * rows of FieldMap tie a control to a place in the record and to a conversion; load_row and
 * store_row apply them to the axis in axis_. Load has to come first, because it builds the
 * controls that the other methods look up. Edits to axis controls reach working_ through
 * CommitAxisControls, on an axis change or in Modified, while axis names and board values are
 * written at once. reference_ holds the state to compare with.
 */
#include "zmu/ide/sysdata_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "zmu/gui/dialogs.h"
#include "zmu/ide/ionames.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide::sysdat {
namespace {

using sysdata::kModelZmu7100;

// Both ends are included, so from 2 to 7 gives six entries; the list is empty when to is below
// from.
std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(std::to_string(i));
    return v;
}

// The boxes that take over the index chosen in gf_uden. The index is copied and not the text, so
// their item lists must keep the same order.
const std::vector<std::string> kDen = {"sll_uden", "slr_uden",  "mpe_uden",  "ipw_uden",
                                       "jac_uden", "jvl_uden",  "jtvl_uden", "hac_uden",
                                       "hvl_uden", "sdec_uden", "ssvl_uden"};
const std::vector<std::string> kNum = {"jac_unum", "jvl_unum",  "jtvl_unum", "hac_unum",
                                       "hvl_unum", "sdec_unum", "ssvl_unum"};
// kNum mixes boxes with this list and boxes with kAccelTime, and jac_unumChange gives them one
// common index. The two lists therefore have to stay in step, entry by entry.
const std::vector<std::string> kVelocityTime = {"sec", "min", "tsample"};
const std::vector<std::string> kAccelTime = {"sec\xB2", "min\xB2", "tsample\xB2"};

// Reduced lists of the extra inputs of ZMU-7000 with the KVU option (inputs 16..22).
std::vector<std::string> reduced_list(int input) {
    // The texts must be spelled exactly as in InputFunctions, since load_row and store_row find
    // the matching entry by text.
    if (input == 16) return {"NOFUNC", "LSL TOM", "LSL SMA", "LSL SMD"};
    if (input == 17) return {"NOFUNC", "LSR TOM", "LSR SMA", "LSR SMD"};
    return {"NOFUNC", "DR", "UI"};
}

// The entries of every combo box that does not follow from the field map alone.
std::vector<std::string> items_of(const std::string& n) {
    // The order of the tests matters: exact names such as essp_uden and jac_unum must be caught
    // before the suffix tests near the end, or they would get the wrong list.
    if (n == "mt") {
        std::vector<std::string> v;
        for (const auto& r : MotorTypes()) v.push_back(r.text);
        return v;
    }
    if (n == "at") return {"translatoric", "rotatoric"};
    if (n == "prdu") return {"mm", "inch", "m", "rev", "deg", "rad", "counts", "steps"};
    if (n == "dispprec") return numbers(0, 9);
    if (n == "essp_uden") return {"Slits", "Pulses"};
    if (n == "sll_swt" || n == "slr_swt") return {"NOFUNC", "TOM", "SMA", "SMD"};
    if (n.starts_with("invmotcom") || n.starts_with("invcntdir") || n == "useenc")
        return {"No", "Yes"};
    if (n.starts_with("ndxpol")) return {"+", "-"};
    if (n == "ECSimReferenceAxis") return numbers(1, 18);
    if (n.starts_with("SFI") || n == "SFNDX") return InputFunctions();
    if (n.starts_with("SFO")) return OutputFunctions();
    if (n.starts_with("BaseAdress")) {
        std::vector<std::string> v;
        // Sixteen entries, from 200 to 3E0 in hex. Entry i stands for 0x200 + 32 * i, the formula
        // that the base_address conversion uses both ways.
        for (int a = 0x200; a <= 0x3E0; a += 0x20) {
            char t[8];
            std::snprintf(t, sizeof t, "%X", a);
            v.push_back(t);
        }
        return v;
    }
    // Starts at 2, which is why the interrupt conversion subtracts 2 on loading and adds it on
    // storing.
    if (n == "HardwareInterrupt") return numbers(2, 7);
    if (n == "jac_unum" || n == "hac_unum" || n == "sdec_unum") return kAccelTime;
    if (n.ends_with("_unum") && n != "essp_unum" && n != "gf_unum") return kVelocityTime;
    if (n.ends_with("_uden") || n == "essp_unum" || n == "gf_unum") return PositionUnits();
    return {};
}

// Copies the bytes instead of casting the pointer, so the field needs no alignment and the
// aliasing rules are kept.
template <class T>
T get(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void put(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The unit checks rely on this order: entries 0 to 2 are lengths and 3 to 5 are angles or turns.
const std::vector<std::string>& PositionUnits() {
    static const std::vector<std::string> v = {"mm", "inch", "m", "rev ", "deg", "rad"};
    return v;
}
const std::vector<std::string>& InputFunctions() {
    static const std::vector<std::string> v = {"NOFUNC",  "REF",     "LSL TOM", "LSL SMA",
                                               "LSL SMD", "LSR TOM", "LSR SMA", "LSR SMD",
                                               "EO",      "DR",      "UI",      "LP"};
    return v;
}
const std::vector<std::string>& OutputFunctions() {
    static const std::vector<std::string> v = {"NOFUNC", "PAE", "IP", "MPE", "SIGN SPEC"};
    return v;
}
// The record stores the code, the mt box the position. page_of and mtChange depend on the
// positions: 0 servo, 1 stepper, 2 to 4 EtherCAT drives, 5 to 7 simulated ones. A new row needs
// changes there too.
const std::vector<MotorTypeRow>& MotorTypes() {
    static const std::vector<MotorTypeRow> v = {
        {"Servo", 0},
        {"Stepper", 1},
        {"EtherCAT (csp)", 100},
        {"EtherCAT (csv)", 101},
        {"EtherCAT (cst)", 102},
        {"EtherCAT (sim csp)", 110},
        {"EtherCAT (sim csv)", 111},
        {"EtherCAT (sim cst)", 112},
    };
    return v;
}

// The number is the motor type position for which mtChange shows the page. -1 marks pages that do
// not depend on the motor type, and 5 stands for the three simulated types together.
const std::vector<std::pair<std::string, int>>& SystemDataEditor::MotorPages() {
    static const std::vector<std::pair<std::string, int>> v = {
        {"AxisParameters", -1},        {"MotionParameters", -1},     {"MotorParametersServo", 0},
        {"MotorParametersStepper", 1}, {"MotorParametersECcsp", 2},  {"MotorParametersECcsv", 3},
        {"MotorParametersECcst", 4},   {"MotorParametersECsim", 5},  {"DigInputsPage", -1},
        {"DigOutputsPage", -1},        {"BoardParametersZMU7T", -1}, {"BoardParametersZMU9", -1},
    };
    return v;
}

SystemDataEditor::SystemDataEditor(gui::Dialogs& dialogs, const sysdata::SystemData& ide_copy,
                                   const IoNames* io_names)
    : dialogs_(dialogs), ide_copy_(ide_copy), io_names_(io_names) {}

ControlValue& SystemDataEditor::control(std::string_view name) {
    auto it = controls_.find(name);
    // A plain map index would quietly create an empty control for a mistyped name; this throws
    // instead. Where a control may be missing for a model, callers ask has_control first.
    if (it == controls_.end()) throw std::out_of_range("no control " + std::string(name));
    return it->second;
}
const ControlValue& SystemDataEditor::control(std::string_view name) const {
    auto it = controls_.find(name);
    if (it == controls_.end()) throw std::out_of_range("no control " + std::string(name));
    return it->second;
}

void SystemDataEditor::build_controls() {
    // Drops the old controls, so references obtained from control() do not survive a Load.
    controls_.clear();
    fields_ = FieldMap(model_, options_);
    for (const FieldRow& r : fields_) {
        ControlValue& c = controls_[r.name];
        c.kind = r.kind;
        c.items = items_of(r.name);
    }
    // These use operator[], which also creates controls that the field map of this model lacks.
    // Later code looks up "at" and the selection boxes without asking whether they exist.
    for (const char* n : {"gf_unum", "zo01234_uden", "at"}) controls_[n].enabled = false;
    controls_["AxisNrSel"].items = {};
    controls_["AxisNameSel"].items = {};
    for (int k = 0; k < 24; ++k) controls_["Input" + std::to_string(k)].kind = ControlKind::label;
    for (int k = 0; k < 12; ++k) controls_["Output" + std::to_string(k)].kind = ControlKind::label;
    controls_["IndexInput"].kind = ControlKind::label;
    for (int k = 0; k < 24; ++k) {  // rows without a record binding (ZMU-7100 with KVU) still show
        auto& s = controls_["SFI" + std::to_string(k)];
        if (s.items.empty()) s.items = InputFunctions();
        controls_["INV" + std::to_string(k)].kind = ControlKind::check;
    }
    // mtChange sets the visibility of kpStp for each model, so the control must exist even when no
    // row is bound to it.
    controls_.try_emplace("kpStp").first->second.kind = ControlKind::number;
    controls_["HardwareInterruptGroup"].kind = ControlKind::label;
    // Bound but never shown.
    controls_["kfcaECcsp"].visible = false;
    controls_["ndxpolECcst"].visible = false;
    for (const auto& [page, type] : MotorPages()) controls_[page].kind = ControlKind::label;
}

// The model must be set before build_controls, because the field map depends on it.
void SystemDataEditor::Load(const sysdata::SystemData& data, std::uint8_t model) {
    working_ = data;
    reference_ = data;
    model_ = model;
    axis_ = 0;
    ActivePage = "AxisParameters";
    build_controls();
    control("AxisNrSel").index = 0;
    // false skips the commit. The controls were just built and hold no data yet, so committing
    // them would overwrite the record with their defaults.
    AxisNrSelChange(false);
}

bool SystemDataEditor::LoadFile(const std::string& path) {
    sysdata::SystemData data{};
    if (sysdata::LoadSystemData(path, data) != sysdata::LoadStatus::Ok) {
        LoadFailed();
        return false;
    }
    Load(data, sysdata::ModelFromSysfileHeader(data.header));
    return true;
}

// Takes working_ as the new baseline, so edits already stored there no longer count as changes.
// The record and the controls are kept.
void SystemDataEditor::LoadFailed() {
    dialogs_.beep();
    model_ = 0;
    reference_ = working_;
}

int SystemDataEditor::NumberOfAxes() const {
    // Gives at least one axis and at most 26, in line with the index range 0 to 25 used in
    // AxisNrSelChange.
    return std::clamp(axis_count_, 1, 26);
}

// Gives the address inside working_ for the current axis. The offset counts bytes from the start
// of the row's block. The board block exists once and ignores axis_.
std::uint8_t* SystemDataEditor::field(const FieldRow& row) {
    const auto a = static_cast<std::size_t>(axis_);
    std::uint8_t* base = nullptr;
    switch (row.block) {
        case FieldBlock::axiscom:
            base = reinterpret_cast<std::uint8_t*>(&working_.axiscom[a]);
            break;
        case FieldBlock::axis:
            base = reinterpret_cast<std::uint8_t*>(&working_.axis[a]);
            break;
        case FieldBlock::diginputs:
            base = reinterpret_cast<std::uint8_t*>(working_.diginputs[a].data());
            break;
        case FieldBlock::digoutputs:
            base = reinterpret_cast<std::uint8_t*>(working_.digoutputs[a].data());
            break;
        case FieldBlock::board:
            base = reinterpret_cast<std::uint8_t*>(&working_.board);
            break;
    }
    return base + row.offset;
}

// Fills one control from the record. The type decides how the bytes are read; the conversion
// matters here for 32-bit fields alone, which leave the first switch by break.
void SystemDataEditor::load_row(const FieldRow& row) {
    ControlValue& c = control(row.name);
    const std::uint8_t* p = field(row);
    switch (row.type) {
        case FieldType::f64:
            c.number = get<double>(p);
            return;
        case FieldType::name:
            // An axis name is read through its accessor, so the row's offset plays no part.
            c.text = std::string(sysdata::AxisName(working_.axis[static_cast<std::size_t>(axis_)]));
            return;
        case FieldType::i16:
            c.index = get<std::int16_t>(p);
            return;
        case FieldType::u8:
            c.index = *p;
            return;
        case FieldType::i32:
            break;
    }
    const std::int32_t v = get<std::int32_t>(p);
    switch (row.conv) {
        case Conv::motor_type: {
            c.index = 0;  // any other code shows as "Servo"
            const auto& t = MotorTypes();
            for (std::size_t i = 0; i < t.size(); ++i)
                if (t[i].code == v) c.index = static_cast<int>(i);
            return;
        }
        case Conv::ndxpol:
            c.index = v & 1;
            return;
        case Conv::bit1:
            c.index = (v & 1) ? 1 : 0;
            return;
        case Conv::bit2:
            c.index = (v & 2) ? 1 : 0;
            return;
        // 0x260 gives (0x260 - 0x200) / 32 = 3, the fourth entry of the list.
        case Conv::base_address:
            c.index = (v - 0x200) / 32;
            return;
        // The meaning is turned round: a stored 0 shows as index 1, and other values show as 0.
        // store_row turns it back.
        case Conv::master:
            c.index = v == 0 ? 1 : 0;
            return;
        case Conv::interrupt:
            c.index = v - 2;
            return;
        case Conv::reduced: {
            // The entry of the reduced list whose text equals the full list's entry.
            const int input = std::stoi(row.name.substr(3));
            // The number behind "SFI" picks the list, so the row's name must have that form or
            // stoi throws. On input 17 a stored 5 is "LSR TOM" in the full list, which is entry 1
            // of the reduced one. A function that is not in the reduced list leaves -1, no
            // selection.
            c.items = reduced_list(input);
            const auto& full = InputFunctions();
            c.index = -1;
            if (v >= 0 && v < static_cast<int>(full.size()))
                for (std::size_t i = 0; i < c.items.size(); ++i)
                    if (c.items[i] == full[static_cast<std::size_t>(v)])
                        c.index = static_cast<int>(i);
            return;
        }
        default:
            c.index = v;
            return;
    }
}

// The reverse of load_row for one control. It writes without asking which page is shown;
// CommitAxisControls makes that choice.
void SystemDataEditor::store_row(const FieldRow& row) {
    const ControlValue& c = control(row.name);
    std::uint8_t* p = field(row);
    switch (row.type) {
        case FieldType::f64:
            put<double>(p, row.conv == Conv::limited ? LimitOutput(c.number) : c.number);
            return;
        case FieldType::name:
            sysdata::SetAxisName(working_.axis[static_cast<std::size_t>(axis_)], c.text);
            return;
        case FieldType::i16:
            put<std::int16_t>(p, static_cast<std::int16_t>(c.index));
            return;
        case FieldType::u8:
            *p = static_cast<std::uint8_t>(c.index > 0 ? 1 : 0);
            return;
        case FieldType::i32:
            break;
    }
    // Starts from the stored word because bit1 and bit2 change one bit and must keep the rest: a
    // stored 2 with bit1 switched on becomes 3.
    std::int32_t v = get<std::int32_t>(p);
    switch (row.conv) {
        case Conv::motor_type:
            v = motor_type_code();
            break;
        case Conv::bit1:
            v = c.index > 0 ? (v | 1) : (v & ~1);
            break;
        case Conv::bit2:
            v = c.index > 0 ? (v | 2) : (v & ~2);
            break;
        case Conv::base_address:
            v = 0x200 + 32 * c.index;
            break;
        case Conv::master:
            v = c.index > 0 ? 0 : 1;
            break;
        case Conv::interrupt:
            v = c.index + 2;
            break;
        // Goes back by text through the items that load_row set: entry 1 on input 17 is "LSR TOM"
        // and is stored as 5. Without a selection -1 is stored.
        case Conv::reduced: {
            v = -1;
            if (c.index >= 0 && c.index < static_cast<int>(c.items.size())) {
                const auto& full = InputFunctions();
                const auto it =
                    std::find(full.begin(), full.end(), c.items[static_cast<std::size_t>(c.index)]);
                if (it != full.end()) v = static_cast<std::int32_t>(it - full.begin());
            }
            break;
        }
        default:
            v = c.index;
            break;  // ndxpol: the whole word = index
    }
    put<std::int32_t>(p, v);
}

// Without a valid selection the code is 0, the servo's.
int SystemDataEditor::motor_type_code() const {
    const int i = control("mt").index;
    const auto& t = MotorTypes();
    return i >= 0 && i < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(i)].code : 0;
}

// The motor page of the selected motor type.
static MotorPage page_of(int mt_index) {
    // Same order as MotorTypes; the three simulated types share one page.
    static const MotorPage pages[] = {MotorPage::servo, MotorPage::stepper, MotorPage::csp,
                                      MotorPage::csv,   MotorPage::cst,     MotorPage::sim,
                                      MotorPage::sim,   MotorPage::sim};
    return mt_index >= 0 && mt_index < 8 ? pages[mt_index] : MotorPage::servo;
}

// Stores the common rows and those of the page that belongs to the selected motor type. Pages can
// have boxes for the same value, as with the index polarity, so storing the other pages too could
// overwrite the new value with an old one.
void SystemDataEditor::CommitAxisControls() {
    const MotorPage page = page_of(control("mt").index);
    for (const FieldRow& row : fields_) {
        if (row.page != MotorPage::common && row.page != page) continue;
        if (row.board()) continue;  // the board controls write their fields at once
        store_row(row);
        if (row.conv == Conv::ndxpol) {
            // The other pages' polarity boxes show the stored word.
            for (const char* n : {"ndxpolSrv", "ndxpolStp", "ndxpolECcst"})
                if (has_control(n)) control(n).index = control(row.name).index;
        }
    }
    // Brings mcpmax and mcpmin into line with the stepper page's boxes, with the same limit
    // applied as for stored values.
    if (page == MotorPage::stepper) {
        control("mcpmax").number = LimitOutput(control("mcpmaxStp").number);
        control("mcpmin").number = LimitOutput(control("mcpminStp").number);
    }
}

void SystemDataEditor::fill_axis_lists() {
    const int n = NumberOfAxes();
    auto& nr = control("AxisNrSel");
    auto& names = control("AxisNameSel");
    // Built anew on each axis change, so the lists follow the axis count and the names stored in
    // the record.
    nr.items = numbers(1, n);
    names.items.clear();
    for (int a = 0; a < n; ++a)
        names.items.emplace_back(sysdata::AxisName(working_.axis[static_cast<std::size_t>(a)]));
}

// sender is true when the user made the change. The commit must run before axis_ moves, because
// store_row writes to the axis in axis_; the other way round the old axis's values would land in
// the new one. The lists are filled after the commit, so that a committed name appears in them.
void SystemDataEditor::AxisNrSelChange(bool sender) {
    const int chosen = std::clamp(control("AxisNrSel").index, 0, 25);
    if (sender) CommitAxisControls();
    axis_ = chosen;
    fill_axis_lists();
    control("AxisNrSel").index = axis_;
    control("AxisNameSel").index = axis_;
    load_axis();
}

void SystemDataEditor::load_axis() {
    // The rows go first, because the steps below read controls and set others from them. mtChange,
    // for example, needs the motor type just loaded.
    for (const FieldRow& row : fields_) load_row(row);
    // Whether these inputs have a row depends on the field map. Those without one are cleared, as
    // load_row does not touch them.
    for (int k = 16; k < 24; ++k) {
        const std::string n = "SFI" + std::to_string(k);
        const bool bound = std::any_of(fields_.begin(), fields_.end(),
                                       [&](const FieldRow& r) { return r.name == n; });
        if (!bound) control(n).index = -1, control("INV" + std::to_string(k)).index = 0;
    }
    // Index 1 of "at" is rotatoric.
    control("cbNoRangeLimit").enabled = control("at").index == 1;
    io_labels();
    board_page();
    mtChange();
}

std::string SystemDataEditor::StatusText() const {
    char text[128];
    std::snprintf(
        text, sizeof text, "Axis specific system parameters for axis: %i - %s", axis_ + 1,
        std::string(sysdata::AxisName(working_.axis[static_cast<std::size_t>(axis_)])).c_str());
    return text;
}

std::string SystemDataEditor::FormatCaption() const {
    if (sysdata::ModelName(model_).empty()) return "[FMT: UNKNOWN] " + FileName;
    return "[FMT: " + std::string(sysdata::TextField(working_.header.identification)) + "] " +
           FileName;
}

void SystemDataEditor::AxisNameSelChange() {
    // AxisNrSelChange reads the new axis from the number box, so the choice is copied there first.
    control("AxisNrSel").index = control("AxisNameSel").index;
    AxisNrSelChange(true);
}

void SystemDataEditor::AxisNamenChange() {
    std::string& text = control("AxisNamen").text;
    // The length stays below kAxisNameSize, so one place of the field remains free.
    if (text.size() >= sysdata::kAxisNameSize) text.resize(sysdata::kAxisNameSize - 1);
    sysdata::SetAxisName(working_.axis[static_cast<std::size_t>(axis_)], text);
    auto& names = control("AxisNameSel");
    // axis_ may go up to 25 while the list has just NumberOfAxes entries, hence the check.
    if (axis_ < static_cast<int>(names.items.size()))
        names.items[static_cast<std::size_t>(axis_)] = text;
    names.index = axis_;
}

void SystemDataEditor::mtChange() {
    auto& mt = control("mt");
    // Positions from 2 on are EtherCAT types, which are kept for the ZMU-7100 alone. For other
    // models the type comes from the same axis of ide_copy_: 0 there selects servo, another value
    // stepper.
    if (model_ != kModelZmu7100 && mt.index >= 2) {
        const auto a = static_cast<std::size_t>(axis_);
        mt.index = ide_copy_.axis[a].mt != 0 ? 1 : 0;
    }
    const bool older = model_ == sysdata::kModelZmu7T || model_ == sysdata::kModelZmu9;
    control("kpStp").visible = older;
    // No selection counts as servo. Positions 5 to 7 share the simulation page, so 6 shows page 5.
    const int type = std::max(mt.index, 0);
    const int shown = type >= 5 ? 5 : type;
    std::string wanted;
    for (const auto& [page, t] : MotorPages()) {
        if (t < 0) continue;
        control(page).visible = t == shown;
        if (t == shown) wanted = page;
    }
    // Follows the motor type only while a motor page is open; a user on another page stays there.
    if (ActivePage.starts_with("MotorParameters")) ActivePage = wanted;
}

void SystemDataEditor::axis_type_from_units() {
    const int den = control("gf_uden").index;
    // Entries 3 to 5 of PositionUnits are rev, deg and rad. The axis type is derived from the
    // unit, which fits with build_controls disabling the "at" box.
    const bool rotary = den >= 3 && den <= 5;
    control("at").index = rotary ? 1 : 0;
    control("cbNoRangeLimit").enabled = rotary;
}

// Returns false for one case: a rotary axis with a length as gf_unum, such as deg (4) against mm
// (0). A linear axis with an angular jac_uden beeps but is accepted. The axis type is set anew on
// each call, even when the answer is false.
bool SystemDataEditor::check_axis_units() {
    axis_type_from_units();
    const bool rotary = control("at").index == 1;
    if (!rotary) {
        const int jac = control("jac_uden").index;
        if (jac >= 3 && jac <= 5) dialogs_.beep();
        return true;
    }
    const int num = control("gf_unum").index;
    if (num >= 0 && num <= 2) {
        dialogs_.beep();
        return false;
    }
    return true;
}

void SystemDataEditor::follow(const std::vector<std::string>& boxes, int index) {
    // Boxes that the current field map lacks are passed over.
    for (const std::string& b : boxes)
        if (has_control(b)) control(b).index = index;
}

// Must run before gf_udenChange, which falls back to this value. essp_unumEnter uses the same
// variable, so it holds the unit of the box entered last.
void SystemDataEditor::gf_udenEnter() {
    remembered_unit_ = control("gf_uden").index;
}

void SystemDataEditor::gf_udenChange() {
    // The dependent boxes are set before the check because it reads jac_uden. If the choice is
    // refused, they go back to the remembered unit together.
    follow(kDen, control("gf_uden").index);
    if (check_axis_units()) return;
    control("gf_uden").index = remembered_unit_;
    follow(kDen, remembered_unit_);
    // The refused unit has already changed the axis type, so the check runs again to derive it
    // from the restored one.
    check_axis_units();
}

void SystemDataEditor::essp_unumEnter() {
    remembered_unit_ = control("essp_unum").index;
}

void SystemDataEditor::essp_unumChange() {
    // gf_unum is a disabled box that mirrors essp_unum. It has to be set first, as the check reads
    // gf_unum.
    control("gf_unum").index = control("essp_unum").index;
    if (check_axis_units()) return;
    control("essp_unum").index = remembered_unit_;
    control("gf_unum").index = remembered_unit_;
    check_axis_units();
}

void SystemDataEditor::jac_unumChange() {
    follow(kNum, control("jac_unum").index);
    // The result is not used: a time unit cannot cause a refusal, so there is nothing to restore.
    check_axis_units();
}

// INVNDX and the polarity boxes are views of one setting, so a change in one is carried to the
// others.
void SystemDataEditor::ndxpolSrvChange() {
    control("INVNDX").index = control("ndxpolSrv").index & 1;
    control("ndxpolStp").index = control("ndxpolSrv").index;
}

void SystemDataEditor::ndxpolStpChange() {
    control("INVNDX").index = control("ndxpolStp").index & 1;
    control("ndxpolSrv").index = control("ndxpolStp").index;
}

void SystemDataEditor::INVNDXClick() {
    const int state = control("INVNDX").index > 0 ? 1 : 0;
    for (const char* n : {"ndxpolSrv", "ndxpolStp", "ndxpolECcst"}) control(n).index = state;
}

// Board values belong to no single axis and CommitAxisControls skips their rows, so they are
// stored here as soon as one changes.
void SystemDataEditor::BoardChange() {
    for (const FieldRow& row : fields_)
        if (row.board()) store_row(row);
    board_page();
}

void SystemDataEditor::board_page() {
    control("BoardParametersZMU7T").visible = model_ == sysdata::kModelZmu7T;
    control("BoardParametersZMU9").visible = model_ == sysdata::kModelZmu9;
    control("HardwareInterruptGroup").visible = model_ == sysdata::kModelZmu9;
}

void SystemDataEditor::io_labels() {
    const auto a = static_cast<std::size_t>(axis_);
    // Reads the stored motor type and not the mt box, so a new type affects the labels once it has
    // been committed and the axis loaded again.
    const int mt = working_.axis[a].mt;
    const bool ec = mt >= 100 && mt <= 112;
    const IoBase base = IoBases(model_, options_, axis_, ec);
    // Gives an empty label when there are no I/O names or the index lies outside the name table.
    auto name = [&](bool in, int index) -> std::string {
        if (!io_names_ || index < 0) return {};
        if (in)
            return index < kInputNames ? io_names_->InputNames[static_cast<std::size_t>(index)]
                                       : std::string();
        return index < kOutputNames ? io_names_->OutputNames[static_cast<std::size_t>(index)]
                                    : std::string();
    };
    char t[32];
    for (int k = 0; k < 24; ++k) {
        std::string label = name(true, base.inputs + k);
        // On EtherCAT axes the first 16 inputs get a made-up label of axis and input, both counted
        // from 1: axis_ 1 and input index 4 give "I02_05". The first 8 outputs work the same way
        // below.
        if (ec && k < 16) {
            std::snprintf(t, sizeof t, "I%02i_%02i", axis_ + 1, base.inputs + k + 1);
            label = t;
        }
        control("Input" + std::to_string(k)).text = label;
    }
    for (int k = 0; k < 12; ++k) {
        std::string label = name(false, base.outputs + k);
        if (ec && k < 8) {
            std::snprintf(t, sizeof t, "O%02i_%02i", axis_ + 1, base.outputs + k + 1);
            label = t;
        }
        control("Output" + std::to_string(k)).text = label;
    }
    control("IndexInput").text = io_names_ ? io_names_->IndexInputName : std::string();

    // Changes visibility alone; the values of hidden rows stay in their controls and are still
    // stored.
    const IoGroups g = ShowIoGroups(model_, options_);
    for (int k = 0; k < 24; ++k) {
        const bool shown = std::find(g.inputs.begin(), g.inputs.end(), k) != g.inputs.end();
        for (const char* p : {"SFI", "INV", "Input"})
            control(p + std::to_string(k)).visible = shown;
    }
    for (const char* n : {"SFNDX", "INVNDX", "cbINVHWL", "IndexInput"})
        control(n).visible = g.index_and_latch;
    for (int k = 0; k < 12; ++k) {
        const bool shown = k < g.outputs;
        control("Output" + std::to_string(k)).visible = shown;
        // Not each output has these two boxes in the field map, so they are looked up first.
        for (const char* p : {"SFO", "IS"})
            if (has_control(p + std::to_string(k))) control(p + std::to_string(k)).visible = shown;
    }
}

// This is no pure query: it selects the current axis again, which commits pending edits and
// reloads the controls. The number box is first set back to axis_, so that the call cannot switch
// axes. The two records are then compared in encoded form.
bool SystemDataEditor::Modified() {
    control("AxisNrSel").index = axis_;
    AxisNrSelChange(true);
    return sysdata::EncodeSystemData(working_) != sysdata::EncodeSystemData(reference_);
}

}  // namespace zmu::ide::sysdat
