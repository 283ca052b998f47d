// Connection start-up, downloads, boot and their reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "link.h"
#include "zmu/host/reports.h"
#include "zmu/win/pathsearch.h"
#include "zmu/files/files.h"

using namespace zmu::link;
namespace wl = zmu::wire::link;

namespace {

// The OS information block.
struct OsInfo {
    char text[40];
    std::int32_t axes;
    std::int32_t loaded;
};
static_assert(sizeof(OsInfo) == 48);

// Accepted identification texts, compared whole with their NUL, and their model codes.
struct Identification {
    const char* text;
    std::int32_t model;
};
constexpr Identification kIdentifications[] = {{"OS ZMU-7T V2.53", 1}, {"OS ZMU-9 V2.53", 2}};

std::int32_t ModelOf(const OsInfo& block) {
    for (const Identification& id : kIdentifications)
        if (std::memcmp(block.text, id.text, std::strlen(id.text) + 1) == 0) return id.model;
    return 0;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A regular file only: a FIFO would hold the start, a device never end the download.
File OpenBinary(const char* path) {
    return File(path != nullptr ? zmu::files::OpenRegularStream(path) : nullptr, std::fclose);
}

// Codes of a download: the step that came back short. Both txbf and txbf2 check every step, so a
// controller that stopped answering is never reported as a finished download.
enum Step : std::int32_t { kCommand = 94, kSize, kFirstBlock, kAck, kStatus, kLaterBlock };

// Command 56: the size, the first block, the controller's status, the rest in whole blocks.
std::int32_t Download(std::FILE* file) {
    std::fseek(file, 0, SEEK_END);
    const auto size = static_cast<std::int32_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::uint8_t block[wl::kDownloadBlock] = {};
    std::fread(block, 1, sizeof block, file);
    Frame f;
    auto fails = [](std::int32_t moved, std::int32_t wanted) { return moved != wanted; };
    if (fails(f.PutByte(56), 1)) return kCommand;
    if (fails(f.PutInt(size), 4)) return kSize;
    if (fails(f.Put(block, sizeof block), sizeof block)) return kFirstBlock;
    std::uint8_t ack = 0, status = 0;
    if (fails(f.Get(&ack, 1), 1)) return kAck;
    if (fails(f.Get(&status, 1), 1)) return kStatus;
    if (status != 0) return static_cast<std::int8_t>(status);
    for (;;) {
        std::memset(block, 0, sizeof block);  // the tail of the last block carries zeros
        if (std::fread(block, 1, sizeof block, file) == 0) break;
        if (fails(f.Put(block, sizeof block), sizeof block)) return kLaterBlock;
    }
    return 0;
}

// `caller`: the function the host program called, named in the message of a link that does not
// open.
std::int32_t ZmuInit(OsInfo* block, const char* caller) {
    std::memset(block, 0, sizeof *block);
    const std::int32_t base = BasePort(0x300);
    CreateMutexOnce(base);
    Frame f;
    CommandHandle() = BoundLink().open(base);
    if (CommandHandle() != 1) {
        LinkMessage(std::string("OpenLink() failed in ") + caller + "()!");
        return BoundLink().init_reports_failures ? 1 : 0;
    }
    f.PutByte(255);
    f.Ack();
    f.Get(block, sizeof *block);
    return 0;
}

std::int32_t ZmuInit2(OsInfo* block, std::int32_t base, const char* caller) {
    std::memset(block->text, ' ', sizeof block->text);
    block->axes = 0;
    block->loaded = 0;
    base = BasePort(base);
    CreateMutexOnce(base);
    Frame f;
    const bool report = BoundLink().init_reports_failures;
    CommandHandle() = BoundLink().open(base);
    if (CommandHandle() != 1) {
        f.Release();
        LinkMessage(std::string("OpenLink() failed in ") + caller + "()!");
        return report ? 1 : 0;
    }
    BoundLink().preset_failures(400);
    if (f.PutByte(255) != 1) return report ? 2 : 0;
    BoundLink().preset_failures(400);
    std::uint8_t ack = 0;
    if (f.Get(&ack, 1) != 1) return report ? 3 : 0;
    f.Get(block, sizeof *block);
    return 0;
}

// The steps after the OS block is there: identification, system data, axis records.
std::int32_t InitFrom(void* records, const OsInfo& block, std::int32_t* model,
                      std::int32_t (*download)(const char*), const char* system_file) {
    if (block.text[0] == '\0') return 32;
    const std::int32_t code = ModelOf(block);
    if (code == 0) return 33;
    if (model != nullptr) *model = code;
    if (block.loaded == 0) {
        const std::int32_t rc = download(system_file);
        if (rc != 0) return rc;
    }
    // The controller's count is bounded by its 18 axis records (the caller's array holds them).
    const std::int32_t axes = block.axes < 0 ? 0 : std::min<std::int32_t>(block.axes, wl::kAxes);
    for (std::int32_t axis = 0; axis < axes; ++axis)
        AxisRead(static_cast<std::uint8_t*>(records) + 240 * axis, wl::Row("rdap"));
    return 0;
}

void NumberRecords(void* records) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(wl::kAxes); ++i)
        std::memcpy(static_cast<std::uint8_t*>(records) + 240 * i, &i, 4);
}

