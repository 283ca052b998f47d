// The system-data editor's rules, its save against the generator's files, the send sequence and
// the boot sequence against a fake host library.
#include "zmu/ide/sysdata_editor.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "zmu/gui/dialogs.h"
#include "zmu/ide/frame_rules.h"
#include "zmu/ide/ionames.h"
#include "zmu/ide/log.h"
#include "zmu/ide/project.h"
#include "zmu/ide/sysdata_transfer.h"
#include "zmu/ide/testing/fake_host.h"
#include "zmu/ide/testing/files.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide::sysdat {
namespace {

namespace fs = std::filesystem;
using sysdata::SystemData;

// A host that records the transfer and boot calls too.
class SysHost : public fakes::FakeHost {
  public:
    // A test sets these to a value other than 0 to make the send or the boot fail.
    std::int32_t txbf_result = 0;
    std::int32_t boot_result = 0;
    std::int32_t rs(void*) override {
        calls.push_back("rs");
        return 0;
    }
    std::int32_t txbf(void* h, const char* file) override {
        // Both ways to send end in this method: a call with a null handle is recorded as "txbf2",
        // one with a handle as "txbf". The transfer tests tell the direct path from the web path
        // by this word.
        calls.push_back(std::string(h ? "txbf " : "txbf2 ") + file);
        return txbf_result;
    }
    // The tests that reach this call still end in SaveResult::sent, so a result of 1 must not be
    // taken for an error, unlike a result other than 0 from txbf.
    std::int32_t burnaplpar(void*, std::int32_t axis) override {
        calls.push_back("burnaplpar " + std::to_string(axis));
        return 1;
    }
    std::int32_t BootFile(void*, const char* file) override {
        calls.push_back(std::string("BootFile ") + file);
        return boot_result;
    }
    void ReadLinkStatus(std::int32_t* number, std::int32_t* status) override {
        *number = 3;
        *status = 0x1A;
    }
};

using zmu::ide::testing::FilePermissionsObeyed;
using zmu::ide::testing::read_bytes;

// Builds the records in memory, without the generator program. The fixed date text keeps the
// result the same on every run.
SystemData generated(std::uint8_t model, int motor_set = sysdata::kMotorSetSrv) {
    sysdata::ParmakeOptions o;
    o.model = model;
    o.motorSet = motor_set;
    return sysdata::GenerateSystemData(o, "date");
}

// The editor is given references to the dialogs, the IDE's copy and the names, so they must be
// declared before it. The tests change ide_copy after loading and expect the editor to notice, so
// it has to stay the same object.
struct Fixture : ::testing::Test {
    gui::ScriptedDialogs dialogs;
    SystemData ide_copy{};
    IoNames names;
    SystemDataEditor editor{dialogs, ide_copy, &names};

