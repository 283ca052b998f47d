// The card driver's stand-in: open and close of port ranges, the port request and the transfer
// request's program, run by a bounded interpreter.
#include "zmu/portio/carddriver.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "claims.h"
#include "zmu/win/reporter.h"

namespace zmu::portio {

namespace {

// Opening a port range claims the adapter at its base and yields a handle; a control call turns
// that handle back into the base and, by the size of its buffer, writes one port or runs the
// buffer as a program over values declared in its front. The handle table is shared by all threads
// under its lock, the adapters are shared with the kit through Claims(). A failed control call
// leaves its code in last_error, kept per thread, so it must be read on the thread that failed;
// success does not clear it.
thread_local std::uint32_t last_error = 0;

// Entry i belongs to handle i + 1. Entries are marked closed but not removed, so a stale handle
// cannot come to mean another range.
struct OpenRange {
    std::uint32_t base = 0;
    bool open = false;
};
std::mutex ranges_lock;
std::vector<OpenRange> ranges;

// The base of an open handle, or 0.
std::uint32_t HandleBase(DriverHandle handle) {
    std::lock_guard<std::mutex> hold(ranges_lock);
    // Handles start at 1; the sign is tested before the cast, which would turn a negative handle
    // into a huge index.
    if (handle <= 0 || static_cast<std::size_t>(handle) > ranges.size()) return 0;
    const OpenRange& r = ranges[static_cast<std::size_t>(handle) - 1];
    // 0 can stand for "not open" because QldaOpen stores a base only after Claim accepted it, and
    // 0 is no valid base.
    return r.open ? r.base : 0;
}

// Copies instead of casting the pointer, as the request need not be aligned. There is no bounds
// check here; callers keep `at` inside the request.
std::uint32_t Word(const std::uint8_t* r, std::size_t at) {
    std::uint32_t w;
    std::memcpy(&w, r + at, 4);
    return w;
}

// Opcodes and the special registers of the move instruction.
constexpr std::uint32_t kOpIf = 0x00010000u, kOpJump = 0x00010002u, kOpCompute = 0x00010003u,
                        kOpWhile = 0x00010004u, kOpElement = 0x00010005u, kOpIn = 0x00000007u,
                        kOpOut = 0x0000000Au, kOpDelay = 0x00000089u;
constexpr std::uint32_t kMove = 0x0D, kAnd = 0x08, kAdd = 0x0E;
constexpr std::uint32_t kRegPort = 0x1000, kRegOut = 0x2000, kRegIn = 0x4000;
// Programs can jump backwards, so this bound is what makes Run end for a loop whose condition
// stays true.
constexpr std::uint64_t kStepLimit = 16'000'000;

// One run of a transfer request's program. Every access is checked against the declarations,
// which must lie wholly in front of the program.
class Program {
  public:
    Program(std::uint8_t* request, std::uint32_t base) : r_(request), base_(base) {}

    // Runs slot by slot until pc stands just past the last slot. On false, what earlier steps
    // stored or sent to ports stays done.
    bool Run() {
        std::int64_t pc = 0;
        for (std::uint64_t steps = 0; steps < kStepLimit; ++steps) {
            if (pc == static_cast<std::int64_t>(kProgramLength)) return true;
            // Checked before the slot is read; pc is signed so that a jump before slot 0 shows as
            // negative.
            if (pc < 0 || pc > static_cast<std::int64_t>(kProgramLength)) return false;
            const std::size_t at = kProgramOffset + static_cast<std::size_t>(pc) * kSlotSize;
            std::int64_t next = pc + 1;
            if (!Step(Word(r_, at), Word(r_, at + 4), Word(r_, at + 8), pc, next)) return false;
            pc = next;
        }
        return false;
    }

  private:
    struct Decl {
        std::size_t at;
        std::uint32_t size, count;
        bool constant, array;
    };

    // Decodes slot n afresh at each use: element size in bits 16..23 of the type word, count in
    // bits 0..15. With 12-byte slots, slot 2 holding four single bytes gives at = 2 * 12 + 8 = 32,
    // size 1, count 4.
    bool Declared(std::uint32_t n, Decl& d) const {
        if (n >= kProgramSlot || Word(r_, n * kSlotSize) != kDeclare) return false;
        const std::uint32_t type = Word(r_, n * kSlotSize + 4);
        d = {n * kSlotSize + 8, (type >> 16) & 0xFF, type & 0xFFFF, (type & kTypeConstant) != 0,
             (type & kTypeArray) != 0};
        // Load and Store copy `size` bytes to or from a 32-bit word, so a larger size would
        // overrun it.
        if (d.size != 1 && d.size != 2 && d.size != 4) return false;
        const std::size_t end = d.at + (d.array ? std::size_t{d.size} * d.count : d.size);
        // A long array may run on over the slots after it but must end before the program, so a
        // store cannot alter the instructions.
        return end <= kProgramOffset && (d.array || d.count == 1);
    }

