// The system-data editor without its window: the working and reference copies of a SYSTEM.DAT,
// the controls of one axis as plain values, and the rules between them (field map, unit
// masters, motor-type acceptance, reduced input lists, index polarity, I/O labels and groups,
// board switches, the modified test).
//
// Every control of the window is a `ControlValue` under its name; the window shows the values
// and, when the user changes one, stores it and calls the matching handler. Offsets of the field
// map come from the records of zmu/sysdata/records.h, the one layout of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/sysdata/records.h"

namespace zmu::gui {
class Dialogs;
}  // namespace zmu::gui

namespace zmu::ide {

struct IoNames;

namespace sysdat {

// Axes shown for a file that is not the project's system file.
inline constexpr int kMaxAxesShown = 26;

enum class ControlKind { combo, check, number, text, label };
// The record block a field lies in.
enum class FieldBlock { axiscom, axis, diginputs, digoutputs, board };
// How a field is stored.
enum class FieldType { f64, i32, i16, u8, name };
// The motor page that owns a field; `common` fields are stored for every motor type.
enum class MotorPage { common, servo, stepper, csp, csv, cst, sim };
// Conversions between control and field.
enum class Conv {
    none,          // index, checked state, number or text as stored
    motor_type,    // `mt`: combo index <-> motor-type code
    limited,       // output limits: stored cut to -2147483647..2147483647
    ndxpol,        // index polarity word: loaded from bit 0, stored whole
    bit1,          // AXIS ndxpol bit value 1 (`INVNDX`)
    bit2,          // AXIS ndxpol bit value 2 (`cbINVHWL`)
    base_address,  // 0x200 + 32 x index
    master,        // checked = value 0
    interrupt,     // value = index + 2
    reduced,       // special function through a reduced list
};

struct FieldRow {
    std::string name;
    FieldBlock block;
    std::size_t offset;  // in the axis's record (board: in BOARD)
    FieldType type;
    ControlKind kind;
    MotorPage page = MotorPage::common;
    Conv conv = Conv::none;

    bool board() const { return block == FieldBlock::board; }
};

struct ControlValue {
    ControlKind kind = ControlKind::combo;
    int index = -1;                  // combo index, or check state 0/1
    double number = 0;               // number edits
    std::string text;                // text edits and labels
    std::vector<std::string> items;  // combo entries
    bool visible = true;
    bool enabled = true;
};

// Lists of the combo boxes.
const std::vector<std::string>& PositionUnits();    // "mm", "inch", "m", "rev ", "deg", "rad"
const std::vector<std::string>& InputFunctions();   // "NOFUNC" ... "LP" (12)
const std::vector<std::string>& OutputFunctions();  // "NOFUNC", "PAE", "IP", "MPE", "SIGN SPEC"
// The motor types of `mt` in combo order: text and stored code.
struct MotorTypeRow {
    const char* text;
    std::int32_t code;
};
const std::vector<MotorTypeRow>& MotorTypes();

// The options that change the I/O layout of a model.
struct EditorOptions {
    bool print_option = false;        // ZMU-7T
    bool kvu_option = false;          // ZMU-7000, ZMU-7100
    bool extended_io_layout = false;  // ZMU-7000, ZMU-7100
};

// The field map of a model: every control bound to a record field, in the order of storing.
std::vector<FieldRow> FieldMap(std::uint8_t model, const EditorOptions& options);

// First input and output number of an axis in the controller's I/O name lists.
struct IoBase {
    int inputs = 0;
    int outputs = 0;
};
IoBase IoBases(std::uint8_t model, const EditorOptions& options, int axis, bool ethercat_axis);

// The input, output and hardware-interrupt groups a model shows.
struct IoGroups {
    std::vector<int> inputs;  // input rows shown
    bool index_and_latch = false;
    int outputs = 0;  // outputs 0..outputs-1
    bool hardware_interrupt = false;
};
IoGroups ShowIoGroups(std::uint8_t model, const EditorOptions& options);

// The DIP switches and jumpers of the board pictures: true = ON.
struct BoardSwitches {
    std::vector<bool> s1;  // S1[1..5] (ZMU-7T) or S1[1..6] (ZMU-9)
    int jumper = 0;        // J6: jumper 1..6 red, 0 none (ZMU-9)
};
BoardSwitches BoardPicture(std::uint8_t model, const sysdata::BOARD& board);

// The burn groups of a save: the first axis of every group.
std::vector<int> BurnAxes(std::uint8_t model, int number_of_axes);

// Output limits are stored cut to the int32 range of the controller.
double LimitOutput(double value);

class SystemDataEditor {
  public:
    // `ide_copy`: the IDE's copy of the system data (motor-type fallback); `dialogs`: beeps and
    // boxes; `io_names`: the controller's I/O names (may be null: labels stay empty).
    SystemDataEditor(gui::Dialogs& dialogs, const sysdata::SystemData& ide_copy,
                     const IoNames* io_names = nullptr);

