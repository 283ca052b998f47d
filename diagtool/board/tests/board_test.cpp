// The board tools end to end on a virtual card (zmuboard in paced time) through libzmut5.so: the
// console after a soft reset, the monitor's help, a ZRMOS image loaded by the worker and started
// by the start command, and the board-software update into the card's sandbox.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "archive_writer.h"
#include "elf_image.h"
#include "zmu/diag/console.h"
#include "zmu/diag/flashworker.h"
#include "zmu/diag/host_calls.h"
#include "zmu/diag/reset.h"
#include "zmu/diag/screen.h"
#include "zmu/diag/update.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/boardupdate.h"

namespace {

namespace fs = std::filesystem;
namespace wu = zmu::wire::update;
using Kind = zmu::archive::testing::Entry::Kind;

// Records which of the update's calls reached the library.
class Recording : public zmu::diag::UpdateCalls {
  public:
    // The wrapped calls are held by reference and have to outlive the recorder; the tests pass the
    // fixture's calls_, which does.
    explicit Recording(zmu::diag::UpdateCalls& inner) : inner_(inner) {}
    // A file transfer leaves the fixed word wrFile in the list, a command line its full text. Both
    // are noted before they are forwarded, so a call that fails is recorded too and the order of
    // the two kinds is kept.
    int WriteFile(const std::string& p) override {
        calls.push_back("wrFile");
        return inner_.WriteFile(p);
    }
    int CommandLine(const std::string& line) override {
        calls.push_back(line);
        return inner_.CommandLine(line);
    }
    // The sequence's pauses are left out: the card answers at once.
    void Sleep(std::chrono::milliseconds) override {}
    std::vector<std::string> calls;