    // The options are set before the data is loaded, so the controls are filled with them already
    // in force.
    void load(std::uint8_t model, EditorOptions o = {}) {
        editor.SetOptions(o);
        ide_copy = generated(model);
        editor.Load(ide_copy, model);
    }
    // Setting a control only changes its content; the handler must be called after it, as the
    // window would do on a user's choice. Axes count from 0 here but from 1 in the texts shown.
    void show_axis(int a) {
        editor.set("AxisNrSel", a);
        editor.AxisNrSelChange(true);
    }
    // Reads the editor's working records, which hold a control's value only after a commit or a
    // handler has stored it.
    const wire::AXISCOM& com(int a = 0) {
        return editor.working().axiscom[static_cast<std::size_t>(a)];
    }
    const sysdata::AXIS& axis(int a = 0) {
        return editor.working().axis[static_cast<std::size_t>(a)];
    }
};

// ---------------------------------------------------------------------------------------------
// Field map

struct OffsetRow {
    std::uint8_t model;
    const char* name;
    FieldBlock block;
    std::size_t offset;
};

// The offsets are written out as numbers, so a change in a record's layout fails here instead of
// moving with the map. The same name can lie at different places: SFNDX is at 604 for model 32 and
// at 572 for model 2. The digital blocks have four bytes per entry, and the entry is not the input
// number: INV19 of model 1 is entry 23.
TEST(SystemDataFieldMap, OffsetsAreThoseOfTheRecords) {
    const OffsetRow rows[] = {
        {32, "jvl", FieldBlock::axiscom, 120},
        {32, "jvl_uden", FieldBlock::axiscom, 136},
        {32, "jvl_unum", FieldBlock::axiscom, 140},
        {32, "gf_unum", FieldBlock::axiscom, 68},
        {32, "essp_uden", FieldBlock::axiscom, 88},
        {32, "zo3", FieldBlock::axiscom, 432},
        {32, "zo01234_uden", FieldBlock::axiscom, 376},
        {32, "sll_swt", FieldBlock::axiscom, 668},
        {32, "slr_swt", FieldBlock::axiscom, 672},
        {32, "prdu", FieldBlock::axiscom, 512},
        {32, "cbNoRangeLimit", FieldBlock::axiscom, 514},
        {32, "ECSimReferenceAxis", FieldBlock::axiscom, 352},
        {32, "mcpcn", FieldBlock::axiscom, 504},
        {32, "ssvl", FieldBlock::axiscom, 336},
        {32, "SFI8", FieldBlock::axiscom, 572},
        {32, "SFNDX", FieldBlock::axiscom, 604},
        {2, "SFNDX", FieldBlock::axiscom, 572},
        {1, "SFI16", FieldBlock::axiscom, 620},
        {1, "INV19", FieldBlock::diginputs, 4 * 23},
        {16, "SFI16", FieldBlock::axiscom, 636},
        {16, "INV23", FieldBlock::diginputs, 4 * 31},
        {32, "IS11", FieldBlock::digoutputs, 4 * 27},
        {2, "IS8", FieldBlock::digoutputs, 4 * 24},
        {32, "useenc", FieldBlock::axis, 36},
        {32, "dispprec", FieldBlock::axis, 20},
        {1, "BaseAdressZMU7T", FieldBlock::board, 16},
        {2, "HardwareInterrupt", FieldBlock::board, 20},
        {2, "MasterBoardZMU9", FieldBlock::board, 12},
    };
    for (const OffsetRow& r : rows) {
        const auto map = FieldMap(r.model, {});
        const auto it = std::find_if(map.begin(), map.end(),
                                     [&](const FieldRow& f) { return f.name == r.name; });
        // This must stop the test, since the lines below read through the iterator.
        ASSERT_NE(it, map.end()) << r.name;
        EXPECT_EQ(it->block, r.block) << r.name;
        EXPECT_EQ(it->offset, r.offset) << r.name << " model " << int(r.model);
    }
    const auto m7100 = FieldMap(32, {true, true, false});
    EXPECT_EQ(std::count_if(m7100.begin(), m7100.end(),
                            [](const FieldRow& f) { return f.name == "SFI16"; }),
              0)
        << "ZMU-7100 keeps its rows 16..23 without a record";
}

// ---------------------------------------------------------------------------------------------
// Editor rules

TEST_F(Fixture, SystemDataEtherCatTypeFallsBackOnZmu7000AndStaysOnZmu7100) {
    // This model does not take the motor types 2 and 4. The box then goes back to the type in the
    // IDE's copy and not to what it showed before: once the copy is changed from 0 to 1, the next
    // refused choice ends at 1.
    load(sysdata::kModelZmu7000);
    editor.set("mt", 2);
    editor.mtChange();
    EXPECT_EQ(editor.control("mt").index, 0);  // the IDE's copy holds Servo
    ide_copy.axis[0].mt = 1;
    editor.set("mt", 4);
    editor.mtChange();
    EXPECT_EQ(editor.control("mt").index, 1);  // ... now Stepper

    for (int k = 0; k < 16; ++k)
        names.InputNames[static_cast<std::size_t>(k)] = "I" + std::to_string(k + 1);
    load(sysdata::kModelZmu7100);
    show_axis(2);
    editor.set("mt", 2);
    editor.mtChange();
    EXPECT_EQ(editor.control("mt").index, 2);
    EXPECT_TRUE(editor.control("MotorParametersECcsp").visible);
    EXPECT_FALSE(editor.control("MotorParametersServo").visible);
    // Changing to another axis stores the controls of the one being left, and coming back fills
    // them again. This checks both directions, since the box index 2 is stored as motor type 100.
    show_axis(1);
    show_axis(2);  // stored as csp, shown again
    EXPECT_EQ(axis(2).mt, 100);
    // Axis and input both count from 1 in these names, so Input0 of axis index 2 is I03_01. The
    // names entered above for the first sixteen inputs do not show up on this axis.
    EXPECT_EQ(editor.control("Input0").text, "I03_01");
    EXPECT_EQ(editor.control("Input15").text, "I03_16");
    EXPECT_EQ(editor.control("Output7").text, "O03_08");
}

// For a stepper, kpStp goes into the common field kp, while ki and kd keep their old values
// whatever the servo page shows. The limits are cut to plus and minus 2147483647, the same size on
// both sides, and then copied to the servo page's boxes, so that both pages agree.
TEST_F(Fixture, SystemDataStepperStoresKpAndCopiesTheLimits) {
    load(sysdata::kModelZmu7T);
    const double ki = com().ki, kd = com().kd;
    EXPECT_TRUE(editor.control("kpStp").visible);
    editor.set("mt", 1);
    editor.mtChange();
    editor.set_number("kpStp", 0.25);
    editor.set_number("ki", 99);  // servo page: not stored for a stepper
    editor.set_number("mcpmaxStp", 1e12);
    editor.set_number("mcpminStp", -1e12);
    editor.CommitAxisControls();
    EXPECT_EQ(com().kp, 0.25);
    EXPECT_EQ(com().ki, ki);
    EXPECT_EQ(com().kd, kd);
    EXPECT_EQ(com().mcpmax, 2147483647.0);
    EXPECT_EQ(com().mcpmin, -2147483647.0);
    EXPECT_EQ(editor.control("mcpmax").number, 2147483647.0);
    EXPECT_EQ(editor.control("mcpmin").number, -2147483647.0);
    EXPECT_EQ(axis().mt, 1);

    // The limit is also cut on a model without the stepper box, where the value comes from the
    // servo page's own field.
    load(sysdata::kModelZmu7000);
    EXPECT_FALSE(editor.control("kpStp").visible);
    editor.set_number("mcpmax", 1e12);
    editor.CommitAxisControls();
    EXPECT_EQ(com().mcpmax, 2147483647.0);
}

// Units are linear or rotary, and a rotary denominator under a linear numerator is refused with a
// beep. The boxes depend on each other, so the test goes step by step: an accepted choice, a
// refused one, the same choice after the numerator has become rotary, and last the refusal from
// the numerator's side.
TEST_F(Fixture, SystemDataGearDenominatorRotaryWithLinearNumeratorIsRefused) {
    load(sysdata::kModelZmu7100);
    editor.set("essp_unum", 0);  // "mm" numerator
    editor.essp_unumEnter();
    editor.essp_unumChange();
    EXPECT_EQ(editor.control("gf_unum").index, 0);
    editor.set("gf_uden", 1);  // "inch" first: accepted, the den boxes follow
    editor.gf_udenEnter();
    editor.gf_udenChange();
    // An accepted gear denominator is passed on to the other denominator boxes; after the refusal
    // below they must still show this index.
    EXPECT_EQ(editor.control("jvl_uden").index, 1);
    const int beeps = dialogs.beeps;
    // The Enter handler runs before the new choice is set, because a refused choice goes back to
    // the index the box had on entry, here 1.
    editor.gf_udenEnter();
    editor.set("gf_uden", 4);  // "deg"
    editor.gf_udenChange();
    EXPECT_EQ(dialogs.beeps, beeps + 1);
    EXPECT_EQ(editor.control("gf_uden").index, 1);
    EXPECT_EQ(editor.control("sdec_uden").index, 1);
    EXPECT_EQ(editor.control("at").index, 0);

    // A rotary numerator allows it: rotatoric, range box enabled.
    editor.set("essp_unum", 3);
    editor.essp_unumEnter();
    editor.essp_unumChange();
    editor.gf_udenEnter();
    editor.set("gf_uden", 4);
    editor.gf_udenChange();
    EXPECT_EQ(editor.control("gf_uden").index, 4);
    EXPECT_EQ(editor.control("at").index, 1);
    EXPECT_TRUE(editor.control("cbNoRangeLimit").enabled);
    // Then a linear numerator is refused and both numerators go back.
    editor.essp_unumEnter();
    editor.set("essp_unum", 2);
    editor.essp_unumChange();
    // essp_unum and gf_unum move together, so a refusal has to take both back to 3; otherwise they
    // would show different units.
    EXPECT_EQ(editor.control("essp_unum").index, 3);
    EXPECT_EQ(editor.control("gf_unum").index, 3);
    // The acceleration time unit leads every numerator box.
    editor.set("jac_unum", 2);
    editor.jac_unumChange();
    for (const char* n :
         {"jvl_unum", "jtvl_unum", "hac_unum", "hvl_unum", "sdec_unum", "ssvl_unum"})
        EXPECT_EQ(editor.control(n).index, 2) << n;
}

// The check box and the two polarity boxes show one setting and must follow each other both ways:
// INVNDX sets both boxes, and a change of ndxpolStp clears INVNDX. The field ndxpol also carries
// the cbINVHWL flag, so both together give 3 and both cleared give 0.
TEST_F(Fixture, SystemDataIndexInvertSetsBothPolarityBoxesAndTheBit) {
    load(sysdata::kModelZmu7100);
    editor.set("INVNDX", 1);
    editor.INVNDXClick();
    EXPECT_EQ(editor.control("ndxpolSrv").index, 1);
    EXPECT_EQ(editor.control("ndxpolStp").index, 1);
    EXPECT_EQ(editor.control("ndxpolSrv").items[1], "-");
    editor.set("cbINVHWL", 1);
    editor.CommitAxisControls();
    EXPECT_EQ(axis().ndxpol, 3);
    editor.set("ndxpolStp", 0);
    editor.ndxpolStpChange();
    EXPECT_EQ(editor.control("INVNDX").index, 0);
    editor.set("cbINVHWL", 0);
    editor.CommitAxisControls();
    EXPECT_EQ(axis().ndxpol, 0);
}

// The number is in the control only and has not been committed, so Modified must look at the
// controls as well as at the stored records. Otherwise closing the window would lose the last
// entry without a question.
TEST_F(Fixture, SystemDataCloseDetectsAControlNotYetStored) {
    load(sysdata::kModelZmu9);
    EXPECT_FALSE(editor.Modified());
    editor.set_number("jvl", 77.5);
    EXPECT_TRUE(editor.Modified());
    editor.MarkSaved();
    EXPECT_FALSE(editor.Modified());
}

TEST_F(Fixture, SystemDataBaseAddressAndSwitchPictures) {
    load(sysdata::kModelZmu7T);
    EXPECT_TRUE(editor.control("BoardParametersZMU7T").visible);
    EXPECT_FALSE(editor.control("BoardParametersZMU9").visible);
    const auto& items = editor.control("BaseAdressZMU7T").items;
    // The index is looked up by its text, so the test does not depend on the order of the list.
    // The texts are hexadecimal: "300" is stored as 768.
    const int at = static_cast<int>(std::find(items.begin(), items.end(), "300") - items.begin());
    editor.set("BaseAdressZMU7T", at);
    editor.set("MasterBoardZMU7T", 0);
    editor.BoardChange();
    EXPECT_EQ(editor.working().board.ioBase, 768);
    // The record holds the opposite of the box: a master box set to 0 gives notMaster 1.
    EXPECT_EQ(editor.working().board.notMaster, 1);
    const BoardSwitches s = BoardPicture(sysdata::kModelZmu7T, editor.working().board);
    EXPECT_EQ(s.s1, (std::vector<bool>{false, true, true, true, false}));

    load(sysdata::kModelZmu9);
    // Three different numbers belong to one choice: list index 3 stands for interrupt 5, and the
    // picture shows jumper 4.
    editor.set("HardwareInterrupt", 3);  // interrupt 5
    editor.BoardChange();
    EXPECT_EQ(editor.working().board.interrupt, 5);
    EXPECT_EQ(BoardPicture(sysdata::kModelZmu9, editor.working().board).jumper, 4);
    EXPECT_TRUE(editor.control("HardwareInterruptGroup").visible);
}

// The general inputs start at entry 4 of sfi, so input 16 is entry 20 and input 18 is entry 22.
// With the second option each of these inputs offers only a short list of functions, and the same
// index can mean different functions: 2 is kSfiLslSma for input 16 and kSfiUi for input 18.
TEST_F(Fixture, SystemDataReducedListsOfTheKvuInputs) {
    ide_copy = generated(sysdata::kModelZmu7000);
    ide_copy.axiscom[0].sfi[20] = wire::kSfiLslSma;  // input 16
    ide_copy.axiscom[0].sfi[24] = wire::kSfiRef;     // input 20: not in its reduced list
    editor.SetOptions({false, true, false});
    editor.Load(ide_copy, sysdata::kModelZmu7000);
    EXPECT_EQ(editor.control("SFI16").items.size(), 4u);
    EXPECT_EQ(editor.control("SFI16").index, 2);
    // A stored function that the short list does not offer leaves the box without a choice. The
    // commit below then writes -1 in its place, so the loaded value is not kept.
    EXPECT_EQ(editor.control("SFI20").index, -1);
    // With this option the model shows 23 inputs, numbers 0 to 22, so 22 is the last visible box.
    EXPECT_TRUE(editor.control("SFI22").visible);
    EXPECT_FALSE(editor.control("SFI23").visible);
    editor.set("SFI18", 2);  // "UI"
    editor.CommitAxisControls();
    EXPECT_EQ(com().sfi[20], wire::kSfiLslSma);
    EXPECT_EQ(com().sfi[24], -1);
    EXPECT_EQ(com().sfi[22], wire::kSfiUi);
}

// The name is cut after eleven characters, and the cut form must appear in the record, the axis
// list and the status line alike. The status line counts axes from 1.
TEST_F(Fixture, SystemDataAxisNameTakesElevenCharacters) {
    load(sysdata::kModelZmu7400);
    editor.set_text("AxisNamen", "ABCDEFGHIJKLMNOP");
    editor.AxisNamenChange();
    EXPECT_EQ(sysdata::AxisName(axis()), "ABCDEFGHIJK");
    EXPECT_EQ(editor.control("AxisNameSel").items[0], "ABCDEFGHIJK");
    EXPECT_EQ(editor.StatusText(), "Axis specific system parameters for axis: 1 - ABCDEFGHIJK");
}

// A base is the number of inputs or outputs that belong to the groups before this axis. Model 2
// has 8 inputs and 9 outputs per axis, so axis 3 starts at 3 * 8 = 24 and 3 * 9 = 27. Model 4
// without options starts axis 6 at 2 * 16 = 32 and 2 * 8 = 16, as the third group. The options
// change the group's size: model 1 goes from 16 and 8 to 20 and 12.
TEST_F(Fixture, SystemDataIoGroupsAndBasesPerModel) {
    struct Row {
        std::uint8_t model;
        EditorOptions options;
        int axis;
        int in_base, out_base;
        std::size_t inputs_shown;
        int outputs;
    };
    const Row rows[] = {
        {1, {}, 4, 16, 8, 16, 8},
        {1, {true, false, false}, 4, 20, 12, 20, 12},
        {4, {false, true, false}, 5, 23, 12, 23, 12},
        {4, {false, false, true}, 3, 16, 8, 16, 8},
        {4, {}, 6, 32, 16, 16, 8},
        {16, {}, 5, 24, 12, 24, 12},
        {2, {}, 3, 24, 27, 8, 9},
        {8, {}, 1, 8, 9, 8, 9},
    };
    for (const Row& r : rows) {
        const IoBase b = IoBases(r.model, r.options, r.axis, false);
        EXPECT_EQ(b.inputs, r.in_base) << int(r.model);
        EXPECT_EQ(b.outputs, r.out_base) << int(r.model);
        const IoGroups g = ShowIoGroups(r.model, r.options);
        EXPECT_EQ(g.inputs.size(), r.inputs_shown) << int(r.model);
        EXPECT_EQ(g.outputs, r.outputs) << int(r.model);
    }
}

// One burn call serves a whole group, so the list holds the first axis of each group. Model 2 goes
// in pairs, and model 16 in threes. Model 32 depends on the count: 6 axes give 0 and 3, while 5 or
// 8 axes give 0 and 4.
TEST(SystemDataBurn, GroupsByModelAndAxisCount) {
    struct Row {
        std::uint8_t model;
        int axes;
        std::vector<int> burn;
    };
    const Row rows[] = {{32, 4, {0}},       {32, 3, {0}},      {32, 6, {0, 3}},
                        {32, 5, {0, 4}},    {32, 8, {0, 4}},   {1, 7, {0, 4}},
                        {16, 9, {0, 3, 6}}, {2, 5, {0, 2, 4}}, {8, 2, {0}}};
    for (const Row& r : rows)
        EXPECT_EQ(BurnAxes(r.model, r.axes), r.burn) << int(r.model) << " " << r.axes;
}

// ---------------------------------------------------------------------------------------------
// Save and transfer

struct TransferFixture : ::testing::Test {
    // The members refer to each other in this order: the connection uses the host, the log and the
    // project, and the editor uses the connection's SystemData as the IDE's copy. Moving one above
    // what it uses would hand out a reference to an object not yet built.
    fs::path dir = fs::temp_directory_path() / ("ide-sysdata-" + std::to_string(getpid()));
    gui::ScriptedDialogs dialogs;
    SysHost host;
    ProjectData project;
    ProjectExtras extras;
    // At log level 0 the log opens no box, so the boxes counted in the tests come from the save or
    // the boot itself.
    IdeLog log{dialogs, [] { return 0; }};
    ControllerConnection connection{host, log, project, extras, [](int) {}};
    SystemDataEditor editor{dialogs, connection.SystemData, nullptr};
    int connects = 0;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The saved header holds the date, and the test builds the expected header with a second
        // call of GetDateText. With a running clock the two could differ. The clock is shared by
        // the whole program, so TearDown sets it back for the tests that follow.
        sysdata::SetDateClock([] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 15, t.tm_wday = 1;
            return t;
        });
    }
    void TearDown() override {
        // One test takes the write permission from this directory; without it the files in it
        // could not be deleted.
        chmod(dir.c_str(), 0755);
        fs::remove_all(dir);
        sysdata::SetDateClock({});
    }
    // Runs the real generator program in the test directory and returns the path of the file it
    // leaves there. The name is the same for every model, so a second call replaces the first
    // file.
    std::string parmake(const char* model) {
        const std::string cmd =
            "cd '" + dir.string() + "' && '" PARMAKE_EXE "' " + model + " SRV OVW > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return (dir / "system.dat").string();
    }
    // Runs the save with the given project system file. Whether the controller is involved depends
    // on that name: if it is the file being edited, the save also sends it, otherwise it only
    // writes.
    SaveResult save(const std::string& project_file) {
        SaveContext s{editor,
                      connection,
                      project,
                      dialogs,
                      log,
                      project_file,
                      [this] {
                          ++connects;
                          // The reconnect is recorded in the host's own list, so one comparison
                          // checks its place among the host calls too.
                          host.calls.push_back("connect");
                      },
                      {}};
        return SaveSystemData(s);
    }
    // Returns what the summary program prints. If it cannot be started the text stays empty, and
    // the caller's search for the axis row fails.
    std::string sysdatinfo(const std::string& file) {
        FILE* p = popen(("'" SYSDATINFO_EXE "' '" + file + "'").c_str(), "r");
        std::string out;
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) out += line;
        if (p) pclose(p);
        return out;
    }
};

