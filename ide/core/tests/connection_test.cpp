// The connection state machine against a fake host library: every status code with its log
// lines, the card probe, the web open paths and the error check after a connect.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "zmu/ide/connection.h"
#include "zmu/ide/log.h"
#include "zmu/ide/project.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/ide/testing/fake_host.h"

namespace zmu::ide {
namespace {

using fakes::FakeHost;

// The members above conn are passed to its constructor, and members are initialised in declaration
// order, so conn has to stay last. It works on these same objects: tests change host, project and
// extras after construction and conn sees the change, and it writes back into project and extras.
struct Fixture : ::testing::Test {
    // This body runs after conn has been built, so the settings take effect because conn reads
    // project when it connects.
    Fixture() {
        project.SystemFileName = "/p/system.dat";
        project.Url = "http://h:10001";
        project.DevFileNameX = "/dev/zmut5/c/0";
        project.SysFileNameX = "/usr/local/zmu/system.dat";
        project.CncPathX = "/tmp";
        project.ConnectTimeout = 5;
    }
    std::vector<std::string> connect() {
        conn.ConnectController(true);
        return log.LogLines();
    }
    FakeHost host;
    gui::ScriptedDialogs dialogs;
    // The fixed "T" stands in for the time text, which gives the second line of a report as "  T"
    // and lets whole reports be compared.
    IdeLog log{dialogs, [] { return 0; }, [] { return std::string("T"); }};
    ProjectData project;
    ProjectExtras extras;
    ControllerConnection conn{host, log, project, extras, [](int) {}};
};

using Connection = Fixture;

TEST_F(Connection, LocalOnline) {
    EXPECT_TRUE(connect().empty());
    EXPECT_EQ(conn.ConnectionStatus, kOnline);
    EXPECT_EQ(conn.NumberOfAxes, 4);
    EXPECT_EQ(conn.ModelCode, 32);
    EXPECT_EQ(conn.CardCount, 1);
    EXPECT_EQ(conn.ConnectDone, 1);
    // The list is compared whole, so an added, missing or swapped call fails. The order matters:
    // the system file yields model 32, the model chooses the library, and the start follows the
    // version check.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"LoadSystemData /p/system.dat", "LoadZmuLibrary 32",
                                        "CheckDllVersion", "InitZmuSystem3 card 0"}));
}

// Rows fail at successive steps of the connect. "no library" expects no lines because that report
// is left to the host's ReportLibraryLoadError, which the fake merely records. In "other OS" the
// start itself succeeds, but V2.53 against the expected V2.60 still ends in kStartFailed.
TEST_F(Connection, StatusCodesWithTheirLogLines) {
    struct Row {
        const char* name;
        std::function<void(FakeHost&)> setup;
        int status;
        std::vector<std::string> lines;
    } rows[] = {
        {"missing system file",
         [](FakeHost& h) { h.system_file_exists = false; },
         kNoSystemFile,
         {"Error: load_system_data()", "  T", "  File not found or not a system file!",
          "  File: /p/system.dat"}},
        {"unknown model",
         [](FakeHost& h) { h.identification = "SYSFILE ZMU-8"; },
         kUnknownModel,
         {"Error: GetBoardType()", "  T", "  No valid Board Type found in system file!",
          "  File: /p/system.dat"}},
        {"no library", [](FakeHost& h) { h.load_result = 9; }, kNoLibrary, {}},
        {"start failed",
         [](FakeHost& h) { h.init_result = 13; },
         kStartFailed,
         {"Error: InitZmuSystem3()", "  T", "  Error: 13", "  File : /p/system.dat"}},
        {"other OS",
         [](FakeHost& h) { h.os_text = "OS ZMU-7100 V2.53"; },
         kStartFailed,
         {"Error: InitZmuSystem3()", "  T",
          "  Error Incompatible Versions! ZRMOS = OS ZMU-7100 V2.53, AXDE = OS ZMU-7100 V2.60",
          "  File : /p/system.dat"}},
    };
    for (auto& r : rows) {
        // A new host, log and connection per row keep calls, lines and the done state of one row
        // out of the next.
        FakeHost h;
        r.setup(h);
        gui::ScriptedDialogs d;
        IdeLog l(
            d, [] { return 0; }, [] { return std::string("T"); });
        ControllerConnection c(h, l, project, extras, [](int) {});
        c.ConnectController(true);
        EXPECT_EQ(c.ConnectionStatus, r.status) << r.name;
        EXPECT_EQ(l.LogLines(), r.lines) << r.name;
        // After a failed connect the axis count is the full kMaxAxes, not a number read from the
        // host.
        EXPECT_EQ(c.NumberOfAxes, kMaxAxes) << r.name;
        const bool reported =
            std::find(h.calls.begin(), h.calls.end(), "ReportLibraryLoadError") != h.calls.end();
        EXPECT_EQ(reported, r.status == kNoLibrary) << r.name;
    }
}

