// Exports of the link layer: library entry, message boxes, card selection, the card search and
// windows, the mailbox waits and sends, packing, console exchange and the running check.
//
// Every export that names a card refuses an index outside 0..7 or an empty slot: it does
// nothing, and returns 39 (no mailbox interface) where it returns a status.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

#include "library.h"
#include "zmu/rtkit/physmem.h"
#include "zmu/wire/commands.h"
#include "zmu/win/reporter.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace win = zmu::win;

namespace {

constexpr std::int32_t kNoMailbox = wire::kInitNoMailbox;
constexpr std::int32_t kCardIndexAbove7 = 50;
// The running check posts this command only to see the mailbox go idle again; no result word of it
// is read.
constexpr std::int32_t kRunningCheckCommand = wire::cmd::Dummy;

// Host memory blocks handed out by allocPhysMem, by their host address.
struct PhysBlocks {
    // Guards the map alone: allocPhysMem allocates before it takes the lock.
    std::mutex lock;
    // The map owns the blocks, so erasing an entry releases its memory. The key is the same
    // address the caller received, which is why freePhysMem needs nothing else.
    std::map<void*, std::unique_ptr<zmu::rtkit::PhysBlock>> blocks;
};
// Built on first use and not destroyed at exit, so a call during library detach still finds a
// valid map, and blocks still listed are not released by static destruction.
PhysBlocks& Blocks() {
    static PhysBlocks* blocks = new PhysBlocks;
    return *blocks;
}

// Seconds from a caller: negative or not a number counts as none.
double Seconds(double s) {
    // Infinity fails isfinite as well, so it becomes 0 and not an endless wait: 2.5 stays 2.5,
    // while -1 gives 0.
    return std::isfinite(s) && s > 0 ? s : 0.0;
}

}  // namespace

// ---- Library entry and message boxes ----------------------------------------------------------

int32_t DllEntryPoint(void* /*instance*/, int32_t reason) {
    CountLibraryCall();
    if (reason == 0) {  // process detach: every card object and the kit, the scanner service
        CloseCards(-1);
        ReleaseScannerService();
    }
    // The answer is 1 whatever the reason; on Windows a 0 at process attach would make the load
    // fail.
    return 1;
}

// The library's attach and detach, as the loader reports them on Linux.
__attribute__((constructor)) static void LibraryAttach() {
    // Reason 1 is the process attach: the call is counted, but no card is opened on load.
    DllEntryPoint(nullptr, 1);
}
__attribute__((destructor)) static void LibraryDetach() {
    DllEntryPoint(nullptr, 0);
}

int32_t WEP(void) {
    // Shows a message and frees nothing; the cleanup belongs to DllEntryPoint with reason 0.
    v_PrintInformation("ZMUT5 status message", "WEP()");
    return 1;
}

void api::MsgToScreen(int32_t on) {
    // Acts on the same message object that v_PrintInformation shows its texts through.
    Messages().set(on != 0);
}

int32_t v_PrintInformation(const char* caption, const char* format, ...) {
    // Leaves before va_start, so no argument list is open on this path.
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const std::string text = win::vformat_text(format, args);
    va_end(args);
    return Messages().show(caption != nullptr ? caption : "", text);
}

// ---- Card search and windows ------------------------------------------------------------------

int32_t zr_OpenMiniPortDriver(void) {
    // Has to come before card selection and the running check: zr_SelectPciCard fails and
    // zrMXI_CheckZrMosRunning answers 0 while the kit is closed.
    return OpenKit();
}

int32_t zr_FindPciCards(const uint32_t* ids, int32_t count, int32_t* found) {
    // A null list or a count of 0 or less becomes an empty span. Without the test a count of -1
    // would turn into a huge size in the cast.
    const std::span<const std::uint32_t> list =
        ids != nullptr && count > 0
            ? std::span<const std::uint32_t>(ids, static_cast<std::size_t>(count))
            : std::span<const std::uint32_t>();
    return FindCards(list, found);
}

int32_t zr_SelectPciCard(int32_t card) {
    const auto c = CardAt(card);
    // The kit is tested before the card, so a closed kit gives the driver status even for an empty
    // slot. A card that is present drops its window pointers here, so none outlives the closed
    // kit.
    if (!KitOpen()) {
        if (c) c->ClearMemspacePointers();
        return wire::kInitDriverNotOpened;
    }
    // An empty slot and a failed mapping share one status; the caller cannot tell them apart.
    if (!c || c->windows().MapDefaultPhysMem() != 0) return wire::kInitAccessNotPossible;
    return 0;
}