// For every model: the file saved by the editor is the generator's file with the edited value,
// the emptied names and the save's own identification and date; the summary tool reads it back.
TEST_F(TransferFixture, SystemDataSavedFileIsTheGeneratorsFileWithTheEditedValue) {
    for (const char* word : {"ZMU7T", "ZMU9", "ZMU7000", "ZMU9000", "ZMU7400", "ZMU7100"}) {
        SCOPED_TRACE(word);
        const std::string file = parmake(word);
        // Read before the save, which replaces the file; the backup must later hold exactly these
        // bytes.
        const auto generated_bytes = read_bytes(file);
        editor.FileName = file;
        ASSERT_TRUE(editor.LoadFile(file));
        editor.set_number("jvl", 123.5);
        // The project names another file, so the save writes without a question and without the
        // controller.
        ASSERT_EQ(save("other.dat"), SaveResult::saved);
        const auto saved = read_bytes(file);
        ASSERT_EQ(saved.size(), 26428u);
        EXPECT_EQ(read_bytes(BackupName(file)), generated_bytes);

        // Expected: the generator's records with the value, through the records' own layout.
        SystemData expected{};
        ASSERT_EQ(sysdata::DecodeSystemData(generated_bytes, expected), sysdata::LoadStatus::Ok);
        expected.axiscom[0].jvl.val = 123.5;
        // The header is built anew: only the identification is taken over from the generated file,
        // the name texts are empty, and the date comes from the fixed clock.
        expected.header = sysdata::MakeFileHeader(
            0, "", "", std::string(sysdata::TextField(expected.header.identification)),
            sysdata::GetDateText());
        EXPECT_EQ(saved, sysdata::EncodeSystemData(expected));
        // Nothing else moved: the blocks differ from the generator's only in the eight bytes.
        std::size_t differing = 0;
        // The blocks start after the 1024 bytes of the header. The changed value is a double of
        // eight bytes, and some of them may happen to be equal before and after, so between 1 and
        // 8 bytes differ.
        for (std::size_t i = 1024; i < saved.size(); ++i)
            differing += saved[i] != generated_bytes[i];
        EXPECT_LE(differing, 8u);
        EXPECT_GE(differing, 1u);
        for (std::size_t i = 588; i < 1024; ++i) ASSERT_EQ(saved[i], 0) << i;
        EXPECT_EQ(saved[4], 0);
        EXPECT_EQ(saved[260], 0);

        const std::string info = sysdatinfo(file);
        // The line break in the search text ties the match to the start of a row, so the same
        // characters inside another row are not found. The cut below starts one further on, to
        // leave that break out.
        const std::size_t row = info.find("\n1   A1 ");
        ASSERT_NE(row, std::string::npos) << info;
        const std::string line = info.substr(row + 1, info.find('\n', row + 1) - row - 1);
        EXPECT_NE(line.find(" 123.5 "), std::string::npos) << line;
        // The empty case is tested first because back() must not be called on an empty list.
        EXPECT_TRUE(host.calls.empty() || host.calls.back() != "rs");
    }
}

