// The session start, the downloads and the reports of libzmut5.so against controller cards
// made in the test process, and the card mutex against another process that holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;

std::vector<uint8_t> Pattern(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

template <class T>
T At(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof v);
    return v;
}

class Session : public testing::Test {
  protected:
    explicit Session(unsigned cards = 1) : cards_(cards) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        MsgToScreen(0);
    }
    ~Session() override {
        ZmuClose();
        MsgToScreen(1);
        CardSelect(-1);
    }
    FakeBoard& Board() {
        if (!board_) board_ = std::make_unique<FakeBoard>(cards_[0]);
        return *board_;
    }
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> n;
        for (const Received& r : Board().received()) n.push_back(r.number);
        return n;
    }
    std::string SystemFile(std::size_t size = 26428) {
        const auto path = dir_ / "system.dat";
        WriteFile(path, Pattern(size));
        return path.string();
    }

    ClaimedCards cards_;
    TempDir dir_;
    std::unique_ptr<FakeBoard> board_;
    ZmuAxisRecord records_[26]{};
    ZmuOsInfo info_{};
    int32_t model_ = -1;
};

TEST_F(Session, StartSendsTheSystemDataAndReadsEveryConfiguredAxis) {
    for (int axis = 0; axis < 4; ++axis) {
        const double jac = 100.0 + axis;
        std::memcpy(Board().records[axis] + offsetof(ZmuAxisRecord, jac), &jac, 8);
    }
    for (ZmuAxisRecord& r : records_) r.an = 99;
    const std::string file = SystemFile();

    ASSERT_EQ(InitZmuSystem3(records_, &info_, 0, file.c_str(), &model_), 0);
    EXPECT_EQ(model_, 32);
    EXPECT_STREQ(info_.revision, "OS ZMU-7100 V2.60");
    EXPECT_EQ(info_.axes, 4);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{78, 255, 56, 85, 85, 85, 85}));
    EXPECT_EQ(Board().download, Pattern(26428));
    ASSERT_EQ(Board().download_blocks.size(), 1u);
    EXPECT_EQ(At<int32_t>(Board().download_blocks[0].data(), 0), 26428);
    for (int axis = 0; axis < 26; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(records_[axis].an, axis);
        EXPECT_EQ(double{records_[axis].jac}, axis < 4 ? 100.0 + axis : 0.0);
    }
    // Each rdap names its axis.
    const auto received = Board().received();
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_EQ(At<int32_t>(received[3 + axis].data.data(), 0), axis);

    int32_t cards = -1;
    ASSERT_EQ(InitZmuSystem4(records_, &info_, 0, file.c_str(), &model_, &cards), 0);
    EXPECT_EQ(cards, 1);
}

TEST_F(Session, NoDownloadWhenTheControllerHasSystemData) {
    Board().os.sysdataloaded = 1;
    ASSERT_EQ(InitZmuSystem3(records_, &info_, 0, "no-such-file", &model_), 0);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{78, 255, 85, 85, 85, 85}));
}

// Eight session starts at once on a card without system data (threads here; processes in the
// board test): the look at the system-data flag and the download are one step under the card
// mutex, so exactly one of them sends the file and the others find it loaded.
TEST_F(Session, SessionsStartingAtOnceSendTheSystemDataOnce) {
    constexpr int kSessions = 8;
    Board().On(56, [this](Command& c) {
        c.ReplyInt(0);
        Board().os.sysdataloaded = 1;
    });
    const std::string file = SystemFile();
    std::atomic<int> waiting{kSessions};
    std::vector<int32_t> status(kSessions, -99);
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.emplace_back([&, i] {
            ZmuAxisRecord records[26]{};
            ZmuOsInfo info{};
            int32_t model = 0;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            status[i] = InitZmuSystem3(records, &info, 0, file.c_str(), &model);
        });
    }
    for (std::thread& t : sessions) t.join();
    EXPECT_EQ(status, std::vector<int32_t>(kSessions, 0));
    const std::vector<int32_t> numbers = Numbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 56), 1);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 255), kSessions);
}

