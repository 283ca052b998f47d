// Exports of the session start, the downloads and the error reports.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "library.h"
#include "zmu/win/pathsearch.h"
#include "zmu/files/files.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/download.h"
#include "zmu/wire/tosinfos.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace win = zmu::win;

namespace {

static_assert(sizeof(ZmuOsInfo) == wire::kTosinfosSize);
static_assert(offsetof(ZmuOsInfo, axes) == offsetof(wire::tosinfos, count));
static_assert(offsetof(ZmuOsInfo, sysdata_loaded) == offsetof(wire::tosinfos, sysdataloaded));

constexpr std::int32_t kOsInfoCommand = wire::cmd::zmuinit2;
constexpr std::int32_t kDownloadCommand = wire::cmd::txbf;
// A download block: the controller takes at most this many file bytes per command.
constexpr std::size_t kDownloadBlock = wire::kMaxTransferBlock;
constexpr std::int32_t kModelNotSelected = 60;
// An empty file holds no header, so it names neither a task nor system data: a download error,
// decided here without sending anything.
constexpr std::int32_t kEmptyFile = wire::kTransferInvalidTask;

constexpr std::uint32_t kCardIds[] = {0x461111AB, 0x0180102F};

// The accepted revision texts: 18 characters are compared, so the text must end where the
// literal ends.
struct Revision {
    const char* text;
    std::int32_t model;
};
constexpr Revision kRevisions[] = {
    {"OS ZMU-7000 V2.60", 4},
    {"OS ZMU-7100 V2.60", 32},
    {"OS ZMU-7400 V2.60", 16},
    {"OS ZMU-9000 V2.53", 8},
};

std::int32_t ModelOf(const ZmuOsInfo& info) {
    for (const Revision& r : kRevisions)
        if (std::strncmp(info.revision, r.text, 18) == 0) return r.model;
    return 0;
}

// The start on `card` for the function `caller` the host program called (its name in the
// message of a failed link). With `hold`, the card mutex is taken
// into it before the OS information is read and stays held when this returns, so that the
// caller's look at the system-data flag and its download form one step: of several sessions that
// start at once on a card without system data, exactly one sends the file.
std::int32_t StartSession(const char* caller, CardRef card, void* info, std::int32_t* board_type,
                          std::optional<CardLock>* hold = nullptr) {
    if (info != nullptr) std::memset(info, 0, sizeof(ZmuOsInfo));
    {
        // The search first: the card mutex is named after the card it finds.
        std::int32_t found = 0;
        std::int32_t r = zr_FindPciCards(kCardIds, 2, &found);
        CardLock lock(card.index);
        if (!lock.held()) return wire::kMailboxResultTimeout;
        SetNumberOfCards(found);
        if (r == 0) r = zr_SelectPciCard(card.index);
        if (r == 0) {
            if (board_type != nullptr) *board_type = zr_GetHwBoardType(card.index);
            r = zrMXI_Open(card.index);
        }
        if (r != 0) {
            Messages().showf(kErrorCaption, win::MsgIcon::error,
                             "OpenLink() failed in %s(): Error = %i!", caller, r);
            return r;
        }
    }
    if (!zrMXI_CheckZrMosRunning(card.index, 0.1)) return wire::kInitOsNotRunning;

    if (hold != nullptr) hold->emplace(card.index);
    Transaction t(card);
    t.Send(SendKind::W, kOsInfoCommand);
    ZmuOsInfo block;
    if (!t.GetBlock(&block, sizeof block, 4)) return t.ok() ? kStatusRefused : t.status();
    block.revision[sizeof block.revision - 1] = '\0';
    if (info != nullptr) std::memcpy(info, &block, sizeof block);
    return 0;
}

void NumberRecords(ZmuAxisRecord* records) {
    for (std::int32_t i = 0; i < wire::kMaxAxes; ++i) records[i].an = i;
}

// Reads the record of each configured axis (at most the 26 of the caller's array); with
// `check_axis`, 34 when the controller answers with another axis's record.
std::int32_t ReadAxisRecords(CardRef card, ZmuAxisRecord* records, const ZmuOsInfo& info,
                             bool check_axis) {
    const std::int32_t axes = info.axes < 0                ? 0
                              : info.axes > wire::kMaxAxes ? wire::kMaxAxes
                                                           : info.axes;
    for (std::int32_t i = 0; i < axes; ++i) {
        const std::int32_t r = api::rdap(card, &records[i]);
        if (r != 1) return r;
        if (check_axis && records[i].an != i) return wire::kInitDriverNotOpened;
    }
    return 0;
}

using Download = std::int32_t (*)(CardRef, const char*);

// InitZmuSystem and InitZmuSystem2 (`caller`).
std::int32_t InitSystem(const char* caller, CardRef card, void* axis_records, Download download,
                        const char* file) {
    if (axis_records == nullptr) return kStatusRefused;
    auto* records = static_cast<ZmuAxisRecord*>(axis_records);
    NumberRecords(records);
    ZmuOsInfo info;
    {
        std::optional<CardLock> session;
        if (const std::int32_t r = StartSession(caller, card, &info, nullptr, &session)) return r;
        if (ModelOf(info) == 0) return wire::kInitWrongRevision;
        if (info.sysdata_loaded == 0)
            if (const std::int32_t r = download(card, file)) return r;
    }
    return ReadAxisRecords(card, records, info, false);
}

std::int64_t FileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The length check the controller makes (zmu/wire/download.h), made before anything is sent: a
// file shorter than a header, or task code that does not hold its header, its event block and
// whole code words, is refused as the controller refuses it. 0, 20 (unreadable) or 22.
std::int32_t CheckLength(std::FILE* f, std::int64_t size) {
    std::array<std::byte, wire::kDownloadHeaderBytes> header{};
    wire::DownloadKind kind = wire::DownloadKind::Refused;
    if (size >= static_cast<std::int64_t>(header.size())) {
        if (std::fread(header.data(), 1, header.size(), f) != header.size() ||
            std::fseek(f, 0, SEEK_SET) != 0)
            return wire::kTransferNotFound;
        kind = wire::CheckDownloadHeader(header.data()).kind;
    }
    return wire::DownloadLengthFault(size, kind).empty() ? 0 : wire::kTransferInvalidFileType;
}

// Opens the file of a download and takes its size: 0, or 20 (not there, not readable), 21 (more
// than `limit` bytes), 24 (empty) or 22 (its length does not fit its header).
std::int32_t OpenDownload(const char* path, std::uint64_t limit, File& f, std::int64_t& size) {
    // A regular file only: a FIFO would hold the download, a device never end.
    f.reset(path != nullptr ? zmu::files::OpenRegularStream(path) : nullptr);
    if (!f) return wire::kTransferNotFound;
    size = FileSize(f.get());
    if (size < 0) return wire::kTransferNotFound;
    if (static_cast<std::uint64_t>(size) > limit) return wire::kTransferTooLarge;
    return size == 0 ? kEmptyFile : CheckLength(f.get(), size);
}

// A download's status, the file noted when it was refused (the start-up report says why).
std::int32_t Noted(const char* path, std::int32_t status) {
    if (status == wire::kTransferInvalidFileType || status == wire::kTransferInvalidTask)
        zmu::host::NoteRefusedDownload(path, status);
    return status;
}

}  // namespace