TEST_F(TransferFixture, TransferOfTheProjectFileResetsSendsBurnsResetsAndReconnects) {
    const std::string file = parmake("ZMU7100");
    project.SystemFileName = file;
    // The connect comes first, since it fills the SystemData and the ModelCode that the editor
    // loads below. It also gives the 4 axes for which one burn call, for axis 0, is expected.
    connection.ConnectController(false);
    ASSERT_EQ(connection.ConnectionStatus, kOnline) << log.Text();
    ASSERT_EQ(connection.NumberOfAxes, 4);
    editor.FileName = file;
    editor.Load(connection.SystemData, connection.ModelCode);
    editor.set_number("jvl", 42);
    // The connect above made host calls of its own; from here on only those of the save are in the
    // list.
    host.calls.clear();
    dialogs.answers = {gui::Answer::ok};
    ASSERT_EQ(save(file), SaveResult::sent);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "System will be reset!");
    EXPECT_EQ(dialogs.boxes[0].caption, "!!! Warning !!!");
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"rs", "txbf2 " + file, "burnaplpar 0", "rs", "connect"}));
    // After a successful save the IDE's copy holds the new value too, so the editor and the rest
    // of the IDE agree without reading the file again.
    EXPECT_EQ(connection.SystemData.axiscom[0].jvl.val, 42);
    EXPECT_EQ(connection.ConnectDone, 0);  // the frame's connect runs fresh
    EXPECT_FALSE(editor.Modified());

    // Cancel: nothing written, nothing sent.
    fs::remove(BackupName(file));
    const auto before = read_bytes(file);
    editor.set_number("jvl", 43);
    host.calls.clear();
    dialogs.answers = {gui::Answer::cancel};
    EXPECT_EQ(save(file), SaveResult::cancelled);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_FALSE(fs::exists(BackupName(file)));

    // A failed send is logged; the controller is reset and reconnected without a burn.
    host.txbf_result = 7;
    dialogs.answers = {gui::Answer::ok};
    EXPECT_EQ(save(file), SaveResult::send_failed);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"rs", "txbf2 " + file, "rs", "connect"}));
    const auto& lines = log.LogLines();
    // Must hold before the lines are counted from the end: with fewer than four, size() - 4 would
    // wrap round to a huge index.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "Error: txbf2() in module sysdat");
    EXPECT_EQ(lines[lines.size() - 2], "  Error: 7");
}

