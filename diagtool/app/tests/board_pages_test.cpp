// The board pages end to end on a virtual card: HVC0 after a soft reset shows the boot monitor,
// typed "help" brings its help lines, a ZRMOS image loaded on its page is started by the start
// button; the RAM memory view; a kvcc-compiled program downloaded on the CNC page (two files
// chosen at once, the first missing) and started in task 0; "Update Zrmos" into the card's
// sandbox, and an archive with a "../" member refused before anything is sent.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <fstream>
#include <iterator>

#include "archive_writer.h"
#include "diag_on_card.h"
#include "elf_image.h"
#include "zmu/wire/boardupdate.h"

namespace zmu::diag::testing {
namespace {

namespace fs = std::filesystem;
namespace wu = zmu::wire::update;
using Kind = zmu::archive::testing::Entry::Kind;

int Shell(const std::string& command) {
    // The redirection binds only to the last command of an && chain; 0 means that the whole chain
    // succeeded.
    return std::system((command + " > /dev/null 2>&1").c_str());
}

class BoardPages : public DiagOnCard {
  protected:
    // Replaces the base fixture's SetUp, so each test calls StartBoard itself; the update test
    // needs this to pass its own board arguments.
    void SetUp() override {}
    fs::path Work() const { return xdg_.dir() / "work"; }
    fs::path CardState() const {
        return xdg_.dir() / "state" / "zmu" / ("card" + std::to_string(card_));
    }
    template <class W>
    W* Named(const char* name) {
        W* w = frame_->findChild<W*>(name);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; after a failure the caller still gets null.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Memo() { return Named<QPlainTextEdit>("MemoMonitor")->toPlainText(); }
    // CI word `i` as the controller holds it.
    std::int32_t Ci(int i) {
        auto rdci = Export<std::int32_t (*)(std::int32_t, std::int32_t*)>(*api_, "rdci");
        // The index must stay within 0 to 999. The -1 fill comes back when the library has no rdci
        // export or the call leaves the cell unwritten.
        std::vector<std::int32_t> all(1000, -1);  // the call reads into the cell of its index
        if (rdci != nullptr) rdci(i, all.data());
        return all[static_cast<std::size_t>(i)];
    }
};

TEST_F(BoardPages, Hvc0AfterASoftResetShowsTheMonitorAndTheStartButtonBootsTheLoadedImage) {
    StartBoard();
    TDiagtoolMainForm& f = StartFrame();
    ASSERT_EQ(f.ActivePage(), "HVC0");
    f.action("MipsSoftReset")->trigger();
    // The prompt has to be on the screen before any key is typed, since it shows that the monitor
    // is up after the reset.
    ASSERT_TRUE(WaitFor([&] { return Memo().contains("PMON> "); }, 60000)) << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("PMON boot monitor, virtual card")) << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("Autoboot in ")) << Memo().toStdString();
    QWidget* terminal = Named<QWidget>("TerminalVC0");
    terminal->setFocus();
    QTest::keyClicks(terminal, "help");
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Memo().contains("help             this list"); }, 60000))
        << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("g [-e] ADDRESS   start the loaded image at ADDRESS"));
    Shot(&f, "hvc0-monitor");

    // The ZRMOS download (its page belongs to the other register banks; its handler is the same).
    fs::create_directories(Work());
    const fs::path image = Work() / "zrmos.elf";
    const auto bytes = zmut5_test::ControllerImage().Build();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the download opens the file.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The file dialog's answer has to be in place before the click. The label is compared right
    // after it without a wait, so the download must be finished when click() returns.
    dialogs_.files = {image.string()};
    Named<QPushButton>("OpenDownloadBtn")->click();
    EXPECT_EQ(Named<QLabel>("LDownloadFileName")->text().toStdString(),
              image.string() + " successfully downloaded.");
    Named<QToolButton>("TBMonitorStartProgramHVC0")->click();
    ASSERT_TRUE(WaitFor([&] { return Memo().contains("Jumping to 80100000"); }, 60000))
        << Memo().toStdString();
    // The jump message only shows that the monitor handed over; this polls the library until it
    // sees the started controller running.
    EXPECT_TRUE(WaitFor([&] { return api_->CheckZrMosRunning(0, 0.06) != 0; }, 60000));
}