// ---- Session start ----------------------------------------------------------------------------

int32_t api::zmuinit(CardRef card, void* info) {
    return StartSession("zmuinit", card, info, nullptr);
}
int32_t api::zmuinit2(CardRef card, void* info) {
    return StartSession("zmuinit2", card, info, nullptr);
}
int32_t api::zmuinit3(CardRef card, void* info, int32_t /*ignored*/, int32_t* board_type) {
    return StartSession("zmuinit3", card, info, board_type);
}

int32_t api::InitZmuSystem(CardRef card, void* axis_records) {
    return InitSystem("InitZmuSystem", card, axis_records, txbf, "system.dat");
}

int32_t api::InitZmuSystem2(CardRef card, void* axis_records, int32_t /*ignored*/,
                            const char* system_file) {
    return InitSystem("InitZmuSystem2", card, axis_records, txbf2, system_file);
}

namespace {

// InitZmuSystem3 and InitZmuSystem4 (`caller`).
std::int32_t InitSystem3(const char* caller, CardRef card, void* axis_records, void* info,
                         const char* system_file, std::int32_t* model) {
    std::int32_t board_type = kModelNotSelected;
    const auto result = [&](std::int32_t r) {
        if (model != nullptr) *model = board_type;
        return r;
    };
    if (axis_records == nullptr) return result(kStatusRefused);
    auto* records = static_cast<ZmuAxisRecord*>(axis_records);
    NumberRecords(records);
    ZmuOsInfo block;
    {
        std::optional<CardLock> session;
        const std::int32_t started = StartSession(caller, card, &block, &board_type, &session);
        if (info != nullptr) std::memcpy(info, &block, sizeof block);
        if (started != 0) return result(started);
        const std::int32_t code = ModelOf(block);
        if (code == 0) return result(wire::kInitWrongRevision);
        board_type = code;
        if (block.sysdata_loaded == 0)
            if (const std::int32_t r = api::txbf2(card, system_file)) return result(r);
    }
    return result(ReadAxisRecords(card, records, block, true));
}

}  // namespace