TEST_F(TransferFixture, TransferOfAnotherFileNeverAsksAndNeverSends) {
    const std::string file = parmake("ZMU7100");
    project.SystemFileName = file;
    connection.ConnectController(false);
    ASSERT_EQ(connection.ConnectionStatus, kOnline);
    const std::string other = (dir / "other.dat").string();
    fs::copy_file(file, other);
    // The editor holds a different file from the one the project names, so the save asks nothing
    // and makes no host call, although the controller is online.
    editor.FileName = other;
    ASSERT_TRUE(editor.LoadFile(other));
    editor.set_number("jvl", 9);
    host.calls.clear();
    EXPECT_EQ(save(file), SaveResult::saved);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(connection.ConnectDone, 0);
    EXPECT_TRUE(fs::exists(dir / "other.BAK"));
    // Read back from the disk into new records, so the check does not rest on what the editor
    // still holds.
    SystemData back{};
    ASSERT_EQ(sysdata::LoadSystemData(other, back), sysdata::LoadStatus::Ok);
    EXPECT_EQ(back.axiscom[0].jvl.val, 9);
    // A model without an identification text is not written.
    editor.Load(back, 0);
    EXPECT_EQ(save(file), SaveResult::write_failed);
    EXPECT_EQ(dialogs.boxes.back().text, "File " + other + ": Permission denied!");
    EXPECT_EQ(editor.FormatCaption(), "[FMT: UNKNOWN] " + other);
}