void zr_CloseMiniPortDriver(int32_t card) {
    // The index goes on without a CardAt test, because -1 is a valid value here: it closes all
    // cards, as at process detach.
    CloseCards(card);
}

int32_t zrMXI_Open(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->directory().InitMxiDevice() : kNoMailbox;
}

int32_t zr_GetHwBoardType(int32_t card) {
    const auto c = CardAt(card);
    // There is no separate status in this and the following queries, so 0 also stands for an empty
    // slot.
    return c ? c->windows().GetBoardType() : 0;
}

int32_t zr_GetBoardSubSysDev(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->windows().GetBoardSubSysDev() : 0;
}

int32_t zr_GetPciBridgeType(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->windows().GetPciBridgeType() : 0;
}

int32_t zr_GetRegBank16m(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->directory().GetRegBank16m() : 0;
}

int32_t zr_GetDevSizeRAM(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->windows().GetDevSizeRAM() : 0;
}

int32_t zr_GetOffsetDpramMask(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->windows().GetOffsetDpramMask() : 0;
}

void* zrMXI_GetpMxiDev(int32_t card, void** mailbox) {
    const auto c = CardAt(card);
    void* p = c ? c->directory().GetpMxiDev() : nullptr;
    // The caller's pointer is written even when the result is null, so no address from an earlier
    // call survives in it. The other pointer getters below do the same.
    if (mailbox != nullptr) *mailbox = p;
    return p;
}

int32_t* zrMXI_GetpCI(int32_t card, int32_t** ci) {
    const auto c = CardAt(card);
    int32_t* p = c ? c->directory().ci() : nullptr;
    if (ci != nullptr) *ci = p;
    return p;
}

double* zrMXI_GetpCD(int32_t card, double** cd) {
    const auto c = CardAt(card);
    double* p = c ? c->directory().cd() : nullptr;
    if (cd != nullptr) *cd = p;
    return p;
}

void* zrMXI_GetpSysGlobal(int32_t card, void** sysglobal) {
    const auto c = CardAt(card);
    void* p = c ? c->directory().sysglobal() : nullptr;
    if (sysglobal != nullptr) *sysglobal = p;
    return p;
}

void* zrMXI_GetpGDC(int32_t card, int32_t axis, void** gdc) {
    const auto c = CardAt(card);
    void* p = c ? c->directory().GetpGDC(axis) : nullptr;
    if (gdc != nullptr) *gdc = p;
    return p;
}

int32_t api::zrMXI_GetpOSTRACE(CardRef card, void** area) {
    const auto c = CardAt(card.index);
    // The address comes back through the parameter and the size as the result. A caller may pass
    // null to ask for the size alone; an empty slot gives null and 0.
    if (area != nullptr) *area = c ? c->directory().ostrace() : nullptr;
    return c ? c->directory().ostrace_size() : 0;
}

int32_t api::zrMXI_GetpHANDSHAKE(CardRef card, void** area) {
    const auto c = CardAt(card.index);
    if (area != nullptr) *area = c ? c->directory().handshake() : nullptr;
    return c ? c->directory().handshake_size() : 0;
}

void zr_GetBusDataSelectedCard(int32_t card, PCIBUSDATA* data) {
    if (data == nullptr) return;
    // The record is copied as raw bytes between the public and the internal type, so a change in
    // the size of one must be made in the other; this stops the build otherwise.
    static_assert(sizeof(PCIBUSDATA) == sizeof(PciBusData));
    const auto c = CardAt(card);
    if (c)
        std::memcpy(data, &c->windows().GetBusDataSelectedCard(), sizeof *data);
    else
        std::memset(data, 0, sizeof *data);
}

void zr_GetBusDataSelectedCardText(int32_t card, char* text) {
    if (text == nullptr) return;
    const auto c = CardAt(card);
    const std::string t = c ? c->windows().GetBusDataSelectedCardText() : std::string();
    // One character is kept for the terminator, so a longer text is cut. For an empty slot n is 0
    // and the caller gets an empty string.
    const std::size_t n = std::min<std::size_t>(t.size(), ZR_BUS_DATA_TEXT_SIZE - 1);
    std::memcpy(text, t.data(), n);
    text[n] = '\0';
}

