// Exports of files and command lines on the controller: a controller file's name, sending and
// fetching a file block by block, a command line, and the kernel log and EtherCAT diagnosis
// fetched through both.
//
// Names on the controller are plain names of its file folder (zmu/wire/filename.h); a name
// outside that rule is refused here with 52 before anything is sent, and the controller refuses
// it too. Local paths give their name part (after the last "/" or "\\"). A fetched file arrives
// in as many blocks as it needs: the controller sends at most what its reply area holds per
// block, and the fetch ends with the first block shorter than that.
//
// Every call here first asks the controller whether it offers these functions (the option
// probe). A controller that answers the probe late is waited for, and one that does not answer
// gives the wait's time-out (-3 or -4), never 33 or a refused name.
//
// The controller keeps one file name and one open file per card. A transfer therefore holds the
// card mutex from its first command to its last, so that no other thread or process can put its
// name or open between two blocks. A fetch re-opens, under its hold, the file this thread asked
// for last with ecFileToRead; the local file is written under a name of its own and takes its
// name only when the fetch is complete.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library.h"
#include "zmu/files/files.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/filename.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

// Statuses of these exports.
constexpr std::int32_t kNotAvailable = 33;  // the controller does not offer the functions
constexpr std::int32_t kNoMailbox = 38;
constexpr std::int32_t kBadName = 52;    // empty, too long, outside the rule, or refused
constexpr std::int32_t kLocalFile = 53;  // the local file cannot be opened
constexpr std::int32_t kEmptyOrNoMemory = 54;
constexpr std::int32_t kStatusBit = static_cast<std::int32_t>(0x80000000u);
// Oldest controller kernel that runs command lines.
constexpr std::int32_t kCommandLineVersion = 253154;
constexpr std::size_t kBlock = wire::kMaxTransferBlock;
constexpr std::size_t kReplyBlock = wire::kMxiFileReplyBlock;

constexpr char kDmesgCommand[] = "/bin/ash /bin/ash -c /bin/dmesg-c>/tmp/";
constexpr char kECdiagCommand[] = "/bin/ash /bin/ash -c /opt/etherlab/bin/ethercat_diag-v>/tmp/";
// The kernel log without clearing it.
constexpr char kDmesgReadCommand[] = "/bin/ash /bin/ash -c /bin/dmesg>/tmp/";