TEST_F(TransferFixture, TransferWriteFailureInAReadOnlyDirectorySendsNothing) {
    const std::string file = parmake("ZMU7100");
    project.SystemFileName = file;
    connection.ConnectController(false);
    ASSERT_EQ(connection.ConnectionStatus, kOnline);
    editor.FileName = file;
    editor.Load(connection.SystemData, connection.ModelCode);
    editor.set_number("jvl", 42);
    const auto before = read_bytes(file);
    const double ide_jvl = connection.SystemData.axiscom[0].jvl.val;
    // Done only now, since the generator had to write its file into this directory first.
    chmod(dir.c_str(), 0555);
    host.calls.clear();
    dialogs.answers = {gui::Answer::ok};
    {
        // A process running as root is not held back by file modes, and the save would then
        // succeed in the 0555 directory.
        FilePermissionsObeyed obeyed;
        EXPECT_EQ(save(file), SaveResult::write_failed);
    }
    // The file is written before the controller is reset, so a failed write leaves the controller
    // running with no call made to it.
    EXPECT_TRUE(host.calls.empty());
    // The first box is the question about the reset, then come one for the backup and one for the
    // file. The failed backup does not end the save: the file is still tried and reported
    // separately.
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(dialogs.boxes[1].text,
              "Backupfile " + (dir / "system.BAK").string() + ": Permission denied!");
    EXPECT_EQ(dialogs.boxes[2].text, "File " + file + ": Permission denied!");
    EXPECT_EQ(read_bytes(file), before);
    // The change stays marked as unsaved and the IDE's copy keeps the old value, so the user's
    // entry is not lost and the save can be tried again.
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(connection.SystemData.axiscom[0].jvl.val, ide_jvl);
}