int32_t zr_MapPhysMem(int32_t card, int32_t device, void** address) {
    // Cleared first, so each failure below leaves the caller with null and not with an old
    // address.
    if (address != nullptr) *address = nullptr;
    const auto c = CardAt(card);
    if (!c) return kCardIndexAbove7;
    std::int32_t r = c->windows().MapPhysMem(device);
    // A window decoded register by register has no host address to hand out.
    if (r == 0 && c->windows().GetMapAddresspApp(device) == nullptr) r = wire::kInitMapError2;
    if (r == 0 && address != nullptr) *address = c->windows().GetMapAddresspApp(device);
    return r;
}

void* GetAppPointerSCS0(int32_t card) {
    const auto c = CardAt(card);
    // A window without host memory is not handed out: its registers are decoded one by one, so a
    // plain pointer could not reach them.
    return c && c->windows().HasHostMemory(0) ? c->windows().GetMapAddresspApp(0) : nullptr;
}

void* zr_GetAppPointerSCS0(int32_t card) {
    return GetAppPointerSCS0(card);
}

void zr_Delay(int32_t card, double seconds) {
    if (const auto c = CardAt(card)) c->control().Delay(Seconds(seconds));
}

int32_t zr_ReadTimer(int32_t card) {
    const auto c = CardAt(card);
    // The division is done unsigned, before the cast: for a 32-bit count the quotient is at most
    // 61,356,675 and cannot turn negative. A timer value of 7000 reads as 100.
    return c ? static_cast<int32_t>(c->control().ReadTimer() / 70u) : 0;
}

void zr_LocalCpuWarmReset(int32_t card) {
    if (const auto c = CardAt(card)) c->control().LocalCpuWarmReset();
}

void zr_LocalCpuSoftReset(int32_t card) {
    if (const auto c = CardAt(card)) c->LocalCpuSoftReset(0);
}

void zr_LocalCpuSoftReset2(int32_t card, int32_t mode) {
    if (const auto c = CardAt(card)) c->LocalCpuSoftReset(mode);
}

void zr_FlexReset(int32_t card) {
    if (const auto c = CardAt(card)) c->control().FlexReset();
}

int32_t api::allocPhysMem(void** block, uint32_t* bus_address, uint32_t size) {
    // Errors are returned as positive error numbers, here the one for an invalid argument; 0 means
    // success.
    if (block == nullptr) return static_cast<int32_t>(std::errc::invalid_argument);
    std::error_code ec;
    auto b = zmu::rtkit::PhysBlock::allocate(size, &ec);
    if (!b) return ec.value();
    *block = b->data();
    if (bus_address != nullptr) *bus_address = b->address();
    PhysBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> g(blocks.lock);
    // The key is safe to take from b in the same call: std::move only casts, and the pointer
    // itself is moved inside emplace, after both arguments were evaluated.
    blocks.blocks.emplace(b->data(), std::move(b));
    return 0;
}

int32_t api::freePhysMem(void* block) {
    PhysBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> g(blocks.lock);
    // The erase releases the block while the lock is held. A pointer that is null, unknown or
    // already freed matches no entry and gives the invalid-argument number, so a second free does
    // no harm.
    return blocks.blocks.erase(block) == 1 ? 0 : static_cast<int32_t>(std::errc::invalid_argument);
}

// ---- Mailbox waits and sends ------------------------------------------------------------------

int32_t zr_ClearFatalAccessErrors(int32_t card) {
    if (const auto c = CardAt(card)) c->link().ClearFatalAccessErrors();
    // The result is the index that was passed in, not a status, even for an empty slot.
    return card;
}

// Exports in this section without a CardLock protect nothing between calls. A caller that resets
// the pointers, packs, sends and reads has to hold the card's mutex around the whole sequence.
int32_t zrMXI_TxWaitCommand(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->link().TxWaitCommand() : kNoMailbox;
}

int32_t zrMXI_TxWaitCommandShort(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->link().TxWaitCommandShort() : kNoMailbox;
}