    // The byte offset of an operand: value number in the low half; bit 31 marks an element whose
    // index is the value numbered in bits 16..30.
    bool Locate(std::uint32_t operand, Decl& d, std::size_t& at) const {
        if (!Declared(operand & 0xFFFF, d)) return false;
        if ((operand & 0x80000000u) == 0) {
            at = d.at;
            return !d.array;
        }
        std::uint32_t index;
        // The mask clears bit 31, so the index is itself a plain scalar and the recursion stops
        // there. The index is unsigned: -1 reads as 0xFFFFFFFF and fails the count test.
        if (!d.array || !Load((operand >> 16) & 0x7FFF, index) || index >= d.count) return false;
        at = d.at + std::size_t{index} * d.size;
        return true;
    }

    bool Load(std::uint32_t operand, std::uint32_t& v) const {
        Decl d;
        std::size_t at;
        if (!Locate(operand, d, at)) return false;
        // Cleared first because a 1- or 2-byte value fills just part of v; on a little-endian host
        // this zero-extends it.
        v = 0;
        std::memcpy(&v, r_ + at, d.size);
        return true;
    }

    bool Store(std::uint32_t operand, std::uint32_t v) {
        Decl d;
        std::size_t at;
        // Constants are refused here alone, so every write to a declared value must go through
        // Store.
        if (!Locate(operand, d, at) || d.constant) return false;
        std::memcpy(r_ + at, &v, d.size);
        return true;
    }

    // The result says whether the comparison could be made, `holds` how it came out. Comparison is
    // signed on zero-extended values: a 4-byte 0xFFFFFFFF is -1, a single byte 0xFF is 255.
    bool Holds(std::uint32_t cond, std::uint32_t a, std::uint32_t b, bool& holds) const {
        std::uint32_t x, y;
        if (!Load(a, x) || !Load(b, y)) return false;
        const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
        switch (cond) {
            case 0:
                holds = sx == sy;
                return true;
            case 2:
                holds = sx > sy;
                return true;
            case 4:
                holds = sx < sy;
                return true;
            default:
                return false;
        }
    }

    // Operands are 16-bit halves and cannot carry the element bit, so array elements are out of
    // reach here and go through kOpElement.
    bool Compute(std::uint32_t w1, std::uint32_t w2) {
        const std::uint32_t op = w1 >> 16, dest = w1 & 0xFFFF, a = w2 >> 16, b = w2 & 0xFFFF;
        std::uint32_t x = 0, y = 0;
        if (op == kMove) {
            // Tested before a is loaded: when moving from the input register, a is ignored and
            // need not name a declared value.
            if (b == kRegIn) return Store(dest, in_);
            if (!Load(a, x)) return false;
            // The other moves start from value a. The port is stored unchecked and tested at the
            // transfer itself; the output register keeps the low 8 bits.
            if (b == kRegPort)
                port_ = x;
            else if (b == kRegOut)
                out_ = static_cast<std::uint8_t>(x);
            else if (b == 0)
                return Store(dest, x);
            else
                return false;
            return true;
        }
        if (!Load(a, x) || !Load(b, y)) return false;
        if (op == kAnd) return Store(dest, x & y);
        // The sum wraps at 32 bits, so adding a 4-byte 0xFFFFFFFF subtracts 1.
        if (op == kAdd) return Store(dest, x + y);
        return false;
    }

    bool InRange(std::uint32_t port) const { return port >= base_ && port < base_ + kAdapterPorts; }