// GetBoardType is called directly on a header placed in SystemData, without a connect. "ZMU-9" is
// also the beginning of "ZMU-9000", so a search that tried the short name first would give model 2
// instead of 8. The expected OS text follows the model: V2.53 for ZMU-9000, V2.60 for the others
// here.
TEST_F(Connection, ModelFromTheIdentification) {
    struct Row {
        const char* id;
        int model;
        const char* expected;
    } rows[] = {{"SYSFILE ZMU-9000 V2.60", 8, "OS ZMU-9000 V2.53"},
                {"SYSFILE ZMU-9 V2.60", 2, "OS ZMU-9 V2.60"},
                {"SYSFILE ZMU-7T V2.60", 1, "OS ZMU-7T V2.60"},
                {"SYSFILE ZMU-7400 V2.60", 16, "OS ZMU-7400 V2.60"},
                {"SYSFILE ZMU-7000 V2.60", 4, "OS ZMU-7000 V2.60"}};
    for (const auto& r : rows) {
        conn.SystemData.header = sysdata::MakeFileHeader(0, "s", "", r.id, "");
        std::string expected;
        EXPECT_EQ(conn.GetBoardType("f", expected), kOnline);
        EXPECT_EQ(conn.ModelCode, r.model) << r.id;
        EXPECT_EQ(expected, r.expected);
    }
}

// Two cards have the numbers 0 and 1, so a selection of 3 does not exist. The connect falls back
// to card 0 and writes that into extras, where the caller finds it. Card 0 is started twice on
// this path, against once with a valid selection.
TEST_F(Connection, SelectedCardMissingFallsBackToCardZero) {
    host.cards = 2;
    extras.SelectedCard = 3;
    connect();
    EXPECT_EQ(conn.CardCount, 2);
    EXPECT_EQ(extras.SelectedCard, 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "InitZmuSystem3 card 0"), 2);
}

// The host's 1000 axes are cut to kMaxAxes, so loops up to NumberOfAxes stay within the axis
// records. The cut is no error: the state is still online.
TEST_F(Connection, AxisCountBeyondTheRecordsIsCut) {
    host.axes = 1000;
    connect();
    EXPECT_EQ(conn.ConnectionStatus, kOnline);
    EXPECT_EQ(conn.NumberOfAxes, kMaxAxes);
}

TEST_F(Connection, TheProbeLeavesTheSessionsCardSelected) {
    host.cards = 3;
    connect();
    EXPECT_EQ(conn.CardCount, 3);
    // Counting the cards must not leave the last one probed selected, or later calls would go to
    // the wrong card. Card 0 is selected again without a second start.
    EXPECT_EQ(host.selected, 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "InitZmuSystem3 card 0"), 1);
}

TEST_F(Connection, ConnectDoneSkipsTheLibrary) {
    connect();
    // Dropping the first connect's calls lets the empty list below prove that the second one does
    // not touch the host. The refresh callback still runs once.
    host.calls.clear();
    int refreshed = 0;
    conn.ConnectController(true, [&] { ++refreshed; });
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(conn.ConnectionStatus, kOnline);
}

TEST_F(Connection, ControllerErrorsAfterAFreshConnect) {
    host.axis_status = {{1, 0x200}, {3, 0x201}};
    host.interface_status = 0x10000;
    connect();
    // Axes 1 and 3 plus the interface status make 3. The value 0x201 has two bits set but its axis
    // counts once; both axes carry 0x200 and both count as configuration errors.
    EXPECT_EQ(conn.PendingErrors, 3);
    EXPECT_EQ(conn.CountConfigErrorAxes(), 2);
    // Without a sender the check does not run.
    ControllerConnection quiet(host, log, project, extras, [](int) {});
    quiet.ConnectController(false);
    EXPECT_EQ(quiet.PendingErrors, 0);
}

