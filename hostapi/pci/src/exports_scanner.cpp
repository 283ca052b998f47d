// The scanner buffer service: a 16 MiB block of host memory that the controller fills with the
// scanner's recorded data when asked through the object interface, and the host copies out.
//
// The block is the one the physical-memory service publishes (its header in the shared mapping
// "/zmu-<uid>-ZrPhysMemInfo"), or one the library allocates itself. Either way it is the
// card's own host-memory slot (rtkit::PhysBlock::card_slot): a physical address that
// the service (another process) writes into its header is used only when it is that slot, so the
// controller never writes, and the library never copies, anywhere else.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "library.h"
#include "selected.h"
#include "zmu/rtkit/physmem.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/physmeminfo.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
using zmu::rtkit::PhysBlock;

namespace {

// Service states (ServiceErrorCode) and the result bits that report them.
struct StateRow {
    std::int32_t state;
    std::uint32_t bits;
};
constexpr StateRow kStates[] = {
    {-1, 0x80010000u}, {-2, 0x80020000u}, {-4, 0x80080000u}, {-5, 0x80100000u},
    {-6, 0x80200000u}, {-7, 0x80400000u}, {-8, 0x80800000u},
};
constexpr std::uint32_t kControllerRefused = 0x80000001u;
constexpr std::int32_t kServiceUnusable = -4;
constexpr std::uint32_t kBlockSize = wire::kPhysMemInfoBlockSize;

std::uint32_t BitsOf(std::int32_t state) {
    for (const StateRow& r : kStates)
        if (r.state == state) return r.bits;
    return 0;
}

struct Service {
    std::mutex lock;
    std::uint32_t phys = 0;          // PhysAdr: the block in use, 0 none
    std::unique_ptr<PhysBlock> own;  // pVirtualAdr: the library's own block
    std::int32_t state = 0;          // ServiceErrorCode
    wire::PhysMemInfo* view = nullptr;
    bool writable = false;  // a view mapped read-only never has its user count changed
    int fd = -1;
};

Service& S() {
    static Service* s = new Service;
    return *s;
}

std::string ServiceName() {
    return "/zmu-" + std::to_string(getuid()) + "-ZrPhysMemInfo";
}

// The bus address of the card's host-memory slot, or 0 without a card.
std::uint32_t OwnSlotAddress(CardRef card) {
    const auto c = CardAt(card.index);
    return c ? PhysBlock::slot_address(PhysBlock::card_slot(c->windows().BusNumber())) : 0;
}

std::atomic_ref<std::int32_t> Users(wire::PhysMemInfo& h) {
    return std::atomic_ref<std::int32_t>(h.users);
}

// Opens and maps the service header (read-write, else read-only); the state on failure.
std::int32_t OpenView(Service& s) {
    int fd = shm_open(ServiceName().c_str(), O_RDWR, 0);
    int prot = PROT_READ | PROT_WRITE;
    if (fd < 0) {
        fd = shm_open(ServiceName().c_str(), O_RDONLY, 0);
        prot = PROT_READ;
    }
    if (fd < 0) return -1;
    void* p = mmap(nullptr, wire::kPhysMemInfoMapSize, prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return -2;
    }
    s.fd = fd;
    s.view = static_cast<wire::PhysMemInfo*>(p);
    s.writable = (prot & PROT_WRITE) != 0;
    return 0;
}

void CloseView(Service& s) {
    if (s.view != nullptr) munmap(s.view, wire::kPhysMemInfoMapSize);
    if (s.fd >= 0) close(s.fd);
    s.view = nullptr;
    s.fd = -1;
}

// The header checks in their order; every failing one sets its bit, the first gives the state.
std::uint32_t CheckHeader(CardRef card, const wire::PhysMemInfo& h, std::int32_t& state) {
    const std::uint32_t slot = OwnSlotAddress(card);
    const struct {
        bool holds;
        std::int32_t state;
    } checks[] = {
        {h.header_size == wire::kPhysMemInfoHeaderSize, -4},
        {h.block_size == wire::kPhysMemInfoBlockSize, -5},
        {h.physical != 0 && slot != 0 && h.physical == slot, -6},
        {(h.ident_version & 0xFFFF0000u) == wire::kPhysMemInfoIdent, -7},
    };
    std::uint32_t bits = 0;
    for (const auto& c : checks) {
        if (c.holds) continue;
        bits |= BitsOf(c.state);
        if (state == 0) state = c.state;
    }
    return bits;
}

std::uint32_t Version(const wire::PhysMemInfo& h) {
    return h.ident_version & 0xFFFFu;
}

// First use: the service's block, when its header holds and nobody else uses it.
std::uint32_t UseService(CardRef card, Service& s) {
    if (const std::int32_t r = OpenView(s)) {
        s.state = r;
        return BitsOf(r);
    }
    std::uint32_t bits = CheckHeader(card, *s.view, s.state);
    if (s.state == 0) {
        CardLock lock(card.index);
        if (Users(*s.view).load() != 0) {
            s.state = -8;
        } else {
            s.phys = s.view->physical;
            if (Version(*s.view) > 2 && s.writable) Users(*s.view).fetch_add(1);
        }
    }
    if (s.state != 0) CloseView(s);
    return bits;
}

std::uint32_t AllocationBits(int e) {
    const std::uint32_t code = static_cast<std::uint32_t>(e), c = code & 0xFFFF0000u;
    if (c > 0x100B0000u) {
        if (c == 0x12030000u) return 0xB0000200u;
        if (c == 0x12000000u) return 0xB0000400u;
        if (c == 0x100C0000u) return 0xB0000100u;
        return 0xB0001000u;
    }
    return code > 0xFFFF ? 0xB0001000u : 0xB0000000u;
}

// The library's own block in the card's slot (a second attempt after a failure).
std::uint32_t AllocateOwn(CardRef card, Service& s) {
    const auto c = CardAt(card.index);
    std::error_code ec;
    for (int attempt = 0; attempt < 2 && !s.own; ++attempt)
        s.own = PhysBlock::allocate_at(
            c ? PhysBlock::card_slot(c->windows().BusNumber()) : zmu::rtkit::kPhysSlots, kBlockSize,
            &ec);
    if (!s.own) return AllocationBits(ec.value());
    s.phys = s.own->address();
    return 0;
}

// rdOptionInt with the scanner descriptor: the controller's answer; `bytes` what it placed.
std::int32_t AskController(CardRef card, std::uint32_t phys, std::int32_t scanner,
                           std::int32_t& bytes) {
    wire::ATDescriptor d{
        0, wire::kAtRead, 3, wire::kBnResource, 82, static_cast<std::int32_t>(phys), scanner};
    Transaction t(card);
    t.PutBlock(&d, sizeof d, 4);
    t.Send(SendKind::W, wire::cmd::rdOptionInt);
    std::int32_t handle = 0, answer = 0;
    bytes = 0;
    if (!t.Get(handle) || !t.Get(bytes) || !t.Get(answer)) return 0;
    return answer;
}

// Copies what the controller placed at the start of the block; a count beyond the block is cut.
void CopyOut(Service& s, void* destination, std::int32_t bytes) {
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(bytes), kBlockSize);
    if (s.own && s.own->address() == s.phys) {
        std::memcpy(destination, s.own->data(), n);
    } else if (auto block = PhysBlock::attach(s.phys, n)) {
        std::memcpy(destination, block->data(), n);
    }
}