int32_t api::InitZmuSystem3(CardRef card, void* axis_records, void* info, int32_t /*ignored*/,
                            const char* system_file, int32_t* model) {
    return InitSystem3("InitZmuSystem3", card, axis_records, info, system_file, model);
}

int32_t api::InitZmuSystem4(CardRef card, void* axis_records, void* info, int32_t /*ignored*/,
                            const char* system_file, int32_t* model, int32_t* cards) {
    const std::int32_t r =
        InitSystem3("InitZmuSystem4", card, axis_records, info, system_file, model);
    if (cards != nullptr) *cards = NumberOfCards();
    return r;
}

// ---- Downloads --------------------------------------------------------------------------------

// One file in one command: the size word and the whole file.
int32_t api::txbf(CardRef card, const char* file_name) {
    if (file_name == nullptr) return wire::kTransferNotFound;
    const auto path = win::search_env(file_name, "PATH");
    if (!path) return wire::kTransferNotFound;
    // The controller takes at most one block's bytes from a command; a longer file would leave
    // it waiting for a block that never comes.
    File f;
    std::int64_t size = 0;
    if (const std::int32_t r = OpenDownload(path->c_str(), kDownloadBlock, f, size))
        return Noted(path->c_str(), r);

    Transaction t(card);
    if (t.status() == wire::kInitNoMailbox) return wire::kTransferNoMemory;
    if (!t.ok()) return t.status();
    std::vector<std::uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return wire::kTransferNoMemory;
    }
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size())
        return wire::kTransferNotFound;
    t.Put(static_cast<std::int32_t>(size));
    t.PutBlock(data.data(), data.size(), 1);
    if (const std::int32_t r = t.Send(SendKind::W, kDownloadCommand)) return r;
    std::int32_t status = 0;
    return t.Get(status) ? Noted(path->c_str(), status) : kStatusRefused;
}

// The file in blocks of at most 102368 bytes, the total size before the first block.
int32_t api::txbf2(CardRef card, const char* path) {
    if (path == nullptr) return wire::kTransferNotFound;
    File f;
    std::int64_t size = 0;
    if (const std::int32_t r = OpenDownload(path, INT32_MAX, f, size)) return Noted(path, r);

    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, kDownloadBlock)));
    } catch (const std::bad_alloc&) {
        return wire::kTransferNoMemory;
    }
    CardLock lock(card.index);  // for the whole file
    if (!lock.held()) return wire::kMailboxResultTimeout;
    const auto c = CardAt(card.index);
    if (!c || c->link().mxidev() == nullptr) return wire::kTransferNoMemory;

    std::int64_t remaining = size;
    bool first = true;
    while (remaining > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(remaining, kDownloadBlock));
        // A file that shrinks while it is sent ends the download before the short block goes out.
        if (std::fread(buffer.data(), 1, n, f.get()) != n) return wire::kTransferNotFound;
        Transaction t(card);
        if (first) t.Put(static_cast<std::int32_t>(size));
        t.PutBlock(buffer.data(), n, 1);
        if (const std::int32_t r = t.Send(SendKind::W, kDownloadCommand)) return r;
        std::int32_t status = 0;
        if (!t.Get(status)) return kStatusRefused;
        if (status != 0) return Noted(path, status);
        remaining -= static_cast<std::int64_t>(n);
        first = false;
    }
    return 0;
}

// ---- Error reports ----------------------------------------------------------------------------

int32_t api::txbfErrorReport(const char* name, int32_t code) {
    return ShowReport(TransferErrorText(name, code));
}
int32_t api::InitZmuErrorReport(int32_t code) {
    return ShowReport(InitErrorText(code));
}
int32_t api::BootErrorReport(const char* name, int32_t code) {
    return ShowReport(BootErrorText(name, code));
}
