// The character device end to end: the board program runs a card in paced time, and this process
// is one of the controller's own programs. Through libaxrt it opens the device, maps the device
// mailbox buffer and runs host commands through the dispatcher, and gets the same answers as
// through the card's mailbox; the tool zrmosctl shows the status tree and the /proc entry.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "axrt.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"
#include "zmu/wire/axisrecord.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxiplace.h"
#include "zmu/wire/statustree.h"
#include "zmu/simboard/vcard.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;

// A host command's parameter and the kind of each reply item.
using Param = std::variant<std::int32_t, double, std::string>;
// Runs a real board program and compares two routes to it: a device handle from libaxrt and the
// card's mailbox. The fixture starts the board and opens both; DevicePath::Run and RunMailbox then
// take the same Param and Reply lists, so one table row can go through both and the decoded values
// be compared as doubles. Buffer has to map the device buffer before a DevicePath can run a
// command. Further tests cover the device's own rules, clients that never read, and the printed
// output of the tool.
enum class Reply { Int, Double, Block48 };

// The device mailbox buffer of an open device, filled and read by the mailbox's alignment rule.
class DevicePath {
  public:
    // Owns neither the handle nor the mapping; both have to outlive the object.
    DevicePath(int handle, std::byte* buffer) : handle_(handle), buffer_(buffer) {}

    // Runs `command` with `params`: the result word, and the replies in `out`.
    std::int32_t Run(std::int32_t command, const std::vector<Param>& params,
                     const std::vector<Reply>& replies, std::vector<double>& out) {
        // Works with absolute addresses, since alignment applies to the address. The mapping
        // starts on a page, so an int32 at byte 4 ends at byte 8, already a multiple of 8 for a
        // double that follows.
        std::uintptr_t at = Address(AXRT_COMMAND_DATA_OFFSET);
        for (const Param& p : params) {
            if (const auto* i = std::get_if<std::int32_t>(&p)) at = Put(at, i, 4, 4);
            if (const auto* d = std::get_if<double>(&p)) at = Put(at, d, 8, 8);
            // The terminating zero is sent too, and a string may start at any byte.
            if (const auto* s = std::get_if<std::string>(&p))
                at = Put(at, s->c_str(), s->size() + 1, 1);
        }
        const std::int32_t cleared = 0;  // as a host clears it before it posts
        // A command that writes no result word then reads back as 0 and not as the number of the
        // command before it.
        std::memcpy(buffer_ + AXRT_RESULT_OFFSET, &cleared, sizeof cleared);
        // 55 is only a marker: if the request left the record untouched, the check for 0 below
        // would fail.
        zmu::wire::axrt::Command c{command, 55};
        EXPECT_EQ(axrt_ioctl(handle_, AXRT_COMMAND, &c), 0);
        // This is the outcome of the request itself; what the command answered stands in the
        // result word of the buffer.
        EXPECT_EQ(c.result, 0);
        std::int32_t result;
        std::memcpy(&result, buffer_ + AXRT_RESULT_OFFSET, sizeof result);
        at = Address(AXRT_REPLY_DATA_OFFSET);
        for (Reply r : replies) at = Get(at, r, out);
        return result;
    }