TEST_F(Connection, WebOpenResults) {
    struct Row {
        std::int32_t open;
        int status;
        std::vector<std::string> lines;
    } rows[] = {
        {504,
         kServiceNotAnswering,
         {"Error: ZmuOpenX(), error = 504", "  T", "  Webservice URL correct? (http://h:10001)",
          "  Webservice Running?"}},
        {500,
         kDeviceNotOpened,
         {"Error: ZmuOpenX(), error = 500", "  T", "  Device could not be opened: /dev/zmut5/c/0",
          "  Invalid Device Filename?", "  Kernel module (zmut5, zrmoslkm) loaded?"}},
        {7,
         kNotConnected,
         {"Error: ZmuOpenX(), error = 7", "  T", "  Device could not be opened: /dev/zmut5/c/0"}},
        {0, kOnline, {}},
    };
    for (const auto& r : rows) {
        FakeHost h;
        h.open_result = r.open;
        // The fake hands back a handle even when the open fails, which is what obliges the
        // connection to close it.
        h.open_hands_back_handle = true;
        gui::ScriptedDialogs d;
        IdeLog l(
            d, [] { return 0; }, [] { return std::string("T"); });
        project.UseWebServices = true;
        ControllerConnection c(h, l, project, extras, [](int) {});
        c.ConnectController(true);
        EXPECT_EQ(c.ConnectionStatus, r.status) << r.open;
        EXPECT_EQ(l.LogLines(), r.lines) << r.open;
        // A failed open's record is closed: no handle stays open but the one of a good connect.
        EXPECT_EQ(h.handles_open, r.open == 0 ? 1 : 0) << r.open;
        EXPECT_EQ(c.handle != nullptr, r.open == 0);
        if (r.open == 0) {
            // A good open also registers the error routine, and the start then uses SysFileNameX,
            // the file's path on the controller, not SystemFileName.
            EXPECT_NE(h.error_routine, nullptr);
            EXPECT_NE(std::find(h.calls.begin(), h.calls.end(),
                                "InitZmuSystem /usr/local/zmu/system.dat"),
                      h.calls.end());
        }
    }
}

TEST_F(Connection, WebWithLocalSystemFile) {
    project.UseWebServices = true;
    project.LocalFileSystem = true;
    host.transfer_result = 2;
    connect();
    EXPECT_EQ(conn.ConnectionStatus, kTransferFailed);
    // The missing slash is added to CncPathX in project itself, and the target is that folder, the
    // file's own name and ".x".
    EXPECT_EQ(project.CncPathX, "/tmp/");
    EXPECT_NE(
        std::find(host.calls.begin(), host.calls.end(), "Transfer /p/system.dat /tmp/system.dat.x"),
        host.calls.end());
    // Sent: the copy on the controller is removed after the connect.
    FakeHost h;
    // The same project is used again, now with "/tmp/"; the path below shows that the slash is not
    // doubled.
    ControllerConnection c(h, log, project, extras, [](int) {});
    c.ConnectController(true);
    EXPECT_EQ(c.ConnectionStatus, kOnline);
    // Removal has to be the last call, since the start still needs the copy.
    EXPECT_EQ(h.calls.back(), "fremoveX /tmp/system.dat.x");
    EXPECT_EQ(h.handles_open, 1);  // the probe on "/" was closed again
}

TEST_F(Connection, ErrorRoutineDropsToDemoMode) {
    project.UseWebServices = true;
    int changes = 0;
    conn.on_status_change = [&] { ++changes; };
    connect();
    ASSERT_EQ(conn.ConnectionStatus, kOnline);
    ASSERT_NE(host.error_routine, nullptr);
    // The test plays the host library and calls the routine that the connect registered. The code
    // and the function name reach the log, and the state falls from online to not connected.
    host.error_routine(12, "rddpd");
    EXPECT_EQ(conn.ConnectionStatus, kNotConnected);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(log.LogLines(),
              (std::vector<std::string>{"Info: DLL Error Handler", "  T",
                                        "Info: Received error: 12, in function: rddpd", "  T"}));
    EXPECT_NE(conn.handle, nullptr);  // the handle stays
}

}  // namespace
}  // namespace zmu::ide