int32_t zrMXI_RxWaitResult(int32_t card, int32_t op) {
    const auto c = CardAt(card);
    return c ? c->link().RxWaitResult(op) : kNoMailbox;
}

// Starts a transaction: the parameters are packed after it, then the command is sent and the
// results are read.
void zrMXI_RstMxiPtrs(int32_t card) {
    if (const auto c = CardAt(card)) c->link().RstMxiPtrs();
}

void zrMXI_RstMxiPtrsShort(int32_t card) {
    if (const auto c = CardAt(card)) c->link().RstMxiPtrsShort();
}

void zrMXI_OpCodeToLink(int32_t card, int32_t op) {
    if (const auto c = CardAt(card)) c->link().OpCodeToLink(op);
}

void zrMXI_OpCodeToLinkMTX(int32_t card, int32_t op) {
    const auto c = CardAt(card);
    // The lock spans both the wait and the post, so no other holder of the card's mutex can post
    // in between. If the lock or the wait fails, the command is dropped without a report.
    CardLock lock(card);
    // A command still pending is not overwritten: the post waits for an idle mailbox.
    if (c && lock.held() && c->link().TxWaitCommand() == 0) c->link().OpCodeToLink(op);
}

int32_t zrMXI_OpCodeToLinkC(int32_t card, int32_t op) {
    const auto c = CardAt(card);
    return c ? c->link().OpCodeToLinkC(op) : kNoMailbox;
}

// Result words may be read only after a 0; otherwise the reply area can still hold the words of an
// earlier command.
int32_t zrMXI_OpCodeToLinkW(int32_t card, int32_t op) {
    const auto c = CardAt(card);
    return c ? c->link().OpCodeToLinkW(op) : kNoMailbox;
}

int32_t zrMXI_OpCodeToLinkZ(int32_t card, int32_t op) {
    const auto c = CardAt(card);
    return c ? c->link().OpCodeToLinkZ(op) : kNoMailbox;
}

int32_t zrMXI_CheckZrmosBusy(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->link().CheckZrmosBusy() : 0;
}

// Unlike zrMXI_CheckZrmosBusy, this takes the card's mutex and reports a timeout status when it
// cannot get it. A 0 means an idle mailbox or an empty slot.
int32_t api::CheckZrmosBusy(CardRef card) {
    const auto c = CardAt(card.index);
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    return c ? c->link().CheckZrmosBusy() : 0;
}

// The real-time kit's driver version, read under the card's mutex. The virtual cards
// have no kit driver: 0.
int32_t api::rdDriverVersion(CardRef card) {
    CardLock lock(card.index);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    return 0;
}

// ---- Packing ----------------------------------------------------------------------------------

void zrMXI_ByteToLink(int32_t card, const char* value) {
    const auto c = CardAt(card);
    // A null pointer packs nothing and is not reported, here and in the two functions below.
    if (c && value != nullptr) c->link().ByteToLink(*value);
}

void zrMXI_LongToLink(int32_t card, const int32_t* value) {
    const auto c = CardAt(card);
    if (c && value != nullptr) c->link().LongToLink(*value);
}

void zrMXI_DoubleToLink(int32_t card, const double* value) {
    const auto c = CardAt(card);
    if (c && value != nullptr) c->link().DoubleToLink(*value);
}

void zrMXI_WriteLink(int32_t card, const void* data, int32_t length, int32_t alignment) {
    const auto c = CardAt(card);
    // The signs are tested before the casts, since a length of -1 would become a huge size. A
    // length of 0 is passed on.
    if (c && length >= 0 && alignment > 0)
        c->link().WriteLink(data, static_cast<std::size_t>(length),
                            static_cast<std::size_t>(alignment));
}

int32_t zrMXI_ByteFromLink(int32_t card, char* value) {
    const auto c = CardAt(card);
    return c ? c->link().ByteFromLink(value) : 0;
}

int32_t zrMXI_ByteFromLinkVoid(int32_t card) {
    const auto c = CardAt(card);
    return c ? c->link().ByteFromLinkVoid() : 0;
}

int32_t zrMXI_LongFromLink(int32_t card, int32_t* value) {
    const auto c = CardAt(card);
    return c ? c->link().LongFromLink(value) : 0;
}