// The kernel log is read without clearing it first and kept in the local file; only then does
// the clearing form run, and its output (the same log and whatever came since) replaces the
// local file. A log that cannot be written locally is therefore never cleared.
constexpr const char* kDmesgCommands[] = {kDmesgReadCommand, kDmesgCommand};
constexpr const char* kECdiagCommands[] = {kECdiagCommand};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A local file to send, opened only when it is a regular file: a FIFO is never waited for and a
// device never read without end.
std::FILE* OpenLocalForReading(const char* path) {
    if (path == nullptr) return nullptr;
    const int fd = zmu::files::OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

// The controller file this thread announced last with ecFileToRead, and on which card.
struct PendingRead {
    std::int32_t card = -1;
    std::string name;
};
thread_local PendingRead pending_read;

// A local file written under a name of its own beside its path, which takes the path's name on
// Commit; dropped when not committed. A path that names anything but a regular file (a folder, a
// FIFO, a device, a link) is refused before anything is fetched.
class LocalFile {
  public:
    explicit LocalFile(const char* path) {
        if (path != nullptr && *path != '\0') file_.Open(path);
    }
    bool is_open() const { return file_.is_open(); }
    bool Write(std::span<const std::uint8_t> bytes) { return file_.Write(bytes); }
    bool Commit() { return file_.Commit() == zmu::files::WriteStatus::Ok; }

  private:
    zmu::files::ReplacingFile file_;
};

// The status of a transaction that could not run: 38 for a card without a mailbox.
std::int32_t Status(const Transaction& t) {
    return t.status() == wire::kInitNoMailbox ? kNoMailbox : t.status();
}

// The option probe: the controller's answer (0: no such functions), or the wait's status.
struct Probe {
    std::int32_t status = 0;
    std::int32_t answer = 0;
};
Probe OptionProbe(CardRef card, SendKind kind) {
    Transaction t(card);
    Probe p;
    p.status = t.Send(kind, cmd::ec_chk_option);
    if (p.status == wire::kInitNoMailbox) p.status = kNoMailbox;
    if (p.status == 0 && !t.Get(p.answer)) p.answer = 0;
    return p;
}

// A wait that ended without its word: the controller did not answer in time.
bool TimedOut(std::int32_t status) {
    return status == wire::kMailboxResultTimeout || status == wire::kMailboxCommandTimeout;
}

// The probe that opens a file transfer and a command line. Its own wait is the short one (about
// 3 ms), which a controller busy for a few milliseconds misses; the probe is then asked once
// more with the long wait, after the controller has ended the late one (the transaction's first
// wait). A busy controller is so never taken for one without these functions, and one that does
// not answer at all ends with the time-out.
Probe TransferProbe(CardRef card) {
    const Probe first = OptionProbe(card, SendKind::W);
    return TimedOut(first.status) ? OptionProbe(card, SendKind::Z) : first;
}

// The controller kernel's version (0 when it cannot be read).
std::int32_t OsVersion(CardRef card) {
    Transaction t(card);
    t.Put(std::int32_t{0});
    t.Send(SendKind::W, cmd::rdOsVersion);
    std::int32_t v = 0;
    return t.Get(v) ? v : 0;
}

std::string_view NamePart(std::string_view path, bool local) {
    const std::size_t cut = local ? path.find_last_of("/\\") : path.find_last_of('\\');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// One name or text with its terminator as the command's parameter, the echo waited for.
std::int32_t SendText(CardRef card, std::int32_t op, std::string_view text, SendKind kind,
                      std::int32_t* answer = nullptr) {
    Transaction t(card);
    t.PutBlock(text.data(), text.size(), 1);
    t.PutBlock("", 1, 1);
    const std::int32_t r = t.Send(kind, op);
    if (r == 0 && answer != nullptr && !t.Get(*answer)) return kStatusRefused;
    return r == wire::kInitNoMailbox ? kNoMailbox : r;
}

std::int64_t FileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

// One block of the file being sent: the size word (the total before the first block, the block's
// length before the others) and the bytes. 0 or the failing status.
std::int32_t SendBlock(CardRef card, bool first, std::int64_t total, const std::uint8_t* data,
                       std::size_t n) {
    Transaction t(card);
    if (t.status() != 0) return Status(t);
    t.Put(static_cast<std::int32_t>(first ? total : static_cast<std::int64_t>(n)));
    t.PutBlock(data, n, 1);
    if (const std::int32_t r = t.Send(SendKind::W, first ? cmd::wrFileFirst : cmd::wrFile))
        return r;
    std::int32_t unused = 0;
    t.Get(unused);
    return 0;
}

// One block of the file being fetched into `buffer`: its length, or nothing with `status` set.
std::optional<std::size_t> FetchBlock(CardRef card, std::vector<std::uint8_t>& buffer,
                                      std::int32_t& status) {
    Transaction t(card);
    if (t.status() != 0) return status = Status(t), std::nullopt;
    t.Put(static_cast<std::int32_t>(kBlock));
    if ((status = t.Send(SendKind::W, cmd::ReqSendFileBlock)) != 0) return std::nullopt;
    std::int32_t n = -1;
    // A length the reply area cannot hold is no block of this controller.
    if (!t.Get(n) || n < 0 || static_cast<std::size_t>(n) > buffer.size() ||
        !t.GetBlock(buffer.data(), static_cast<std::size_t>(n), 1))
        return status = kStatusRefused, std::nullopt;
    return static_cast<std::size_t>(n);
}

// The result of the fetching exports: a status with bit 31 (and not bit 30) becomes its negative,
// anything else stays.
std::int32_t Negative(std::int32_t r) {
    return r < 0 && (r & 0x40000000) == 0 ? -(r & 0x7FFFFFFF) : r;
}

std::int32_t FetchInto(CardRef card, LocalFile& f);

// Runs "COMMAND>/tmp/NAME" on the controller for each command of `commands` in turn and fetches
// its output into the local path, each time committed whole before the next command runs.
std::int32_t FetchWithCommands(CardRef card, std::span<const char* const> commands,
                               const char* local_path) {
    if (local_path == nullptr) return -kBadName;
    const std::string_view name = NamePart(local_path, true);
    if (!wire::IsControllerFileName(name)) return -kBadName;
    // Each command's last word, "COMMAND>/tmp/NAME", must be one the controller takes.
    std::size_t longest = 0;
    for (const std::string_view prefix : commands)
        longest = std::max(longest, prefix.size() - prefix.rfind(' ') - 1);
    if (longest + name.size() > wire::kCommandLineWordMax) {
        Messages().showf(kErrorCaption, zmu::win::MsgIcon::error,
                         "The controller takes a local file name of at most %zu characters here, "
                         "not %zu: \"%.*s\".",
                         wire::kCommandLineWordMax - longest, name.size(),
                         static_cast<int>(name.size()), name.data());
        return -kBadName;
    }
    // The commands, the opens and the fetches under one hold of the card.
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    std::int32_t result = 0;
    for (const char* prefix : commands) {
        // The local file first: a command like "dmesg -c" empties what it reads, so it runs only
        // when its text has somewhere to go.
        LocalFile f(local_path);
        if (!f.is_open()) return -kLocalFile;
        const std::string text = prefix + std::string(name);
        if (const std::int32_t r = api::wrCmdLine(card, text.c_str()); r != 0)
            return r > 0 ? -r : r;
        const std::string controller_name(name);
        if (const std::int32_t size = api::ecFileToRead(card, controller_name.c_str()); size < 0)
            return Negative(size);
        if ((result = Negative(FetchInto(card, f))) < 0) return result;
    }
    return result;
}

std::int32_t CommandLine(CardRef card, const char* text, bool wait) {
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    const Probe p = TransferProbe(card);
    if (p.status != 0) return p.status;
    if (p.answer == 0 || OsVersion(card) < kCommandLineVersion) return kNotAvailable;
    const std::size_t n = text != nullptr ? strnlen(text, wire::kControllerFileNameMax + 1) : 0;
    if (n == 0 || n > wire::kControllerFileNameMax) return kBadName;
    const std::int32_t r =
        SendText(card, cmd::wrCmdLine, {text, n}, wait ? SendKind::Z : SendKind::N);
    return wait ? r : 0;
}

}  // namespace

// ---- Names, sending and fetching --------------------------------------------------------------

int32_t api::wrFilename(CardRef card, const char* name) {
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    const Probe p = TransferProbe(card);
    if (p.status == kNoMailbox || TimedOut(p.status)) return p.status;
    if (p.status != 0 || p.answer == 0) return kNotAvailable;
    if (name == nullptr || !wire::IsControllerFileName(name)) return kBadName;
    return SendText(card, cmd::wrFilename, name, SendKind::W);
}

int32_t api::ecFileToRead(CardRef card, const char* name) {
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout | kStatusBit;
    const Probe p = TransferProbe(card);
    if (p.status != 0) return p.status | kStatusBit;
    if (p.answer == 0) return kNotAvailable | kStatusBit;
    const std::string_view part = name != nullptr ? NamePart(name, false) : std::string_view();
    if (!wire::IsControllerFileName(part)) return kBadName | kStatusBit;
    std::int32_t size = 0;
    const std::int32_t r = SendText(card, cmd::ecFileToRead, part, SendKind::W, &size);
    if (r != 0) return r | kStatusBit;
    pending_read = {card.index, std::string(part)};
    return size;
}

int32_t api::ReqSendFileBlock(CardRef card, const char* local_path) {
    LocalFile f(local_path);
    if (!f.is_open()) return kLocalFile | kStatusBit;
    return FetchInto(card, f);
}

namespace {

std::int32_t FetchInto(CardRef card, LocalFile& f) {
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kBlock);
    } catch (const std::bad_alloc&) {
        return kEmptyOrNoMemory | kStatusBit;
    }
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout | kStatusBit;
    // The file this thread asked for, opened again from its start under this hold: another
    // caller's name or open since then does not change what is fetched.
    const PendingRead pending = std::exchange(pending_read, PendingRead{});
    if (pending.card == card.index) {
        std::int32_t size = 0;
        if (const std::int32_t r =
                SendText(card, cmd::ecFileToRead, pending.name, SendKind::W, &size))
            return r | kStatusBit;
    }
    std::int64_t total = 0;
    for (;;) {
        std::int32_t status = 0;
        const std::optional<std::size_t> n = FetchBlock(card, buffer, status);
        if (!n) return status | kStatusBit;
        if (*n != 0 && !f.Write(std::span(buffer.data(), *n))) return kLocalFile | kStatusBit;
        total += static_cast<std::int64_t>(*n);
        if (*n < std::min(kBlock, kReplyBlock)) break;
    }
    if (!f.Commit()) return kLocalFile | kStatusBit;
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

}  // namespace