TEST_F(Session, OnlyTheFourRevisionTextsAreAccepted) {
    Board().os.sysdataloaded = 1;
    const struct {
        const char* text;
        int32_t status;
        int32_t model;
    } cases[] = {
        {"OS ZMU-7000 V2.60", 0, 4},
        {"OS ZMU-7100 V2.60", 0, 32},
        {"OS ZMU-7400 V2.60", 0, 16},
        {"OS ZMU-9000 V2.53", 0, 8},
        {"OS ZMU-7000 V2.601", 33, 32},
        {"OS ZMU-7000 V2.60 ", 33, 32},
        {"OS ZMU-9000 V2.60", 33, 32},
        {"OS ZMU-7100 V2.6", 33, 32},
        {"", 33, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::memset(Board().os.osid, 0, sizeof Board().os.osid);
        std::strcpy(Board().os.osid, c.text);
        EXPECT_EQ(InitZmuSystem3(records_, &info_, 0, nullptr, &model_), c.status);
        EXPECT_EQ(model_, c.model);  // the board type stays when the text is refused
        EXPECT_EQ(InitZmuSystem(records_), c.status);
        EXPECT_EQ(InitZmuSystem2(records_, 0, nullptr), c.status);
        ZmuClose();
    }
}

TEST_F(Session, ARecordOfAnotherAxisEndsTheStartWith34) {
    Board().os.sysdataloaded = 1;
    const int32_t five = 5;
    std::memcpy(Board().records[2], &five, 4);
    EXPECT_EQ(InitZmuSystem3(records_, &info_, 0, nullptr, &model_), 34);
    EXPECT_EQ(records_[2].an, 5);
    // The older start calls take the record as it comes.
    EXPECT_EQ(InitZmuSystem(records_), 0);
    EXPECT_EQ(records_[2].an, 5);
}

TEST_F(Session, AnAxisCountBeyondTheArrayReadsTwentySixRecords) {
    Board().os.sysdataloaded = 1;
    Board().os.count = 1000;
    ASSERT_EQ(InitZmuSystem3(records_, &info_, 0, nullptr, &model_), 0);
    EXPECT_EQ(Numbers().size(), 2u + 26u);
}

TEST_F(Session, FailuresOfTheStart) {
    // No card on the bus: 31, reported by the start itself with the function the caller called,
    // the model still 60.
    {
        MsgToScreen(1);
        StderrCapture err;
        EXPECT_EQ(InitZmuSystem3(records_, &info_, 0, nullptr, &model_), 31);
        EXPECT_EQ(model_, 60);
        EXPECT_NE(err.text().find(
                      "ZMU-T5 error message: OpenLink() failed in InitZmuSystem3(): Error = 31!\n"),
                  std::string::npos)
            << err.text();
        MsgToScreen(0);
    }
    int32_t board_type = 0, cards = 0;
    const struct {
        const char* name;
        std::function<int32_t()> call;
    } starts[] = {
        {"zmuinit", [&] { return zmuinit(&info_); }},
        {"zmuinit2", [&] { return zmuinit2(&info_); }},
        {"zmuinit3", [&] { return zmuinit3(&info_, 0, &board_type); }},
        {"InitZmuSystem", [&] { return InitZmuSystem(records_); }},
        {"InitZmuSystem2", [&] { return InitZmuSystem2(records_, 0, nullptr); }},
        {"InitZmuSystem4",
         [&] { return InitZmuSystem4(records_, &info_, 0, nullptr, &model_, &cards); }},
    };
    for (const auto& c : starts) {
        MsgToScreen(1);
        StderrCapture err;
        EXPECT_EQ(c.call(), 31) << c.name;
        EXPECT_NE(err.text().find(std::string("ZMU-T5 error message: OpenLink() failed in ") +
                                  c.name + "(): Error = 31!\n"),
                  std::string::npos)
            << err.text();
        MsgToScreen(0);
    }
    ZmuClose();
    // A controller that does not take command 78: 32 and a cleared block.
    Board().Silent(true);
    std::memset(&info_, 0x55, sizeof info_);
    EXPECT_EQ(zmuinit2(&info_), 32);
    EXPECT_EQ(info_.revision[0], 0);
    EXPECT_EQ(info_.axes, 0);
    wire::MxiDev& m = Board().mxi();
    m.command = 0;
    Board().Silent(false);
    ZmuClose();
    // A controller that refuses command 255: its answer, not an empty block taken for valid.
    Board().On(255, [](Command& c) { c.Result(-1); });
    EXPECT_EQ(InitZmuSystem3(records_, &info_, 0, nullptr, &model_), -1);
    board_type = 0;
    EXPECT_EQ(zmuinit3(&info_, 0, &board_type), -1);
    EXPECT_EQ(board_type, 32);
    EXPECT_EQ(InitZmuSystem3(nullptr, &info_, 0, nullptr, &model_), -1);
}

TEST_F(Session, TheDownloadBlocks) {
    const struct {
        std::size_t size;
        std::vector<std::size_t> blocks;  // command data bytes of each block
        int32_t status;
    } cases[] = {
        {0, {}, 24},  // an empty file: nothing is sent, and it is an error
        {1, {}, 22},  // no whole header: refused before anything is sent
        {556, {4 + 556}, 0},
        {102368, {4 + 102368}, 0},
        {102400, {4 + 102368, 32}, 0},
        {250000, {4 + 102368, 102368, 45264}, 0},
    };
    Board();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string file = SystemFile(c.size);
        ASSERT_EQ(zmuinit2(&info_), 0);
        EXPECT_EQ(txbf2(file.c_str()), c.status);
        ASSERT_EQ(Board().download_blocks.size(), c.blocks.size());
        for (std::size_t b = 0; b < c.blocks.size(); ++b)
            EXPECT_EQ(Board().download_blocks[b].size(), c.blocks[b]);
        if (!c.blocks.empty()) {
            EXPECT_EQ(At<int32_t>(Board().download_blocks[0].data(), 0),
                      static_cast<int32_t>(c.size));
            EXPECT_EQ(Board().download, Pattern(c.size));
        }
        Board().download_blocks.clear();
    }
}