  private:
    std::uintptr_t Address(std::size_t offset) const {
        return reinterpret_cast<std::uintptr_t>(buffer_ + offset);
    }
    std::uintptr_t Put(std::uintptr_t at, const void* p, std::size_t n, std::size_t alignment) {
        // The result word is the limit, so parameters have to end before byte 102404.
        const auto start = *zmu::wire::MxiPlace(at, Address(AXRT_RESULT_OFFSET), n, alignment);
        std::memcpy(reinterpret_cast<void*>(start), p, n);
        return start + n;
    }
    std::uintptr_t Get(std::uintptr_t at, Reply r, std::vector<double>& out) {
        const std::size_t n = r == Reply::Int ? 4 : r == Reply::Double ? 8 : 48;
        // Replies may run to the end of the buffer. A Block48 is placed once as a whole, with the
        // alignment of its int32 items.
        const auto start = *zmu::wire::MxiPlace(at, Address(zmu::wire::axrt::kDeviceBufferSize), n,
                                                r == Reply::Double ? 8 : 4);
        // Steps by item size: a Block48 yields 48 / 4 = 12 values, while an Int or a Double yields
        // one.
        for (std::size_t k = 0; k < n; k += (r == Reply::Double ? 8 : 4)) {
            if (r == Reply::Double) {
                double d;
                std::memcpy(&d, reinterpret_cast<const void*>(start + k), 8);
                out.push_back(d);
            } else {
                std::int32_t i;
                std::memcpy(&i, reinterpret_cast<const void*>(start + k), 4);
                // A double holds any int32 exactly, so comparing the widened values loses nothing.
                out.push_back(i);
            }
        }
        return start + n;
    }

    int handle_;
    std::byte* buffer_;
};

// The same command through the card's mailbox.
std::int32_t RunMailbox(zmu::mxi::Mailbox& m, std::int32_t command,
                        const std::vector<Param>& params, const std::vector<Reply>& replies,
                        std::vector<double>& out) {
    // The previous command has to be finished before begin starts a new set of parameters.
    EXPECT_TRUE(m.wait_idle());
    m.begin();
    for (const Param& p : params) {
        if (const auto* i = std::get_if<std::int32_t>(&p)) m.put_int(*i);
        if (const auto* d = std::get_if<double>(&p)) m.put_double(*d);
        if (const auto* s = std::get_if<std::string>(&p)) m.put_block(s->c_str(), s->size() + 1, 1);
    }
    m.post(command);
    // Commands without an answer leave the cleared result word: wait for the command word.
    EXPECT_TRUE(m.wait_idle());
    const std::int32_t result = m.result_word();
    for (Reply r : replies) {
        // A missing reply becomes -12345, which keeps the list at its expected length and shows up
        // as a plain mismatch.
        if (r == Reply::Int) out.push_back(m.get_int().value_or(-12345));
        if (r == Reply::Double) out.push_back(m.get_double().value_or(-12345.0));
        // Twelve int32 items, the same split DevicePath::Get makes of its 48 bytes.
        if (r == Reply::Block48)
            for (int k = 0; k < 12; ++k) out.push_back(m.get_int().value_or(-12345));
    }
    return result;
}