int32_t api::wrFile(CardRef card, const char* local_path) {
    File f(OpenLocalForReading(local_path));
    if (!f) return kLocalFile;
    // One hold from the name to the last block.
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    const std::string name(NamePart(local_path, true));
    const std::int32_t named = name.empty() ? kBadName : wrFilename(card, name.c_str());
    if (TimedOut(named)) return named;  // the controller did not answer: not a name it refused
    if (named != 0) return kBadName;
    const std::int64_t size = FileSize(f.get());
    if (size <= 0 || size > INT32_MAX) return kEmptyOrNoMemory;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, kBlock)));
    } catch (const std::bad_alloc&) {
        return kEmptyOrNoMemory;
    }
    for (std::int64_t sent = 0; sent < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - sent, kBlock));
        if (std::fread(buffer.data(), 1, n, f.get()) != n) return kLocalFile;
        if (const std::int32_t r = SendBlock(card, sent == 0, size, buffer.data(), n)) return r;
        sent += static_cast<std::int64_t>(n);
    }
    return 0;
}

// ---- Command lines ----------------------------------------------------------------------------

int32_t api::wrCmdLine(CardRef card, const char* text) {
    return CommandLine(card, text, true);
}
int32_t api::wrCmdLineX(CardRef card, const char* text) {
    return CommandLine(card, text, false);
}

int32_t api::rdDmesg(CardRef card, const char* local_path) {
    return FetchWithCommands(card, kDmesgCommands, local_path);
}
int32_t api::rdECdiag(CardRef card, const char* local_path) {
    return FetchWithCommands(card, kECdiagCommands, local_path);
}