// An empty file names neither a task nor system data: both downloads refuse it with the same
// code, without sending a block.
TEST_F(Session, AnEmptyFileIsADownloadErrorOfBothDownloads) {
    Board();
    ASSERT_EQ(zmuinit2(&info_), 0);
    const std::string saved_path = getenv("PATH");
    setenv("PATH", (dir_.path().string() + ":/usr/bin").c_str(), 1);
    const std::string file = SystemFile(0);
    const struct {
        const char* what;
        int32_t (*download)(const char*);
        std::string name;
    } cases[] = {
        {"txbf", txbf, "system.dat"},
        {"txbf2", txbf2, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.download(c.name.c_str()), 24);
        EXPECT_TRUE(Board().download_blocks.empty());
    }
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{78, 255}));
}

TEST_F(Session, TheControllersDownloadStatusEndsTheTransfer) {
    const std::string file = SystemFile(250000);
    Board();
    ASSERT_EQ(zmuinit2(&info_), 0);
    Board().download_status = 22;
    EXPECT_EQ(txbf2(file.c_str()), 22);
    EXPECT_EQ(Board().download_blocks.size(), 1u);
    EXPECT_EQ(txbf2((dir_ / "missing.dat").c_str()), 20);
    EXPECT_EQ(txbf2(nullptr), 20);
}

TEST_F(Session, TxbfFindsTheFileAlongThePathAndSendsOneBlock) {
    Board();
    ASSERT_EQ(zmuinit2(&info_), 0);
    const std::string saved_path = getenv("PATH");
    setenv("PATH", (dir_.path().string() + ":/usr/bin").c_str(), 1);
    SystemFile(102368);
    EXPECT_EQ(txbf("system.dat"), 0);
    ASSERT_EQ(Board().download_blocks.size(), 1u);
    EXPECT_EQ(Board().download_blocks[0].size(), 4u + 102368u);
    EXPECT_EQ(Board().download, Pattern(102368));

    SystemFile(102397);  // fits the command data with its size word, but not one block
    EXPECT_EQ(txbf("system.dat"), 21);
    EXPECT_EQ(txbf("nothing.dat"), 20);
    setenv("PATH", saved_path.c_str(), 1);

    ZmuClose();
    EXPECT_EQ(txbf2(SystemFile(600).c_str()), 23);  // no session: no mailbox
}