  private:
    zmu::diag::UpdateCalls& inner_;
};

// Joins a claimed card number, a scratch folder, a board program in its own process and the host
// library. StartBoard brings up the board and then opens the card through the library; calls_ is
// the way the tools under test reach that card. Teardown runs in the opposite order, library
// first.
class DiagOnCard : public testing::Test {
  protected:
    // The process id in the folder name keeps test processes that run side by side apart. The
    // folder is emptied first because an earlier process with the same id may have left one
    // behind.
    DiagOnCard()
        : dir_(fs::temp_directory_path() / ("diagboard-card-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "state");
        // The constructor body runs after the member initializers, so api_ is already loaded here.
        // The variable is set before StartBoard makes the first card search.
        setenv("ZMU_VCARDS", std::to_string(cards_.first()).c_str(), 1);
    }
    // The library releases its cards while the board still exists, then the board object goes, and
    // the folder holding its state is deleted last.
    ~DiagOnCard() override {
        CloseLibrary();
        board_.reset();
        fs::remove_all(dir_);
    }
    // A test may call this again after CloseLibrary and board_.reset(). The state folder is kept
    // between the two starts, so what the first board stored is there for the second. The ASSERT
    // macros need a void function, which rules out doing this work in the constructor.
    void StartBoard(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--time", "paced"};
        args.insert(args.end(), extra.begin(), extra.end());
        board_ = std::make_unique<zmu::testcards::BoardProgram>(ZMUBOARD, cards_.first(),
                                                                dir_ / "state", args);
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_.first()) + " running",
                                    std::chrono::seconds(60)))
            << board_->output();
        std::int32_t found = 0;
        ASSERT_EQ(api_->FindPciCards(zmu::diag::kCardIds, 2, &found), 0) << library_error_;
        ASSERT_EQ(api_->SelectPciCard(0), 0);
        ASSERT_EQ(api_->MxiOpen(0), 0);
        // Opening the card is not taken as proof that the controller runs, so its state is polled
        // before the test goes on.
        ASSERT_TRUE(Eventually([this] { return calls_.ControllerRunning(0); })) << board_->output();
    }
    fs::path Sandbox() const {
        return dir_ / "state" / "zmu" / ("card" + std::to_string(cards_.first())) / "root";
    }
    // Files sent with WriteFile arrive here under their bare names: dir_/note.txt becomes
    // files/note.txt.
    fs::path Files() const {
        return dir_ / "state" / "zmu" / ("card" + std::to_string(cards_.first())) / "files";
    }

    // Polls the console every 20 ms until the terminal shows `text` (at most a minute).
    bool ConsoleShows(const std::string& text) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < give_up) {
            // A fresh poll_ reads nothing on its first tick, so text can appear from the second
            // round on at the earliest.
            poll_.Tick([this](char* b) { return calls_.MonitorRead(0, b); }, &screen_, &memo_,
                       nullptr);
            // The search covers everything shown so far, so a text split over two chunks is still
            // found. Text from an earlier step also matches at once, so callers wait for a string
            // that only the new step brings.
            if (Shown().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Shown() const {
        std::string all;
        for (const auto& l : screen_.scrollback()) all += zmu::diag::Utf8(l) + "\n";
        return all + screen_.Text();
    }
    // The condition is tested before the clock, so it runs at least once and a success in the last
    // round counts even if the minute has just passed.
    bool Eventually(const std::function<bool()>& c) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!c()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The library lets go of its cards (the board program of the next start makes new memory).
    void CloseLibrary() {
        if (auto close = zmu::diag::Export<void (*)(std::int32_t)>(*api_, "zr_CloseMiniPortDriver"))
            close(-1);
    }

    // Declared first and so destroyed last: the card number stays claimed until the other members
    // are gone.
    zmu::testcards::ClaimedCards cards_{1};
    fs::path dir_;
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    // The order of these members matters. The initializer of api_ uses loader_ and library_error_,
    // and calls_ binds to *api_, so each has to come after what it needs; destruction then runs
    // safely backwards.
    zmu::gui::DlopenLoader loader_;
    std::string library_error_;
    std::unique_ptr<zmu::diag::HostApi> api_ = zmu::diag::LoadHostApi(loader_, &library_error_);
    zmu::diag::HostBoardCalls calls_{*api_};
    zmu::diag::ConsolePoll poll_;
    zmu::diag::ScreenModel screen_;
    zmu::diag::MemoModel memo_;
};

TEST_F(DiagOnCard, TheConsoleAfterASoftResetShowsTheMonitorAndTheStartCommandBootsTheImage) {
    StartBoard();
    zmu::diag::CardReset reset(calls_);
    reset.Run(0, zmu::diag::kBootMonitor);
    ASSERT_TRUE(ConsoleShows("PMON>")) << Shown();
    EXPECT_NE(Shown().find("PMON boot monitor, virtual card"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find("Autoboot in "), std::string::npos) << Shown();
    // The command goes out key by key, as from a keyboard. The empty second argument means no
    // clipboard text, which matters only for Ctrl+V.
    for (char c : std::string("help\r"))
        calls_.MonitorWrite(0, zmu::diag::KeyBytes(static_cast<unsigned char>(c), {}));
    // Waits for a whole line of the listing, since the word help alone could also be an echo of
    // the typed keys.
    ASSERT_TRUE(ConsoleShows("help             this list")) << Shown();
    EXPECT_NE(Shown().find("g [-e] ADDRESS   start the loaded image at ADDRESS"),
              std::string::npos);

    // The ZRMOS download on the worker, then the start command with the image's entry point.
    const fs::path image = dir_ / "zrmos.elf";
    {
        const auto bytes = zmut5_test::ControllerImage().Build();
        // The stream is a temporary, closed at the end of the statement, so the image is complete
        // on disk before the loader opens it.
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // These three are declared outside the worker's scope because its callbacks refer to them and
    // they must outlive it. The lock is there because posting may happen on the worker's thread.
    std::vector<std::function<void()>> posted;
    std::mutex posted_lock;
    int result = -1;
    {
        zmu::diag::FlashWorker worker([&](std::function<void()> f) {
            std::lock_guard<std::mutex> g(posted_lock);
            posted.push_back(std::move(f));
        });
        const auto argv =
            zmu::diag::LoaderArguments(zmu::diag::LoadKind::zrmos_download, image.string(), false);
        ASSERT_TRUE(worker.Start(
            zmu::diag::LoadJob(calls_, 0, *argv, [&](int r, const std::string&) { result = r; })));
        worker.WaitIdle();
    }
    // The posted functions run here, on the test's own thread, and only then does result leave -1.
    // The worker is idle and destroyed by now, so the list is read without the lock.
    for (auto& f : posted) f();
    ASSERT_EQ(result, 0);
    // The entry point is read after the load has finished. An entry point of 0 would give a bare
    // g, and bridge type 1 would add -e.
    const std::string start =
        zmu::diag::StartCommandText(calls_.EntryPoint(), calls_.BridgeType(0));
    EXPECT_EQ(start, "g 0x80100000\r");
    calls_.MonitorWrite(0, start);
    EXPECT_TRUE(ConsoleShows("Jumping to 80100000")) << Shown();
    EXPECT_TRUE(Eventually([&] { return calls_.ControllerRunning(0); })) << board_->output();
}

TEST_F(DiagOnCard, TheUpdateInstallsInTheSandboxAndABadArchiveSendsNothing) {
    StartBoard();
    const std::string release(wu::kKernelRelease);
    // Both archives carry the same file name, so they need separate folders.
    const fs::path good_dir = dir_ / "good";
    const fs::path bad_dir = dir_ / "bad";
    fs::create_directories(good_dir);
    fs::create_directories(bad_dir);
    const fs::path good = good_dir / std::string(wu::kZrmosArchive);
    ASSERT_TRUE(zmu::archive::testing::WriteTgz(
        good.string(),
        {{release + "/", Kind::folder}, {release + "/kernel/zrmoslkm.ko", Kind::file, "ko"}}));
    Recording rec(calls_);
    const auto out = zmu::diag::ModuleUpdate(rec, zmu::diag::UpdateKind::zrmos, good.string());
    ASSERT_TRUE(out.success) << out.messages.back() << "\n" << board_->output();
    EXPECT_EQ(out.messages.back(), "zrmos successfully updated!");
    EXPECT_TRUE(fs::is_directory(Sandbox() / "lib/modules" / release));
    std::ifstream stamp(Sandbox() / "lib/modules" / release / "modules.dep");
    // One line for the only module in the archive, its path relative to the release folder, with
    // nothing after the colon because it depends on no other.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stamp), {}), "kernel/zrmoslkm.ko:\n");

    const fs::path bad = bad_dir / std::string(wu::kZrmosArchive);
    // The first .. cancels the release folder and the other two climb above the folder the archive
    // would be unpacked in.
    ASSERT_TRUE(zmu::archive::testing::WriteTgz(
        bad.string(), {{release + "/", Kind::folder}, {release + "/../../../x", Kind::file, "x"}}));
    // What the good update left is removed, so the checks at the end show that the refused one put
    // nothing back.
    fs::remove_all(Sandbox());
    fs::remove(Files() / std::string(wu::kZrmosArchive));
    Recording none(calls_);
    const auto refused = zmu::diag::ModuleUpdate(none, zmu::diag::UpdateKind::zrmos, bad.string());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.messages.back().rfind("Archive refused: ", 0), 0u) << refused.messages.back();
    EXPECT_TRUE(none.calls.empty());
    EXPECT_FALSE(fs::exists(Sandbox()));
    EXPECT_FALSE(fs::exists(Files() / std::string(wu::kZrmosArchive)));
}

// While the board program cannot run for a moment (as when another process holds its core), the
// option probe that opens a command line or a file transfer is answered late: the call waits for
// the board and goes through.
TEST_F(DiagOnCard, ABoardHeldForAMomentDuringTheProbeIsWaitedFor) {
    StartBoard();
    const fs::path note = dir_ / "note.txt";
    std::ofstream(note) << "note\n";
    // The call needs a thread of its own: it waits for the stopped board, while this thread has to
    // stay free to resume it after 100 ms. The stop is sent before the call starts.
    const auto held = [&](const std::function<int()>& call) {
        kill(board_->pid(), SIGSTOP);
        std::future<int> r = std::async(std::launch::async, call);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(board_->pid(), SIGCONT);
        return r.get();
    };
    EXPECT_EQ(held([&] { return calls_.CommandLine(std::string(wu::kRemountRw)); }), 0)
        << board_->output();
    EXPECT_EQ(held([&] { return calls_.WriteFile(note.string()); }), 0) << board_->output();
    EXPECT_TRUE(fs::exists(Files() / "note.txt"));
}

TEST_F(DiagOnCard, TheSdoFileLandsInTheSandboxAndTheBoardReadsItAtItsNextStart) {
    StartBoard();
    const fs::path sdos = dir_ / "sdos.conf";
    std::ofstream(sdos) << "SDOSINIT V1.0\n";
    Recording rec(calls_);
    const auto out = zmu::diag::SdosInstall(rec, sdos.string());
    ASSERT_TRUE(out.success) << out.messages.back() << "\n" << board_->output();
    std::ifstream installed(Sandbox() / "etc/sdos.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "SDOSINIT V1.0\n");

    // Restart on the same state folder: the installed etc/sdos.conf survives, and V1.0 in it is
    // what the new board reports as Version 1.0.
    CloseLibrary();
    board_.reset();
    StartBoard({"--ecbus", EVERY_ROW_ECBUS});
    EXPECT_TRUE(board_->WaitFor("SDO Init: Version 1.0 detected!", std::chrono::seconds(60)))
        << board_->output();
}

}  // namespace