TEST_F(TransferFixture, TransferNarrowOutputSixWithIpSetsBit256) {
    const std::string file = parmake("ZMU9");
    editor.FileName = file;
    ASSERT_TRUE(editor.LoadFile(file));
    EXPECT_EQ(editor.working().axiscom[0].dinvbits, 0xFFu);  // the generator inverts inputs 0..7
    // The bit does not follow the output's number: choice 2 on output 6 sets 256, which is bit 8
    // and not bit 6.
    editor.set("SFO6", 2);
    // Clearing input 0 takes bit 0 out of the mask 0xFF, which leaves 0xFE.
    editor.set("INV0", 0);  // an inversion taken back leaves the mask too
    ASSERT_EQ(save("x"), SaveResult::saved);
    SystemData back{};
    ASSERT_EQ(sysdata::LoadSystemData(file, back), sysdata::LoadStatus::Ok);
    EXPECT_EQ(back.axiscom[0].doipbits, 256u);
    EXPECT_EQ(back.axiscom[0].dinvbits, 0xFEu);
}

// Here the controller cannot read the local file directly. It is first copied under CncPathX with
// ".x" added to its name, then sent from there through the handle, and the copy is removed before
// the burn. The path "/work" has no slash at its end, so one is put in when the name is joined.
TEST_F(TransferFixture, TransferOverWebServicesCopiesTheLocalFile) {
    const std::string file = parmake("ZMU7100");
    project.UseWebServices = true;
    project.LocalFileSystem = true;
    project.SystemFileName = file;
    project.CncPathX = "/work";
    connection.ConnectController(false);
    ASSERT_EQ(connection.ConnectionStatus, kOnline) << log.Text();
    editor.FileName = file;
    editor.Load(connection.SystemData, connection.ModelCode);
    host.calls.clear();
    ASSERT_EQ(save(file), SaveResult::sent);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"rs", "Transfer " + file + " /work/system.dat.x",
                                        "txbf /work/system.dat.x", "fremoveX /work/system.dat.x",
                                        "burnaplpar 0", "rs", "connect"}));
    // The copy itself fails, so nothing is sent, burned or removed, but the reset and the
    // reconnect still follow. The log shows 25, the code for a failed copy, and not the host's own
    // 3.
    host.transfer_result = 3;
    host.calls.clear();
    ASSERT_EQ(save(file), SaveResult::send_failed);
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "rs", "Transfer " + file + " /work/system.dat.x", "rs", "connect"}));
    EXPECT_EQ(log.LogLines()[log.LogLines().size() - 2], "  Error: 25");
}