// Each test gets its own board process and state directory; the process number in the directory's
// name keeps test programs running side by side apart.
class AxrtBoard : public testing::Test {
  protected:
    AxrtBoard()
        : state_(fs::temp_directory_path() / ("axrt-board-" + std::to_string(getpid()))),
          card_(cards_[0]) {
        fs::create_directories(state_);
        // Has to come before the board starts and before axrt_open, because the card's state
        // directory lies under this variable and the child process inherits it.
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
        const fs::path env = state_ / "env";
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before the board program starts.
        std::ofstream(env) << "NumberAxis=4\n";
        board_ = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD_PATH, card_, state_,
            std::vector<std::string>{"--time", "paced", "--env", env.string()});
    }
    ~AxrtBoard() override {
        // Takes things down in reverse: the mapping and the handle first, then the mailbox, then
        // the board program, and its directory last. The checks allow for a SetUp that stopped
        // half way.
        if (buffer_ != nullptr) axrt_munmap(buffer_, zmu::wire::axrt::kDeviceBufferSize);
        if (handle_ >= 0) axrt_close(handle_);
        mailbox_.reset();
        board_.reset();
        fs::remove_all(state_);
    }
    void SetUp() override {
        // Waiting is done here and not in the constructor, where a fatal ASSERT cannot be used.
        // The device is opened only once the board reports that it runs.
        ASSERT_TRUE(board_->WaitFor("running\n", 60s)) << board_->output();
        mailbox_ = zmu::mxi::Mailbox::open(card_);
        handle_ = axrt_open(card_, 0);
        ASSERT_GE(handle_, 0) << board_->output();
    }
    // Maps the device mailbox buffer at the address request 11 gives.
    std::byte* Buffer() {
        zmu::wire::axrt::Region r{AXRT_REGION_DEVICE_BUFFER, 0, 0};
        EXPECT_EQ(axrt_ioctl(handle_, AXRT_REGION, &r), 0);
        // Replies start at byte 102408, so this size leaves 10240 bytes for them.
        EXPECT_EQ(r.size, 112648);
        // Starts nonzero, so the check for 0 proves that a successful mapping clears it.
        int error = 1;
        // The record holds the address as a signed int32; going through uint32 keeps one with the
        // top bit set from being sign-extended to 64 bits.
        buffer_ = static_cast<std::byte*>(axrt_mmap(handle_, static_cast<std::size_t>(r.size),
                                                    static_cast<std::uint32_t>(r.address), &error));
        EXPECT_EQ(error, 0);
        // Also kept in the member, so that the destructor can unmap it.
        return buffer_;
    }
    // The command line goes through the shell, so `args` may hold a redirection. Without 2>&1 only
    // standard output is returned.
    std::string Tool(const std::string& args) {
        std::string out;
        std::FILE* p = popen(
            (std::string(ZRMOSCTL_PATH) + " --card " + std::to_string(card_) + " " + args).c_str(),
            "r");
        // A tool that could not be started gives an empty string.
        if (p == nullptr) return out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }

    // Declared first because card_ is initialised from it. It is also destroyed last, so the card
    // stays claimed until the board program has stopped.
    zmu::testcards::ClaimedCards cards_;
    fs::path state_;
    unsigned card_;
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox_;
    int handle_ = -1;
    std::byte* buffer_ = nullptr;
};

TEST_F(AxrtBoard, CommandsThroughTheDeviceAnswerAsThroughTheMailbox) {
    DevicePath device(handle_, Buffer());
    // Constructing the DevicePath only stores the pointer; a failed mapping has to be caught here,
    // before the first Run writes through it.
    ASSERT_NE(buffer_, nullptr);
    struct Row {
        const char* what;
        std::int32_t command;
        std::vector<Param> params;
        std::vector<Reply> replies;
    };
    // The last two rows list no replies, so only their result words are compared. The board has
    // four axes, 0 to 3, which makes axis 4 the first one out of range.
    const std::vector<Row> rows = {
        {"OS information", cmd::zmuinit2, {}, {Reply::Block48}},
        {"OS version", cmd::rdOsVersion, {std::int32_t{0}}, {Reply::Int}},
        {"sample time", cmd::rdSampleTime, {}, {Reply::Int}},
        {"jog acceleration", cmd::rdjac, {std::int32_t{1}}, {Reply::Double}},
        {"filter parameters", cmd::rdf, {std::int32_t{0}}, std::vector<Reply>(6, Reply::Double)},
        {"axis status", cmd::rdaxst, {std::int32_t{3}}, {Reply::Int}},
        {"user integer", cmd::rdci, {std::int32_t{5}}, {Reply::Int}},
        {"user double", cmd::rdcd, {std::int32_t{7}}, {Reply::Double}},
        {"boot key", cmd::getEnvStr, {std::int32_t{11}, std::string("NumberAxis")}, {Reply::Int}},
        {"axis out of range", cmd::rdjac, {std::int32_t{4}}, {}},
        {"unknown number", 9999, {}, {}},
    };
    // Values written through the device are read through the mailbox and the other way round.
    std::vector<double> ignored;
    // wrjac answers with its own number, while wrci and wrcd leave the cleared 0. These writes
    // also give the rows below values other than defaults to read.
    ASSERT_EQ(device.Run(cmd::wrjac, {std::int32_t{1}, 12.5}, {}, ignored), cmd::wrjac);
    ASSERT_EQ(device.Run(cmd::wrci, {std::int32_t{5}, std::int32_t{77}}, {}, ignored), 0);
    ASSERT_EQ(RunMailbox(*mailbox_, cmd::wrcd, {std::int32_t{7}, 2.25}, {}, ignored), 0);
    for (const Row& r : rows) {
        std::vector<double> by_mailbox, by_device;
        const std::int32_t m = RunMailbox(*mailbox_, r.command, r.params, r.replies, by_mailbox);
        const std::int32_t d = device.Run(r.command, r.params, r.replies, by_device);
        EXPECT_EQ(d, m) << r.what;
        EXPECT_EQ(by_device, by_mailbox) << r.what;
    }
    std::vector<double> v;
    // Each value is read by the route that did not write it: 12.5 and 77 went in through the
    // device, 2.25 through the mailbox. The results gather in `v` in that order.
    RunMailbox(*mailbox_, cmd::rdjac, {std::int32_t{1}}, {Reply::Double}, v);
    RunMailbox(*mailbox_, cmd::rdci, {std::int32_t{5}}, {Reply::Int}, v);
    device.Run(cmd::rdcd, {std::int32_t{7}}, {Reply::Double}, v);
    EXPECT_EQ(v, (std::vector<double>{12.5, 77, 2.25}));
}

