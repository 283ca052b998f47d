// The flash worker's one job at a time, and the board-software update's message sequences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "archive_writer.h"
#include "zmu/diag/flashworker.h"
#include "zmu/diag/update.h"
#include "zmu/wire/boardupdate.h"

namespace {

namespace fs = std::filesystem;
namespace wu = zmu::wire::update;
using zmu::diag::FlashWorker;

// A GUI thread's queue: posted functions run when the test pumps it.
struct GuiQueue {
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    // The returned function keeps a pointer to this queue, so the queue must outlive the worker.
    // The tests declare it first, which makes it the last to be destroyed.
    FlashWorker::Post post() {
        return [this](std::function<void()> f) {
            std::lock_guard<std::mutex> g(lock);
            queue.push_back(std::move(f));
        };
    }
    void Pump() {
        std::deque<std::function<void()>> q;
        {
            std::lock_guard<std::mutex> g(lock);
            // The functions are taken out under the lock but run without it. One that posts again
            // therefore does not deadlock, and what it posts waits for the next Pump.
            q.swap(queue);
        }
        for (auto& f : q) f();
    }
};

// A job that runs until released.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false, entered = false;
    void Enter() {
        std::unique_lock<std::mutex> g(lock);
        entered = true;
        cv.notify_all();
        // The wait gives up the lock, so WaitEntered and Open can get in. Because the flag is
        // tested first, an Open that came before Enter is not lost.
        cv.wait(g, [this] { return open; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};

TEST(FlashWorker, OneJobAtATimeEachWithItsOwnMessageText) {
    GuiQueue gui;
    FlashWorker worker(gui.post());
    Gate gate;
    std::vector<std::string> done;
    FlashWorker::Job first{
        "erase",
        [&](FlashWorker::Context& c) {
            c.message = "erasing sector 0";
            c.show("step");
            gate.Enter();
            return 0;
        },
        [&](const std::string& t) { done.push_back("shown " + t); },
        [&](int r, const std::string& m) { done.push_back(std::to_string(r) + " " + m); }};
    ASSERT_TRUE(worker.Start(first));
    // Once the body has entered the gate the job is certain to be running, so busy and running
    // have fixed answers below.
    gate.WaitEntered();
    EXPECT_TRUE(worker.busy());
    EXPECT_EQ(worker.running(), "erase");
    // A second job is refused, not queued: its body never runs, and nothing of it appears in the
    // results later.
    EXPECT_FALSE(worker.Start({"load", [](FlashWorker::Context&) { return 1; }, nullptr, nullptr}));
    gate.Open();
    // Waiting comes before pumping, so that both the shown text and the result are already in the
    // queue when it is emptied.
    worker.WaitIdle();
    EXPECT_TRUE(done.empty());  // only posted so far
    gui.Pump();
    // The text from show arrives before the result, and the message is the one that the body left
    // in its context.
    EXPECT_EQ(done, (std::vector<std::string>{"shown step", "0 erasing sector 0"}));

    // The same worker takes a new job once it is idle, and this one starts with an empty message.
    ASSERT_TRUE(worker.Start(
        {"load",
         [](FlashWorker::Context& c) {
             EXPECT_TRUE(c.message.empty());  // not the last job's text
             c.message = "loaded";
             return 3;
         },
         nullptr,
         [&](int r, const std::string& m) { done.push_back(std::to_string(r) + " " + m); }}));
    worker.WaitIdle();
    gui.Pump();
    EXPECT_EQ(done.back(), "3 loaded");
}

TEST(FlashWorker, ClosingWaitsForARunningJob) {
    GuiQueue gui;
    std::atomic<bool> finished{false};
    Gate gate;
    // Declared outside the inner block so that the thread can be joined after the worker has been
    // destroyed.
    std::thread opener;
    {
        FlashWorker worker(gui.post());
        ASSERT_TRUE(worker.Start({"long",
                                  [&](FlashWorker::Context&) {
                                      gate.Enter();
                                      finished = true;
                                      return 0;
                                  },
                                  nullptr, nullptr}));
        // The job must be inside the gate before the block ends, so that the destructor really
        // meets a running job.
        gate.WaitEntered();
        // The gate has to be opened from another thread, because this one goes straight into the
        // destructor and stays there until the job is done.
        opener = std::thread([&] { gate.Open(); });
    }  // the destructor returns only after the job
    EXPECT_TRUE(finished);
    opener.join();
}

TEST(LoaderArguments, VectorsAndTheLongestName) {
    using zmu::diag::LoadKind;
    EXPECT_EQ(*zmu::diag::LoaderArguments(LoadKind::pmon_download, "pmon.elf", false),
              (std::vector<std::string>{"PCIBOOT", "-vf", "pmon.elf"}));
    EXPECT_EQ((*zmu::diag::LoaderArguments(LoadKind::pmon_verify, "p", false))[1], "-vfc");
    // For the zrmos download the last argument decides the option: true gives -v and false gives
    // -vn.
    EXPECT_EQ((*zmu::diag::LoaderArguments(LoadKind::zrmos_download, "z", true))[1], "-v");
    EXPECT_EQ((*zmu::diag::LoaderArguments(LoadKind::zrmos_download, "z", false))[1], "-vn");
    // 259 characters is the longest name accepted; at 260 the result is empty and no shortened
    // name is passed on.
    EXPECT_TRUE(zmu::diag::LoaderArguments(LoadKind::pmon_download, std::string(259, 'a'), false));
    EXPECT_FALSE(zmu::diag::LoaderArguments(LoadKind::pmon_download, std::string(260, 'a'), false));
}

// The update's calls: every call recorded, chosen results per line.
class FakeUpdate : public zmu::diag::UpdateCalls {
  public:
    int WriteFile(const std::string& p) override {
        // Only the base name is recorded, which keeps the temporary directory out of the expected
        // lists.
        calls.push_back("wrFile " + zmu::diag::BaseName(p));
        return file_result;
    }
    int CommandLine(const std::string& line) override {
        calls.push_back(line);
        // A line without a chosen result succeeds with 0, so a test names only the calls that
        // should fail.
        auto it = results.find(line);
        return it == results.end() ? 0 : it->second;
    }
    // The time is added up and not waited for, so the pauses of an update cost the test nothing.
    void Sleep(std::chrono::milliseconds ms) override { slept += ms.count(); }
    std::vector<std::string> calls;
    std::map<std::string, int> results;
    int file_result = 0;
    long slept = 0;
};

class Update : public testing::Test {
  protected:
    Update() : dir_(fs::temp_directory_path() / ("diag-update-" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    ~Update() override { fs::remove_all(dir_); }
    std::string Archive(const std::string& name, const std::string& member) {
        const fs::path p = dir_ / name;
        // EXPECT is used because a fatal ASSERT needs a function that returns void, and this one
        // returns the path.
        EXPECT_TRUE(zmu::archive::testing::WriteTgz(
            p.string(),
            {{std::string(wu::kKernelRelease) + "/", zmu::archive::testing::Entry::Kind::folder},
             {member, zmu::archive::testing::Entry::Kind::file, "x"}}));
        return p.string();
    }
    std::string Good() {
        return Archive(std::string(wu::kZrmosArchive), std::string(wu::kKernelRelease) + "/k.ko");
    }
    fs::path dir_;
};

TEST_F(Update, SuccessSendsTheFiveFormsInOrder) {
    FakeUpdate f;
    std::vector<std::string> shown;
    const auto out = zmu::diag::ModuleUpdate(f, zmu::diag::UpdateKind::zrmos, Good(),
                                             [&](const std::string& t) { shown.push_back(t); });
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.messages,
              (std::vector<std::string>{"transferring file ...", "preparing file system ...",
                                        "unpacking and installing ...", "performing depmod ...",
                                        "protect filesystem ...", "zrmos successfully updated!"}));
    // The callback receives the same messages, in the same order, as the returned outcome.
    EXPECT_EQ(shown, out.messages);
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{"wrFile " + std::string(wu::kZrmosArchive),
                                        std::string(wu::kRemountRw), std::string(wu::kUnpackZrmos),
                                        std::string(wu::kDepmod), std::string(wu::kRemountRo)}));
    // The sum in milliseconds of all pauses in a successful run, so changing any one of them shows
    // up here.
    EXPECT_EQ(f.slept, 7200);
}

TEST_F(Update, EachErrorNumberAndTheReadOnlyRemountAfterAFailure) {
    const struct {
        std::string failing;  // the line that fails ("wrFile" for the transfer)
        std::string last;     // the final message
        // False for the first two cases, where the update stops before the file system has become
        // writable. In the last case the read-only remount is itself the failing line, so it is
        // still the last call.
        bool ro_sent;
    } cases[] = {
        {"wrFile", "Error: 53 at transferring file to card!", false},
        {std::string(wu::kRemountRw), "Error: 53 at preparing file system (rw)!", false},
        {std::string(wu::kUnpackZrmos), "Error: 53 at unpacking file! File system protected again.",
         true},
        {std::string(wu::kDepmod), "Error: 53 at performing depmod! File system protected again.",
         true},
        {std::string(wu::kRemountRo), "Error: 53 at protecting file system (rw)!", true},
    };
    for (const auto& c : cases) {
        FakeUpdate f;
        // The transfer is a call of its own and not a command line, so its error goes through
        // file_result instead of the results map.
        if (c.failing == "wrFile")
            f.file_result = 53;
        else
            f.results[c.failing] = 53;
        const auto out = zmu::diag::ModuleUpdate(f, zmu::diag::UpdateKind::zrmos, Good());
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.messages.back(), c.last) << c.failing;
        EXPECT_EQ(f.calls.back() == wu::kRemountRo, c.ro_sent) << c.failing;
    }
    // Both results when the read-only remount fails too.
    FakeUpdate f;
    // Two different numbers show which result lands where: 33 belongs to the unpacking and 38 to
    // the remount that follows it.
    f.results[std::string(wu::kUnpackZrmos)] = 33;
    f.results[std::string(wu::kRemountRo)] = 38;
    EXPECT_EQ(zmu::diag::ModuleUpdate(f, zmu::diag::UpdateKind::zrmos, Good()).messages.back(),
              "Error: 33 at unpacking file! Error: 38 at protecting file system (rw)!");
    // A control of neither kind: 999, wrong source, after the remount.
    FakeUpdate other;
    // The archive name is accepted here, so the run gets as far as the unpacking step. Only there
    // does the unknown kind yield 999, and the file system is protected again.
    EXPECT_EQ(zmu::diag::ModuleUpdate(other, zmu::diag::UpdateKind::other, Good()).messages.back(),
              "Error: 999 at unpacking file - wrong Source! File system protected again.");
}

TEST_F(Update, CancelWrongNameAndBadArchivesSendNothing) {
    // The archive needs the proper file name so that it is refused for its member and not for its
    // name. A folder of its own keeps it apart from the file that Good() writes.
    fs::create_directories(dir_ / "bad");
    const std::string dotdot = Archive("bad/" + std::string(wu::kZrmosArchive),
                                       std::string(wu::kKernelRelease) + "/../../x");
    // An empty choice stands for a cancelled dialog. Good() has the right name for zrmos but not
    // for ethercat. In the last case the base name is right, but the directory of 300 letters
    // makes the path too long, and that is reported with the same wrong-name message.
    const struct {
        std::optional<std::string> chosen;
        zmu::diag::UpdateKind kind;
        std::string message;
    } cases[] = {
        {std::nullopt, zmu::diag::UpdateKind::zrmos, "Update cancelled!"},
        {(dir_ / "zmu-new.tgz").string(), zmu::diag::UpdateKind::zrmos,
         "File with wrong name <<zmu-new.tgz>> selected!"},
        {Good(), zmu::diag::UpdateKind::ethercat,
         "File with wrong name <<" + std::string(wu::kZrmosArchive) + ">> selected!"},
        {dotdot, zmu::diag::UpdateKind::zrmos,
         "Archive refused: member name with \"..\": " + std::string(wu::kKernelRelease) +
             "/../../x!"},
        {(dir_ / std::string(300, 'd') / std::string(wu::kZrmosArchive)).string(),
         zmu::diag::UpdateKind::zrmos,
         "File with wrong name <<" + std::string(wu::kZrmosArchive) + ">> selected!"},
    };
    for (const auto& c : cases) {
        FakeUpdate f;
        const auto out = zmu::diag::ModuleUpdate(f, c.kind, c.chosen);
        EXPECT_EQ(out.messages, std::vector<std::string>{c.message});
        // Every refusal comes before the first call, so the card is left as it was.
        EXPECT_TRUE(f.calls.empty());
        EXPECT_FALSE(out.sent_anything);
    }
}

TEST_F(Update, SdosInstallationAndFileTransfer) {
    FakeUpdate f;
    // No sdos.conf is created in the directory: the fake only records the transfer, and the
    // installation goes by the name.
    const auto out = zmu::diag::SdosInstall(f, (dir_ / "sdos.conf").string());
    EXPECT_EQ(out.messages.back(), "sdos.conf successfully updated!");
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{"wrFile sdos.conf", std::string(wu::kRemountRw),
                                        std::string(wu::kRemoveSdos), std::string(wu::kCopySdos),
                                        std::string(wu::kRemountRo)}));
    FakeUpdate caps;
    // The backslashes are treated as separators here too, and the comparison is case-sensitive, so
    // SDOS.CONF is refused.
    EXPECT_EQ(zmu::diag::SdosInstall(caps, "C:\\x\\SDOS.CONF").messages,
              std::vector<std::string>{"File with wrong name <<SDOS.CONF>> selected!"});
    EXPECT_TRUE(caps.calls.empty());
    FakeUpdate cp;
    // The copy comes after the file system was made writable, so its failure also leads to the
    // read-only remount.
    cp.results[std::string(wu::kCopySdos)] = 52;
    EXPECT_EQ(zmu::diag::SdosInstall(cp, "sdos.conf").messages.back(),
              "Error: 52 at copying file sdos.conf! File system protected again.");
    FakeUpdate file;
    EXPECT_EQ(zmu::diag::FileToBoard(file, "a.txt").messages.back(), "File transfer complete!");
    file.file_result = 52;
    EXPECT_EQ(zmu::diag::FileToBoard(file, "a.txt").messages.back(),
              "Error: 52 at transferring file to card!");
}

TEST(UpdatePageCheck, LibraryExportAndKernelVersion) {
    // The checks go in order: a missing library is reported first, then a missing export. The
    // version 0 in these two calls does not affect the message.
    EXPECT_EQ(zmu::diag::UpdatePageCheck(false, false, 0).message, "zmut5.dll not found!");
    EXPECT_EQ(zmu::diag::UpdatePageCheck(true, false, 0).message,
              "zmut5.dll outdated, reinstall new version of axde to use this site!");
    // One below the limit: 253153 is refused and 253154 is the first version accepted.
    const auto old = zmu::diag::UpdatePageCheck(true, true, 253153);
    EXPECT_FALSE(old.enabled);
    EXPECT_EQ(old.message,
              "zrmos on this card outdated, reinstall new version of axde to use this site!");
    EXPECT_TRUE(zmu::diag::UpdatePageCheck(true, true, 253154).enabled);
}

}  // namespace