TEST_F(BoardPages, TheRamMemoryView) {
    StartBoard();
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Memory");
    Named<QLineEdit>("Offset")->setText("100");
    Named<QLineEdit>("Length")->setText("512");
    Named<QPushButton>("RAM")->click();
    const QStringList lines = Named<QPlainTextEdit>("Status")->toPlainText().split('\n');
    // One title line plus 512 / 16 = 32 rows. The offset is taken as hexadecimal and the length as
    // decimal, so the last row starts at 0x100 + 31 * 16 = 0x2f0. A trailing newline in the memo
    // would make the count 34.
    ASSERT_EQ(lines.size(), 33);
    EXPECT_EQ(lines[0], "----- ZMU-T5 Memory Contents [RAM] ---------");
    EXPECT_TRUE(lines[1].startsWith("00000100: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[32].startsWith("000002f0: ")) << lines[32].toStdString();
    Shot(&f, "memory-ram");
}

TEST_F(BoardPages, AProgramDownloadedOnTheCncPageAndStartedInTask0WritesItsCiWords) {
    StartBoard();
    fs::create_directories(Work());
    // PARMAKE, PCI_SESSION and KVCC have to be string literals, as they are joined to their
    // neighbours at compile time. The single quotes keep a path with spaces in one piece.
    ASSERT_EQ(Shell("cd '" + Work().string() + "' && '" PARMAKE "' ZMU7100"), 0);
    ASSERT_EQ(Shell("'" PCI_SESSION "' '" + (Work() / "system.dat").string() + "'"), 0);
    fs::copy_file(SQUARES_SRC, Work() / "squares.src");
    // Runs inside the work directory because system.dat and squares.src are given as relative
    // names.
    ASSERT_EQ(Shell("cd '" + Work().string() +
                    "' && '" KVCC "' --sysdat system.dat --task 0 squares.src"),
              0);
    TDiagtoolMainForm& f = StartFrame();
    f.ShowPage("CncDownLoad");
    // Read before the download, so that the check against 81 below proves the value came from this
    // run and was not left in the controller.
    const std::int32_t before = Ci(9);
    // Two files at once: one the library cannot send (a beep), then the program.
    dialogs_.file_lists = {{(Work() / "missing.CNC").string(), (Work() / "squares.CNC").string()}};
    Named<QPushButton>("BtnCncDownLoad")->click();
    // Exactly one beep: the missing file fails alone and does not stop the second file from being
    // sent.
    EXPECT_EQ(dialogs_.beeps, 1);
    Named<QCheckBox>("CBStart0")->setChecked(true);
    Named<QPushButton>("SBTaskStart")->click();
    // CI 0 turning 1 is the signal to go on. CI 9 is then read once without a wait, so the program
    // has to have written it by that time.
    EXPECT_TRUE(WaitFor([&] { return Ci(0) == 1; }, 60000));
    EXPECT_NE(before, 81);
    EXPECT_EQ(Ci(9), 81);
    Shot(&f, "cnc-download");
}

TEST_F(BoardPages, UpdateZrmosInstallsInTheSandboxAndADotDotArchiveIsRefusedFirst) {
    StartBoard({"--ecbus", EVERY_ROW_ECBUS});
    TDiagtoolMainForm& f = StartFrame();
    // The tab is not there at once after the start, so the page is shown only when it has become
    // visible.
    ASSERT_TRUE(WaitFor([&] { return f.TabVisible("TSEtherCAT"); }, 30000));
    f.ShowPage("TSEtherCAT");
    const std::string release(wu::kKernelRelease);
    fs::create_directories(Work() / "bad");
    // Carries the same file name as the good archive, in a directory of its own, so the name
    // cannot be the reason for the refusal.
    const fs::path bad = Work() / "bad" / std::string(wu::kZrmosArchive);
    ASSERT_TRUE(zmu::archive::testing::WriteTgz(
        bad.string(), {{release + "/", Kind::folder}, {"../evil", Kind::file, "x"}}));
    QLineEdit* message = Named<QLineEdit>("edUpdateMessage");
    dialogs_.files = {bad.string()};
    Named<QPushButton>("buUpdateZrmos")->click();
    ASSERT_TRUE(WaitFor([&] { return message->text().startsWith("Archive refused: "); }, 30000))
        << message->text().toStdString();
    // Neither the archive nor an install root exists in the card's state, which shows that the
    // refusal came before any transfer.
    EXPECT_FALSE(fs::exists(CardState() / "files" / std::string(wu::kZrmosArchive)));
    EXPECT_FALSE(fs::exists(CardState() / "root"));

    const fs::path good = Work() / std::string(wu::kZrmosArchive);
    ASSERT_TRUE(zmu::archive::testing::WriteTgz(
        good.string(),
        {{release + "/", Kind::folder}, {release + "/kernel/zrmoslkm.ko", Kind::file, "ko"}}));
    // click() on a disabled button does nothing, so without this wait the second update might
    // never start.
    ASSERT_TRUE(WaitFor([&] { return Named<QPushButton>("buUpdateZrmos")->isEnabled(); }, 30000));
    dialogs_.files = {good.string()};
    Named<QPushButton>("buUpdateZrmos")->click();
    // An error text ends the wait too, so a failed update shows up at once in the comparison below
    // instead of after the full minute. The refusal text left from the first run matches neither
    // case and cannot end the wait early.
    ASSERT_TRUE(WaitFor(
        [&] {
            return message->text() == "zrmos successfully updated!" ||
                   message->text().startsWith("Error");
        },
        60000));
    ASSERT_TRUE(WaitFor([&] { return Named<QPushButton>("buUpdateZrmos")->isEnabled(); }, 30000));
    EXPECT_EQ(message->text().toStdString(), "zrmos successfully updated!") << board_->output();
    EXPECT_TRUE(fs::is_directory(CardState() / "root/lib/modules" / release));
    // modules.dep is not a member of the archive written above, so finding it shows that the
    // update did more than unpack the files.
    EXPECT_TRUE(fs::exists(CardState() / "root/lib/modules" / release / "modules.dep"));
    Shot(&f, "update-done");
}

}  // namespace
}  // namespace zmu::diag::testing