TEST_F(AxrtBoard, CommandEightyFiveGivesTheSnapshotOfTheAxisRecord) {
    DevicePath device(handle_, Buffer());
    std::vector<double> unused;
    // Seeds axis 2 with a recognisable value that both layouts have to show.
    ASSERT_EQ(device.Run(cmd::wrjac, {std::int32_t{2}, 3.75}, {}, unused), cmd::wrjac);
    ASSERT_TRUE(mailbox_->wait_idle());
    mailbox_->begin();
    mailbox_->put_int(2);
    mailbox_->post(cmd::rdap);
    ASSERT_EQ(mailbox_->wait_result(cmd::rdap), cmd::rdap);
    zmu::wire::AxisRecord record;
    // The mailbox delivers the full AxisRecord; the device delivers the differently laid out Tsrp
    // below, so the two are compared field by field.
    ASSERT_TRUE(mailbox_->get_block(&record, sizeof record, 8));

    ASSERT_EQ(device.Run(cmd::rdap, {std::int32_t{2}}, {}, unused), cmd::rdap);
    zmu::wire::axrt::Tsrp t;
    // Copied from the start of the reply data without the placing rule: 102408 is a multiple of 8,
    // so no padding comes first.
    std::memcpy(&t, buffer_ + AXRT_REPLY_DATA_OFFSET, sizeof t);
    EXPECT_EQ(t.an, 2);
    EXPECT_EQ(t.jac, 3.75);
    // Both arrays list the fields in the same order, so the index printed on a mismatch names the
    // field: 3 is jac.
    const double snapshot[] = {t.kp,  t.ki,  t.kd,  t.jac, t.jvl, t.hac,
                               t.sll, t.slr, t.ipw, t.mpe, t.gf};
    const double from_record[] = {record.kp,  record.ki,  record.kd,  record.jac,
                                  record.jvl, record.hac, record.sll, record.slr,
                                  record.ipw, record.mpe, record.gf};
    for (std::size_t i = 0; i < std::size(snapshot); ++i)
        EXPECT_EQ(snapshot[i], from_record[i]) << i;
    EXPECT_EQ(t.axst, record.axst);
    EXPECT_EQ(t.lp, 0.0);
    EXPECT_EQ(t.aux, 0.0);
}