// A download refused for its file says why in both reports: an empty file is empty, a file of
// another model names both models (the start-up report names the file the library saw refused).
TEST_F(Session, TheReportsOfARefusedDownloadSayWhy) {
    Board();
    ASSERT_EQ(zmuinit2(&info_), 0);
    std::vector<std::uint8_t> other_model(26428, 0);
    const std::string id = "SYSFILE ZMU-7400 V2.60";
    std::copy(id.begin(), id.end(), other_model.begin() + 516);
    const std::string models =
        "the file holds system data of a ZMU-7400, the controller is a ZMU-7100";
    // A task code file of 1608 bytes, its first 16 bytes, and the file one byte short: the cut
    // files are refused before anything is sent.
    std::vector<std::uint8_t> task_file(1608, 0);
    const std::string task_id = "CNC ZMU-7100 V2.60";
    task_file[0] = 1;
    std::copy(task_id.begin(), task_id.end(), task_file.begin() + 516);
    const std::vector<std::uint8_t> first16(task_file.begin(), task_file.begin() + 16);
    const std::vector<std::uint8_t> short_one(task_file.begin(), task_file.end() - 1);
    const std::string sixteen =
        "the file holds 16 bytes, fewer than the 556 bytes of a file header";
    const std::string cut =
        "the task code file holds 1607 bytes and ends inside a code word: a whole file holds "
        "1604 or 1608 bytes (cut short or grown)";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int32_t controller_status;  // what the controller answers to a block
        int32_t status;
        std::string transfer, init;  // the texts, %F the file's path
        bool sent;
    } cases[] = {
        {"empty.dat",
         {},
         0,
         24,
         "Error [24], File - %F - is empty!",
         "Initialisation Error [24]!\n\n - the download of - %F - was refused: the file is empty!",
         false},
        {"zmu7400.dat", other_model, 22, 22,
         "Error [22], Invalid File type - %F -!\n - " + models + "!",
         "Initialisation Error [22]!\n\n - the download of - %F - was refused: " + models + "!",
         true},
        {"t16.CNC", first16, 0, 22, "Error [22], Invalid File type - %F -!\n - " + sixteen + "!",
         "Initialisation Error [22]!\n\n - the download of - %F - was refused: " + sixteen + "!",
         false},
        {"cut.CNC", short_one, 0, 22, "Error [22], Invalid File type - %F -!\n - " + cut + "!",
         "Initialisation Error [22]!\n\n - the download of - %F - was refused: " + cut + "!",
         false},
    };
    const auto filled = [](std::string text, const std::string& path) {
        for (std::size_t at; (at = text.find("%F")) != std::string::npos;)
            text.replace(at, 2, path);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / c.name).string();
        WriteFile(path, c.bytes);
        Board().download_status = c.controller_status;
        Board().download_blocks.clear();
        EXPECT_EQ(txbf2(path.c_str()), c.status);
        EXPECT_EQ(Board().download_blocks.empty(), !c.sent);
        MsgToScreen(1);
        {
            StderrCapture err;
            txbfErrorReport(path.c_str(), c.status);
            EXPECT_EQ(err.text(), "ZMU-T5 error message: " + filled(c.transfer, path) + "\n");
        }
        StderrCapture err;
        InitZmuErrorReport(c.status);
        EXPECT_EQ(err.text(), "ZMU-T5 error message: " + filled(c.init, path) + "\n");
        MsgToScreen(0);
    }
}