// ---------------------------------------------------------------------------------------------
// Boot

TEST_F(TransferFixture, BootDialogBootsLocallyAndShowsTheLinkStatus) {
    project.SystemFileName = parmake("ZMU7100");
    project.OsFileName = "/images/zrmos.elf";
    connection.ConnectController(false);
    int connected = 0, traces = 0;
    // The two counting callbacks take the place of the frame's connect and of its trace, so the
    // test can see that a successful boot calls each of them once.
    BootDialogModel boot({connection,
                          project,
                          log,
                          dialogs,
                          [](int) {},
                          [&] { ++connected; },
                          [&] { ++traces; },
                          {},
                          {}});
    boot.FormActivate();
    EXPECT_TRUE(boot.BootStatus);
    // The same host values 3 and 0x1A are shown in two forms: with "#" when the dialog opens and
    // without it after a boot. The status is padded to four hexadecimal digits.
    EXPECT_EQ(boot.LinkStatus, "3 #001A");
    EXPECT_EQ(boot.ZrtosFileName, "/images/zrmos.elf");
    EXPECT_EQ(boot.SystemFileName, project.SystemFileName);
    host.calls.clear();
    EXPECT_EQ(boot.BootButtonClick(), 0);
    // Without web services the image is booted from its local path, with no copy made before it
    // and nothing to remove after it.
    EXPECT_EQ(host.calls, std::vector<std::string>{"BootFile /images/zrmos.elf"});
    EXPECT_TRUE(boot.BootStatus);
    EXPECT_EQ(boot.BootMessage, "");
    EXPECT_EQ(boot.LinkStatus, "3 001A");
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(traces, 1);
    // Set back to 0 so that the next connect starts from the beginning with the freshly booted
    // controller.
    EXPECT_EQ(connection.ConnectDone, 0);

    // The host's code comes back unchanged as the result and appears in the message and the log.
    // The status from the successful boot before must not stay on.
    host.boot_result = 12;
    EXPECT_EQ(boot.BootButtonClick(), 12);
    EXPECT_FALSE(boot.BootStatus);
    EXPECT_EQ(boot.BootMessage, "Boot-Error: 12");
    const auto& lines = log.LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "Error: BootFile()");
    EXPECT_EQ(lines[lines.size() - 1], "  File : /images/zrmos.elf");

    // Without the library there is nothing to call: the button beeps and returns -1 before any
    // host call is made.
    connection.ConnectionStatus = kNoLibrary;
    host.calls.clear();
    const int beeps = dialogs.beeps;
    EXPECT_EQ(boot.BootButtonClick(), -1);
    EXPECT_EQ(dialogs.beeps, beeps + 1);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TransferFixture, BootOverWebServicesCopiesTheImageToTheRootAndRemovesIt) {
    project.SystemFileName = parmake("ZMU7100");
    project.UseWebServices = true;
    project.LocalFileSystem = true;
    project.LocalFileBoot = true;
    project.OsFileName = "/images/zrmos.elf";
    connection.ConnectController(false);
    // Emptied only after the connect. With no path the image goes to the root, so the copy is
    // named "/" plus the file name plus ".x".
    project.CncPathX = "";
    ASSERT_EQ(connection.ConnectionStatus, kOnline) << log.Text();
    // The connect and trace callbacks are empty here, so the boot has to test them before calling;
    // an empty std::function throws when it is called.
    BootDialogModel boot({connection, project, log, dialogs, [](int) {}, {}, {}, {}, {}});
    host.calls.clear();
    EXPECT_EQ(boot.BootButtonClick(), 0);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"Transfer /images/zrmos.elf /zrmos.elf.x",
                                        "BootFile /zrmos.elf.x", "fremoveX /zrmos.elf.x"}));
    // The fake host would report 3 and 0x1A, so the zeros show that the link status is not asked
    // for over web services.
    EXPECT_EQ(boot.LinkStatus, "0 0000");
    // If the copy fails, the boot returns 25, the same code the save logs, and tries neither to
    // boot nor to remove a file.
    host.transfer_result = 1;
    host.calls.clear();
    EXPECT_EQ(boot.BootButtonClick(), 25);
    EXPECT_EQ(host.calls, std::vector<std::string>{"Transfer /images/zrmos.elf /zrmos.elf.x"});
}

}  // namespace
}  // namespace zmu::ide::sysdat