    // Run presets next to pc + 1, so an instruction touches it just to branch. False ends the
    // whole program.
    bool Step(std::uint32_t op, std::uint32_t w1, std::uint32_t w2, std::int64_t pc,
              std::int64_t& next) {
        bool holds = false;
        switch (op) {
            case kOpWhile:
                if (!Holds(w1 >> 16, w2 >> 16, w2 & 0xFFFF, holds)) return false;
                // The distance is an unsigned half word, so this skips forward from pc: 4 at slot
                // 5 leads to slot 9. Looping back needs a jump at the end of the body.
                if (!holds) next = pc + (w1 & 0xFFFF);
                return true;
            case kOpIf:
                if (!Holds(w1 >> 16, w2 >> 16, w2 & 0xFFFF, holds)) return false;
                if (!holds) next = pc + (w1 & 0xFFFF);
                return true;
            case kOpJump:
                // Signed and relative to the jump itself: 1 is the next slot, 0 the same slot,
                // 0xFFFFFFFF the one before. Run checks the target.
                next = pc + static_cast<std::int32_t>(w1);
                return true;
            case kOpCompute:
                return Compute(w1, w2);
            case kOpElement: {
                std::uint32_t v;
                // Both words are full operands, so either side may be an array element.
                return Load(w2, v) && Store(w1, v);
            }
            case kOpIn:
                if (!InRange(port_)) return false;
                // The byte stays in in_ until a move fetches it; without an adapter it is 0xFF, as
                // in KitIn.
                in_ = Claims().Find(port_) != nullptr
                          ? Claims().Find(port_)->In(port_ % kAdapterPorts)
                          : 0xFF;
                return true;
            case kOpOut:
                if (!InRange(port_)) return false;
                if (Adapter* a = Claims().Find(port_)) a->Out(port_ % kAdapterPorts, out_);
                return true;
            case kOpDelay:
                // One delay waits at most 1000 ms, whatever the program asks for.
                if (Adapter* a = Claims().Find(base_))
                    a->WaitHost(a->HostBell(),
                                std::chrono::milliseconds(std::min<std::uint32_t>(w2, 1000)));
                return true;
            default:
                return false;
        }
    }

    // The caller's buffer, not owned. Values are changed in place, which is how results get back.
    std::uint8_t* r_;
    std::uint32_t base_;
    // 0 lies outside any valid range, so a transfer before the port is set is refused.
    std::uint32_t port_ = 0;
    std::uint8_t in_ = 0;
    std::uint8_t out_ = 0;
};

bool Fail(std::uint32_t error) {
    last_error = error;
    return false;
}

bool PortWrite(const PortRequest& p, std::uint32_t base) {
    // A negative port becomes a huge unsigned number and fails the upper bound below.
    const auto port = static_cast<std::uint32_t>(p.port);
    if (p.operation != kPortWrite || port < base || port >= base + kAdapterPorts || p.value < 0 ||
        p.value > 255)
        return Fail(kErrorInvalidParameter);
    if (Adapter* a = Claims().Find(port))
        a->Out(port % kAdapterPorts, static_cast<std::uint8_t>(p.value));
    return true;
}

}  // namespace

DriverHandle QldaOpen(std::uint32_t base, std::uint32_t count, std::uint8_t* card) {
    // Claimed before the table is locked, so a failed claim adds no entry. Opening one base twice
    // gives two independent handles.
    if (count != kAdapterPorts || Claims().Claim(base) == nullptr) return 0;
    std::lock_guard<std::mutex> hold(ranges_lock);
    ranges.push_back({base, true});
    if (card != nullptr) *card = static_cast<std::uint8_t>(ranges.size());
    return static_cast<DriverHandle>(ranges.size());
}

// The card number is ignored. Closing retires the handle but leaves the adapter claimed, so kit
// access to the same ports goes on working.
std::int32_t QldaClose(std::uint8_t, DriverHandle handle) {
    std::lock_guard<std::mutex> hold(ranges_lock);
    if (handle <= 0 || static_cast<std::size_t>(handle) > ranges.size()) return 0;
    OpenRange& r = ranges[static_cast<std::size_t>(handle) - 1];
    if (!r.open) return 0;
    r.open = false;
    return 1;
}

std::int32_t QldaErrorBox(const char* caption, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = win::vformat_text(format, args);
    va_end(args);
    return win::message_box(caption, text, win::MsgIcon::error);
}

bool DeviceIoControl(DriverHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                     void* out, std::uint32_t out_size, std::uint32_t* returned, void*) {
    // Looked up once, without holding the lock afterwards: a close on another thread does not stop
    // a request already under way.
    const std::uint32_t base = HandleBase(handle);
    if (base == 0) return Fail(kErrorInvalidHandle);
    // Input and output must be the same buffer, because a program works in place.
    if (code != kIoctlPortAccess || in == nullptr || in != out || in_size != out_size)
        return Fail(kErrorInvalidFunction);
    if (in_size == sizeof(PortRequest)) {
        PortRequest p;
        std::memcpy(&p, in, sizeof p);
        if (!PortWrite(p, base)) return false;
    } else if (in_size == kTransferSize) {
        if (!Program(static_cast<std::uint8_t*>(in), base).Run())
            return Fail(kErrorInvalidParameter);
    } else {
        return Fail(kErrorInvalidParameter);
    }
    // Written on success alone; after a failure the caller's count is unchanged.
    if (returned != nullptr) *returned = in_size;
    return true;
}

std::uint32_t GetLastError() {
    return last_error;
}

}  // namespace zmu::portio