    // The system data and model to edit (the IDE's copy at creation, or a file read).
    void Load(const sysdata::SystemData& data, std::uint8_t model);
    // Reads a file; false (a beep, model 0) when it cannot be read or is no system file.
    bool LoadFile(const std::string& path);
    // A read that failed: a beep and model 0; the working blocks keep what they hold.
    void LoadFailed();

    void SetOptions(const EditorOptions& options) { options_ = options; }
    void SetAxisCount(int n) { axis_count_ = n; }

    // --- handlers of the window ---
    // Shows the axis chosen in `AxisNrSel`; `sender`: the controls of the shown axis are stored
    // first.
    void AxisNrSelChange(bool sender = true);
    void AxisNameSelChange();
    void AxisNamenChange();
    void mtChange();
    void gf_udenEnter();
    void gf_udenChange();
    void essp_unumEnter();
    void essp_unumChange();
    void jac_unumChange();
    void ndxpolSrvChange();
    void ndxpolStpChange();
    void INVNDXClick();
    void BoardChange();  // any of the board controls
    void ECSimReferenceAxisChange() { AxisNrSelChange(true); }

    // Stores the shown axis's controls into its records.
    void CommitAxisControls();
    // Commits, then compares the six working blocks with the reference copies.
    bool Modified();
    // The reference copies become equal to the working blocks.
    void MarkSaved() { reference_ = working_; }

    // "[FMT: SYSFILE ZMU-7100 V2.60] FILE" or "[FMT: UNKNOWN] FILE".
    std::string FormatCaption() const;
    // Status panel 0.
    std::string StatusText() const;

    // Controls by name (created for every control the window knows).
    ControlValue& control(std::string_view name);
    const ControlValue& control(std::string_view name) const;
    bool has_control(std::string_view name) const {
        return controls_.count(std::string(name)) != 0;
    }
    const std::map<std::string, ControlValue, std::less<>>& controls() const { return controls_; }
    // Sets a combo's index (or a check box's state).
    void set(std::string_view name, int index) { control(name).index = index; }
    void set_number(std::string_view name, double v) { control(name).number = v; }
    void set_text(std::string_view name, std::string text) { control(name).text = std::move(text); }

    sysdata::SystemData& working() { return working_; }
    const sysdata::SystemData& working() const { return working_; }
    const sysdata::SystemData& reference() const { return reference_; }
    std::uint8_t model() const { return model_; }
    int current_axis() const { return axis_; }
    const std::vector<FieldRow>& field_map() const { return fields_; }

    std::string FileName;
    std::string ActivePage = "AxisParameters";
    int NumberOfAxes() const;

    // The pages of the window with the motor type that shows them (-1: always shown).
    static const std::vector<std::pair<std::string, int>>& MotorPages();

  private:
    void build_controls();
    void load_row(const FieldRow& row);
    void store_row(const FieldRow& row);
    void load_axis();
    void fill_axis_lists();
    void io_labels();
    void board_page();
    void reduced_lists();
    bool check_axis_units();
    void axis_type_from_units();
    void follow(const std::vector<std::string>& boxes, int index);
    std::uint8_t* field(const FieldRow& row);
    int motor_type_code() const;

    gui::Dialogs& dialogs_;
    const sysdata::SystemData& ide_copy_;
    const IoNames* io_names_;
    EditorOptions options_;
    sysdata::SystemData working_{};
    sysdata::SystemData reference_{};
    std::uint8_t model_ = 0;
    int axis_ = 0;
    int axis_count_ = 26;
    int remembered_unit_ = 0;
    std::vector<FieldRow> fields_;
    std::map<std::string, ControlValue, std::less<>> controls_;
};

}  // namespace sysdat
}  // namespace zmu::ide