void ReleaseView(Service& s) {
    if (s.view == nullptr) return;
    {
        CardLock lock(0);
        if (s.writable && Users(*s.view).load() != 0 && Version(*s.view) > 2)
            Users(*s.view).fetch_sub(1);
    }
    CloseView(s);
}

}  // namespace

namespace zmu::zmut5 {

// Library unload: the own block goes, the service's view is given back.
void ReleaseScannerService() {
    Service& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.own.reset();
    s.phys = 0;
    ReleaseView(s);
}

}  // namespace zmu::zmut5

int32_t api::SendReqScannerBuffer(CardRef card, void* destination, int32_t scanner) {
    Service& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::uint32_t result = 0;
    if (s.phys == 0 && s.state == 0) result |= UseService(card, s);
    if (s.phys == 0) result |= AllocateOwn(card, s);
    if (s.phys == 0) return static_cast<int32_t>(result);
    std::int32_t bytes = 0;
    if (AskController(card, s.phys, scanner, bytes) != wire::kObjDone)
        return static_cast<int32_t>(result | kControllerRefused);
    if (bytes > 0 && destination != nullptr) CopyOut(s, destination, bytes);
    if (bytes == 0 && s.state != 0 && scanner == 0)
        return static_cast<int32_t>(result | BitsOf(s.state));
    return bytes;
}

void CleanServiceData(void) {
    Service& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    ReleaseView(s);
}

int32_t CleanServiceUsers(void) {
    Service& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.phys != 0 || s.state != 0) {
        ReleaseView(s);
        s.own.reset();
        s.phys = 0;
        s.state = 0;
    }
    std::int32_t state = OpenView(s);
    // Without a card argument the header is checked against the selected card's slot.
    if (state == 0) CheckHeader(CardRef{SelectedCardIndex()}, *s.view, state);
    std::int32_t previous = kServiceUnusable;
    if (state == 0 && !s.writable) state = -2;
    if (state == 0) {
        previous = Users(*s.view).exchange(1);
        ReleaseView(s);
    }
    CloseView(s);
    s.phys = 0;
    s.state = 0;
    return previous;
}