int32_t zrMXI_DoubleFromLink(int32_t card, double* value) {
    const auto c = CardAt(card);
    return c ? c->link().DoubleFromLink(value) : 0;
}

int32_t zrMXI_ReadLink(int32_t card, void* buffer, int32_t length, int32_t alignment) {
    const auto c = CardAt(card);
    // Returns 0 without touching the buffer or the link when an argument is refused.
    if (!c || buffer == nullptr || length < 0 || alignment <= 0) return 0;
    return c->link().ReadLink(buffer, static_cast<std::size_t>(length),
                              static_cast<std::size_t>(alignment));
}

void zrMXI_SendAchsTab(int32_t card, int32_t* list) {
    if (const auto c = CardAt(card)) c->link().SendAchsTab(list);
}

// ---- Console exchange and the running check ---------------------------------------------------

void zrMXI_MonitorWriteData(int32_t card, const void* data, int32_t count) {
    const auto c = CardAt(card);
    if (c && count > 0) c->console().MonitorWriteData(data, static_cast<std::size_t>(count));
}

int32_t zrMXI_MonitorReadData(int32_t card, void* buffer) {
    const auto c = CardAt(card);
    CardLock lock(card);
    // The lock is taken before this test, and 0 covers an empty slot as well as a mutex that was
    // not obtained.
    if (!c || !lock.held()) return 0;
    return c->console().MonitorReadData(buffer);
}

// Posts a command without parameters and takes the mailbox going idle within the given time as
// proof that the controller runs. The card's mutex is held throughout, so other callers that lock
// this card wait for up to that time plus the first 0.05 s pause.
int32_t zrMXI_CheckZrMosRunning(int32_t card, double seconds) {
    const auto c = CardAt(card);
    CardLock lock(card);
    // A board whose timer stands still is never reported as running.
    if (!c || !lock.held() || !KitOpen() || c->link().mxidev() == nullptr ||
        !c->control().CheckRunningTimer())
        return 0;
    // With 0 seconds there are no slices and no rest: the command is still posted, but nobody
    // watches for the answer and the result is 0.
    seconds = Seconds(seconds);
    // The cast rounds down and the rest makes up the difference: 0.25 s gives 2 slices and a rest
    // of about 0.05 s. Rounding errors cost nothing: 0.3 / 0.1 falls just below 3, so 2 slices run
    // and the rest is almost a full one.
    const int slices = static_cast<int>(seconds / 0.1);
    const double rest = seconds - slices * 0.1;
    if (c->link().CheckZrmosBusy() != 0) {
        c->control().Delay(0.05);
        // A command the controller has not taken within that time is not overwritten.
        if (c->link().CheckZrmosBusy() != 0) return 0;
    }
    // A card whose command timed out (its waits fail at once) is asked all the same: a controller
    // that serves its mailbox again (its board program went on, or was started again on the card)
    // answers, and its link is usable again.
    const bool failed = c->link().Failed();
    // The failed state was read once before posting, and the same value decides at the end whether
    // to clear it. The direct post goes to the mailbox without passing through OpCodeToLink.
    if (failed)
        c->link().mailbox().post(kRunningCheckCommand, false);
    else
        c->link().OpCodeToLink(kRunningCheckCommand);
    // Waits up to one span: the call with true starts the time measurement, the calls with false
    // ask whether the span is over.
    const auto watch = [&c](double span) {
        c->control().CheckTimeDiff(span, true);
        while (c->link().CheckZrmosBusy() != 0 && !c->control().CheckTimeDiff(span, false)) {
#if defined(__x86_64__) || defined(__i386__)
            // Tells an x86 processor that this is a spin loop, which saves power and leaves more
            // to a sibling thread.
            __builtin_ia32_pause();
#endif
        }
        // The mailbox is asked once more after the loop, so an answer that arrives just as the
        // span ends still counts.
        return c->link().CheckZrmosBusy() == 0;
    };
    bool answered = false;
    // Stops at the first answer, so a running controller is reported long before the full time is
    // used.
    for (int i = 0; i < slices && !answered; ++i) answered = watch(0.1);
    if (!answered && rest > 0) answered = watch(rest);
    // Cleared only after a real answer: a card that stays silent keeps its failed state, and its
    // waits go on failing at once.
    if (answered && failed) c->link().ClearFatalAccessErrors();
    return answered ? 1 : 0;
}