// The boot frame: the length bytes (the low one waited for through every time-out), then the
// frame. False when it is not a valid frame.
bool ReadBootFrame(std::int32_t handle) {
    std::uint8_t low = 0, high = 0;
    for (;;) {
        const std::int32_t r = BoundLink().read(handle, &low, 1);
        if (r < 0) return false;
        if (r == 1) break;
    }
    if (BoundLink().read(handle, &high, 1) < 0) return false;
    const std::uint32_t length = low + 256u * high;
    if (length < 6 || length > 1022) return false;
    std::uint8_t frame[1022];
    return BoundLink().read(handle, frame, static_cast<std::int32_t>(length)) ==
           static_cast<std::int32_t>(length);
}

std::int32_t Boot(const char* image_path, std::int32_t base) {
    base = BasePort(base);
    CreateMutexOnce(base);
    Frame f;
    const std::int32_t handle = BoundLink().open(base);
    if (handle != 1) return 1;
    if (BoundLink().reset(handle) != 1) return 2;
    File image = OpenBinary(image_path);
    if (!image) return 3;
    std::uint8_t block[1024];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, image.get())) > 0;) {
        const std::int32_t written = BoundLink().write(handle, block, static_cast<std::int32_t>(n));
        if (static_cast<std::uint16_t>(written) != static_cast<std::uint16_t>(n)) return 5;
    }
    if (!ReadBootFrame(handle)) return 6;
    static constexpr std::uint8_t kAnswer[3] = {1, 0, 0};
    if (BoundLink().write(handle, kAnswer, 3) < 3) return 7;
    return 0;
}

}  // namespace

extern "C" {

std::int32_t zmuinit(void* block) {
    return ZmuInit(static_cast<OsInfo*>(block), "zmuinit");
}
std::int32_t zmuinit2(void* block, std::int32_t base) {
    return ZmuInit2(static_cast<OsInfo*>(block), base, "zmuinit2");
}

std::int32_t txbf(const char* name) {
    const auto path = name != nullptr ? zmu::win::search_env(name) : std::nullopt;
    File file = OpenBinary(path ? path->c_str() : nullptr);
    if (!file) return 2;
    return Download(file.get());
}

std::int32_t txbf2(const char* path) {
    File file = OpenBinary(path);
    if (!file) return 2;
    return Download(file.get());
}

std::int32_t InitZmuSystem(void* records) {
    NumberRecords(records);
    OsInfo block;
    ZmuInit(&block, "InitZmuSystem");
    return InitFrom(records, block, nullptr, txbf, "system.dat");
}

std::int32_t InitZmuSystem2(void* records, std::int32_t base, const char* system_file) {
    NumberRecords(records);
    OsInfo block;
    ZmuInit2(&block, base, "InitZmuSystem2");
    return InitFrom(records, block, nullptr, txbf2, system_file);
}

std::int32_t InitZmuSystem3(void* records, void* block, std::int32_t base, const char* system_file,
                            std::int32_t* model) {
    *model = 0;
    NumberRecords(records);
    auto* info = static_cast<OsInfo*>(block);
    ZmuInit2(info, base, "InitZmuSystem3");
    return InitFrom(records, *info, model, txbf2, system_file);
}

std::int32_t ZmuClose() {
    return BoundLink().end_session();
}

std::int32_t BootFile(const char* image_path, std::int32_t base) {
    return Boot(image_path, base);
}

std::int32_t txbfErrorReport(const char* name, std::int32_t code) {
    const std::string text = zmu::host::LinkTransferErrorText(name, code);
    return text.empty() ? 0 : LinkMessage(text);
}

std::int32_t InitZmuErrorReport(std::int32_t code) {
    const std::string text = zmu::host::LinkInitErrorText(code);
    if (text.empty()) return txbfErrorReport("system.dat", code);
    return LinkMessage(text);
}

}  // extern "C"