TEST_F(Session, ReportTexts) {
    const struct {
        int32_t (*report)(const char*, int32_t);
        int32_t code;
        const char* text;
    } cases[] = {
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 31,
         "Initialisation Error [31]!\n\n - No controller found!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 32,
         "Initialisation Error [32]!\n\n - zr_MOS Operating System\nnot loaded or stopped?"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 34,
         "Initialisation Error [34]!\n\n - Driver \u00bbzqnmc\u00ab could not be opened!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 33,
         "Initialisation Error [33]!\n\n - zr_MOS Incorrect revision!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 35,
         "Initialisation Error [35]!\n\n - Error - 1 when mapping physical memory!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 36,
         "Initialisation Error [36]!\n\n - Error - 2 when mapping physical memory!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 37,
         "Initialisation Error [37]!\n\n - Error when unmapping physical memory!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 38,
         "Initialisation Error [38]!\n\n - Access not possible!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 39,
         "Initialisation Error [39]!\n\n - no mailbox interface!"},
        {[](const char*, int32_t c) { return InitZmuErrorReport(c); }, 40,
         "Initialisation Error [40]!\n\n - Error not classified here [40]!"},
        {txbfErrorReport, 20, "Error [20], File not found - a.cnc -!"},
        {txbfErrorReport, 21, "Error [21], File - a.cnc - to large to fit in ZMU-T5 memory!"},
        {txbfErrorReport, 22, "Error [22], Invalid File type - a.cnc -!"},
        {txbfErrorReport, 24, "Error [24], Invalid Task Numer - a.cnc -!"},
        {txbfErrorReport, 23, "Error not classified here [23]!"},
        {BootErrorReport, 10, "Boot Error [10]!\n\n - invalid boot file name - a.cnc -!"},
        {BootErrorReport, 11, "Boot Error [11]!\n\n - File could not be opened - a.cnc -!"},
        {BootErrorReport, 12,
         "Boot Error [12]!\n\n - Unrecognised file format (not ELF) - a.cnc -!"},
        {BootErrorReport, 13,
         "Boot Error [13]!\n\n - Invalid ELF-Format or transmit failure - a.cnc -!"},
        {BootErrorReport, 14, "Boot Error [14]!\n\n - Error not classified here [14]!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MsgToScreen(0);
        {
            StderrCapture err;
            EXPECT_EQ(c.report("a.cnc", c.code), static_cast<int32_t>(std::strlen(c.text)));
            EXPECT_EQ(err.text(), "");
        }
        MsgToScreen(1);
        StderrCapture err;
        EXPECT_EQ(c.report("a.cnc", c.code), 1);
        EXPECT_EQ(err.text(), std::string("ZMU-T5 error message: ") + c.text + "\n");
        EXPECT_EQ(c.report("a.cnc", 0), 0);
    }
    StderrCapture err;
    EXPECT_EQ(WEP(), 1);
    EXPECT_EQ(err.text(), "ZMUT5 status message: WEP()\n");
}

class SessionTwoCards : public Session {
  protected:
    SessionTwoCards() : Session(2) {}
};

// Another process holds the card mutex: the command gives up after 5000 ms without touching the
// mailbox; once that process is killed, the next command takes the abandoned mutex and runs.
// The test uses card index 1, so that it never holds up the other tests, which use card 0.
TEST_F(SessionTwoCards, AMutexHeldElsewhereFailsTheCommandUntilItsOwnerDies) {
    FakeBoard first(cards_[0]);
    FakeBoard second(cards_[1]);
    second.os.sysdataloaded = 1;
    second.On(26, [](Command& c) {
        c.Int();
        c.ReplyDouble(6.5);
    });
    // The start on card 0 finds both cards; then card 1 is selected and started.
    ASSERT_EQ(zmuinit2(&info_), 0);
    ASSERT_EQ(CardSelect(1), 1);
    ASSERT_EQ(zmuinit2(&info_), 0);
    const std::size_t before = second.received().size();

    // The card's mutex is named after its position on the bus, not after its index here.
    Child holder({ZMUT5_MUTEX_HOLDER, CardMutexName(cards_[1])});
    ASSERT_TRUE(holder.WaitFor("held\n", 5000)) << holder.output();
    ZmuAxisRecord r{};
    r.an = 0;
    EXPECT_EQ(rdjac(&r), -4);
    EXPECT_EQ(double{r.jac}, 0.0);
    EXPECT_EQ(second.received().size(), before);

    holder.Kill(SIGKILL);
    EXPECT_EQ(holder.Wait(5000), -1);
    EXPECT_EQ(rdjac(&r), 1);
    EXPECT_EQ(double{r.jac}, 6.5);
    for (const Received& c : first.received()) EXPECT_NE(c.number, 26);
}

}  // namespace