TEST_F(AxrtBoard, OpenReadAndMappingsFollowTheDeviceRules) {
    EXPECT_EQ(axrt_open(card_, 16), -ENOMEM);
    // Minor 1 is within the limit of 16 and fails for want of a board behind it.
    EXPECT_EQ(axrt_open(card_, 1), -ENODEV);
    EXPECT_EQ(axrt_open(card_ + 1, 0), -ENOENT);  // no board program serves that card

    char text[64] = {};
    // The text is 23 characters, counting the leading carriage return and line feed, and its
    // terminating zero makes 24.
    EXPECT_EQ(axrt_read(handle_, text, sizeof text), 24);
    EXPECT_STREQ(text, "\r\naxrt mode: use dmesg!");
    // One byte less than the whole text gives nothing at all, not a shortened text.
    EXPECT_EQ(axrt_read(handle_, text, 23), 0);
    // Refused inside the library; no message is sent.
    EXPECT_EQ(axrt_ioctl(handle_, AXRT_BOARD_INFO, nullptr), -EFAULT);
    // This request copies no record, so the null passes the library's check and the error comes
    // from the device.
    EXPECT_EQ(axrt_ioctl(handle_, 0x20007401u, nullptr), -ENOTTY);

    std::array<std::int32_t, 17> info{};
    ASSERT_EQ(axrt_ioctl(handle_, AXRT_BOARD_INFO, info.data()), 0);
    EXPECT_EQ(info[0], 100);
    std::int32_t runs = 0;
    ASSERT_EQ(axrt_ioctl(handle_, AXRT_TIMER_RUNS, &runs), 0);
    EXPECT_EQ(runs, 1);

    int error = 0;
    EXPECT_EQ(axrt_mmap(handle_, 4096, 0x3C000000u, &error), nullptr);  // the register window
    EXPECT_EQ(error, -EAGAIN);
    // 123 is not a multiple of the page size.
    EXPECT_EQ(axrt_mmap(handle_, 4096, 123, &error), nullptr);
    EXPECT_EQ(error, -EINVAL);
    // The memory pool's start is the mailbox, the same bytes the host sees.
    void* pool = axrt_mmap(handle_, 4096, 0, &error);
    ASSERT_NE(pool, nullptr);
    // No command is running at this point, so the two views cannot change while they are compared.
    EXPECT_EQ(std::memcmp(pool, mailbox_->area().data(), 4096), 0);
    axrt_munmap(pool, 4096);

    struct stat st {};
    ASSERT_EQ(
        stat((state_ / "zmu" / ("card" + std::to_string(card_)) / "dev" / "axrt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Connecting to a Unix socket needs write permission on its file, so the owner and the group
    // can use the device.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// A client that connects to one of the board's sockets, sends requests as fast as the socket
// takes them and never reads a reply; its connection stays open for the life of the object.
class SilentClient {
  public:
    SilentClient(const fs::path& path, const void* request, std::size_t length)
        : fd_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        // On failure the descriptor is kept for Close, and connected() tells the test.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        connected_ = true;
        // MSG_DONTWAIT makes a full queue end the loop instead of blocking the test; the count is
        // only an upper bound.
        for (int i = 0; i < 100000; ++i)
            if (send(fd_, request, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) break;
    }
    ~SilentClient() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call harmless, as the destructor closes again after the test has done so.
        fd_ = -1;
    }
    bool connected() const { return connected_; }

  private:
    int fd_;
    bool connected_ = false;
};

// Whether the process has ended (a zombie not reaped yet, or gone).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No readable entry under /proc means the process is gone.
    if (!std::getline(stat, line)) return true;
    // The process name stands in parentheses and may itself hold spaces or a closing one, so the
    // state letter is looked for after the last: "12 (a) b) Z 1" still gives Z.
    const std::size_t end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && line.compare(end_of_name + 1, 3, " Z ") == 0;
}

// Clients that never read their replies, one on the device socket and one on the control socket:
// the board serves the other clients, and SIGTERM stops it while they are still connected.
TEST_F(AxrtBoard, AClientThatNeverReadsHoldsUpNeitherOtherClientsNorTheStop) {
    const fs::path dev = fs::path(zmu::board::vcard::state_dir(card_));
    zmu::wire::axrt::SocketRequest unopened{99, 0, 0, 0, 0};  // answered -EBADF, again and again
    SilentClient device(dev / zmu::wire::axrt::kDeviceSocket, &unopened, sizeof unopened);
    zmu::wire::statustree::Request list{zmu::wire::statustree::kOpList, 0, 0, 0, 0};
    SilentClient control(dev / zmu::wire::axrt::kControlSocket, &list, sizeof list);
    ASSERT_TRUE(device.connected() && control.connected());

    // Runs on its own thread so that a board that hangs becomes a timed failure. The main thread
    // leaves handle_ alone meanwhile.
    auto served = std::async(std::launch::async, [&] {
        zmu::wire::axrt::Region r{AXRT_REGION_DEVICE_BUFFER, 0, 0};
        return axrt_ioctl(handle_, AXRT_REGION, &r) == 0 && r.size == 112648;
    });
    auto shown =
        std::async(std::launch::async, [&] { return Tool("zrmos/attributes/number_axis"); });
    const bool in_time = served.wait_for(60s) == std::future_status::ready &&
                         shown.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(in_time) << "another client waits for the one that never reads";
    // Dropping the silent clients lets the stuck calls finish; otherwise get() below and the
    // destructors of the futures would wait without end.
    if (!in_time) {
        device.Close();
        control.Close();
    }
    EXPECT_TRUE(served.get());
    EXPECT_EQ(shown.get(), "4\n");

    // Both silent clients are still connected here, which is the situation under test.
    kill(board_->pid(), SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!Ended(board_->pid()) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    // Checked once more, since the loop also ends when the time is up.
    EXPECT_TRUE(Ended(board_->pid())) << "the stop waits for the client that never reads";
    device.Close();
    control.Close();
}

TEST_F(AxrtBoard, TheToolShowsTheStatusTreeAndTheProcEntry) {
    // No name on the command line prints the whole tree. This runs before the write further down,
    // because it expects the sample time of 1000.
    const std::string all = Tool("");
    // A new card's flash holds no parameter block, so every axis reports a configuration error.
    for (const char* line :
         {"zrmos/attributes/number_axis = 4\n", "zrmos/attributes/sample_time = 1000\n",
          "zrmos/axis/A04/motortype = Servo\n", "zrmos/axis/A01/configuration_error = yes\n",
          "zrmos/fpga/boardtype = 03.00\n", "zrmos/status/sysfile_loaded = 0\n",
          "zrmos/version/build = 2.6.0.000-426393b21\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    // The tree numbers axes from 1, so four axes end at A04.
    EXPECT_EQ(all.find("zrmos/axis/A05/"), std::string::npos);
    // The axis status as the mailbox reads it.
    std::vector<double> axst;
    RunMailbox(*mailbox_, cmd::rdaxst, {std::int32_t{1}}, {Reply::Int}, axst);
    ASSERT_EQ(axst.size(), 1u);
    char text[16];
    // The tool prints at least four hexadecimal digits: a status of 16 would read 0x0010.
    std::snprintf(text, sizeof text, "0x%04x\n", static_cast<unsigned>(axst[0]));
    // Axis 1 of the command is A02 in the tree, and dots separate the parts of a name as well as
    // slashes do.
    EXPECT_EQ(Tool("zrmos.axis.A02.axis_status"), text);
    // The message goes to standard error, so the shell has to merge it into what Tool reads.
    EXPECT_EQ(Tool("zrmos/status/timer/jitter=2 2>&1"),
              "zrmosctl: zrmos/status/timer/jitter: Invalid argument\n");
    // A successful write prints nothing; the next line reads the value back.
    EXPECT_EQ(Tool("zrmos/attributes/sample_time=250"), "");
    EXPECT_EQ(Tool("zrmos/attributes/sample_time"), "250\n");
    // rfind with position 0 tests for a prefix, leaving open the address that follows 0x.
    EXPECT_EQ(
        Tool("--proc axrt")
            .rfind("Veltrona  axrt LKM driver, version: 1.0.2.\n#0: Veltrona AXRT-7100 @ 0x", 0),
        0u);
    EXPECT_NE(Tool("--list").find("0555 zrmos/status/timer/\n"), std::string::npos);
}

}  // namespace
