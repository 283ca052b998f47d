// KT4715's transport: every port write and every transfer handed to the card driver as a request;
// a transfer runs in the driver as the polling program the request carries.
#include "kttransport.h"

#include <algorithm>
#include <cstring>

#include "zmu/portio/adapter.h"
#include "zmu/portio/carddriver.h"

namespace zmu::link::kt {

namespace {

using namespace portio;

using ports::Link;

// What this transport keeps beside the link of the process.
struct DriverState {
    // 0 means that no driver is open; Open, EndSession and Driver rely on this.
    DriverHandle driver = 0;
    // Filled in by QldaOpen and needed again by QldaClose, so it belongs to the handle above.
    std::uint8_t card = 0;
    // The base the driver was last opened for, 0 before the first open. EndSession leaves it as it
    // is, so it does not tell whether a driver is open now.
    std::int32_t open_base = 0;
};
DriverState drv;

// The request buffers of the process (used under the library's mutex).
alignas(8) std::uint8_t read_request[kTransferSize];
// The driver writes its results back into the same buffer, so a request must be evaluated before
// the next one is built in it.
alignas(8) std::uint8_t write_request[kTransferSize];

using Instruction = std::uint32_t[3];

// The read program: while result < count, poll the input status port; move one byte from the
// input data port into the data area when bit 0 is set, else count an empty poll, give up past
// 600 and pause once past 100.
constexpr Instruction kReadProgram[kProgramLength] = {
    {0x00010004, 0x00040013, 0x00080003}, {0x00010003, 0x000D0004, 0x00041000},
    {0x00000007, 0x00000000, 0x00000000}, {0x00010003, 0x000D000A, 0x000A4000},
    {0x00010003, 0x0008000A, 0x000A0002}, {0x00010000, 0x00000008, 0x000A0002},
    {0x00010003, 0x000D0005, 0x00051000}, {0x00000007, 0x00000000, 0x00000000},
    {0x00010003, 0x000D0009, 0x00094000}, {0x00010005, 0x8008000B, 0x00000009},
    {0x00010003, 0x000E0008, 0x00080002}, {0x00010003, 0x000D0007, 0x00010000},
    {0x00010002, 0x00000006, 0x00000000}, {0x00010003, 0x000E0007, 0x00070002},
    {0x00010000, 0x00020002, 0x00070006}, {0x00010002, 0x00000004, 0x00000000},
    {0x00010000, 0x00020002, 0x00070000}, {0x00000089, 0x00000000, 0x0000000A},
    {0x00010002, 0xFFFFFFEE, 0x00000000},
};

// The write program: the same loop over the output ports, taking each byte from the data area.
constexpr Instruction kWriteProgram[kProgramLength] = {
    {0x00010004, 0x00040013, 0x00030004}, {0x00010003, 0x000D0005, 0x00051000},
    {0x00000007, 0x00000000, 0x00000000}, {0x00010003, 0x000D005F, 0x005F4000},
    {0x00010003, 0x0008005F, 0x005F0002}, {0x00010000, 0x00000008, 0x005F0002},
    {0x00010005, 0x00000060, 0x80030009}, {0x00010003, 0x000D0006, 0x00061000},
    {0x00010003, 0x000D0060, 0x00602000}, {0x0000000A, 0x00000000, 0x00000000},
    {0x00010003, 0x000E0003, 0x00030002}, {0x00010003, 0x000D0008, 0x00010000},
    {0x00010002, 0x00000006, 0x00000000}, {0x00010003, 0x000E0008, 0x00080002},
    {0x00010000, 0x00020002, 0x00080007}, {0x00010002, 0x00000004, 0x00000000},
    {0x00010000, 0x00020002, 0x00080000}, {0x00000089, 0x00000000, 0x0000000A},
    {0x00010002, 0xFFFFFFEE, 0x00000000},
};

// The words that describe a slot's content: kind, element size and element count.
constexpr std::uint32_t kConst4 = TypeWord(kTypeConstant, 4, 1);
constexpr std::uint32_t kVar4 = TypeWord(0, 4, 1);
constexpr std::uint32_t kVar2 = TypeWord(0, 2, 1);
constexpr std::uint32_t kVar1 = TypeWord(0, 1, 1);
constexpr std::uint32_t kBytes1024 = TypeWord(kTypeArray, 1, kTransferData);
// Pins the packing the driver expects. In 0x20010400 the low half 0x0400 is the count of 1024, the
// 1 above it the element size and the top digit the kind.
static_assert(kBytes1024 == 0x20010400u && kConst4 == 0x10040001u && kVar2 == 0x00020001u);

// The offset is in bytes. memcpy avoids any demand on the alignment of the target.
void PutWord(std::uint8_t* r, std::size_t at, std::uint32_t w) {
    std::memcpy(r + at, &w, 4);
}
std::uint32_t WordAt(const std::uint8_t* r, std::size_t at) {
    std::uint32_t w;
    std::memcpy(&w, r + at, 4);
    return w;
}

// Fills the three words of one slot: the declare mark, the type and the start value. Slot numbers
// are part of the request format, since results are read back at fixed offsets, so a declaration
// cannot be moved on its own.
void Declare(std::uint8_t* r, std::size_t slot, std::uint32_t type, std::uint32_t value) {
    PutWord(r, slot * kSlotSize, kDeclare);
    PutWord(r, slot * kSlotSize + 4, type);
    PutWord(r, slot * kSlotSize + 8, value);
}

// Instructions are spaced like slots: word 1 of instruction 2 goes to kProgramOffset + 2 *
// kSlotSize + 4.
void PutProgram(std::uint8_t* r, const Instruction* program) {
    for (std::size_t i = 0; i < kProgramLength; ++i)
        for (std::size_t w = 0; w < 3; ++w)
            PutWord(r, kProgramOffset + i * kSlotSize + w * 4, program[i][w]);
}

// Uses the base held at the moment the request is built, so the link's base must be set before any
// transfer.
std::uint32_t Port(std::uint32_t offset) {
    return static_cast<std::uint32_t>(Link().base) + offset;
}

void BuildRead(std::uint32_t count) {
    std::uint8_t* r = read_request;
    // The previous run left its counters and data in this buffer, so it is wiped before the new
    // request is laid out.
    std::memset(r, 0, kTransferSize);
    Declare(r, 0, kConst4, 100);
    Declare(r, 1, kConst4, 0);
    Declare(r, 2, kConst4, 1);
    Declare(r, 3, kVar4, count);
    Declare(r, 4, kVar2, Port(kInputStatus));
    Declare(r, 5, kVar2, Port(kInputData));
    Declare(r, 6, kVar4, 600);
    // The running failure count travels with the request and is fetched back in Piece, so it
    // carries on from one request to the next.
    Declare(r, 7, kVar4, static_cast<std::uint32_t>(Link().failures));
    Declare(r, 8, kVar4, 0);
    Declare(r, 9, kVar1, 0);
    Declare(r, 10, kVar1, 0);
    Declare(r, 11, kBytes1024, 0);  // its elements start where the value would be
    PutProgram(r, kReadProgram);
}

void BuildWrite(const std::uint8_t* data, std::uint32_t count) {
    std::uint8_t* r = write_request;
    std::memset(r, 0, kTransferSize);
    Declare(r, 0, kConst4, 100);
    Declare(r, 1, kConst4, 0);
    Declare(r, 2, kConst4, 1);
    // The count of bytes moved starts at 0 here. The slots are numbered differently from the read
    // request, so each builder fits its own program alone.
    Declare(r, 3, kVar4, 0);
    Declare(r, 4, kVar4, count);
    Declare(r, 5, kVar2, Port(kOutputStatus));
    Declare(r, 6, kVar2, Port(kOutputData));
    Declare(r, 7, kVar4, 600);
    Declare(r, 8, kVar4, static_cast<std::uint32_t>(Link().failures));
    Declare(r, 9, kBytes1024, 0);
    // Must come after the declaration of slot 9, whose value word is where the data begins;
    // declaring later would overwrite the first four bytes with 0. The count may not exceed 1024,
    // which Move ensures.
    std::memcpy(r + WriteRequestLayout::kData, data, count);
    // The data area takes up the slots between. With three-word slots it starts at 9 * 12 + 8 =
    // 116 and ends at 1140 = 95 * 12, so 95 is the next free slot.
    Declare(r, 95, kVar1, 0);
    Declare(r, 96, kVar1, 0);
    PutProgram(r, kWriteProgram);
}

// One buffer serves as input and output. If the driver leaves it untouched, the result word is
// still the 0 it was built with, and Piece reports that nothing was moved.
void RunRequest(std::uint8_t* r) {
    std::uint32_t returned = 0;
    DeviceIoControl(drv.driver, kIoctlPortAccess, r, kTransferSize, r, kTransferSize, &returned,
                    nullptr);
}

// One request of at most 1024 bytes; the bytes moved.
std::int32_t Piece(std::uint8_t* bytes, std::uint32_t count, bool reading) {
    if (reading) {
        BuildRead(count);
        RunRequest(read_request);
        Link().failures =
            static_cast<std::int32_t>(WordAt(read_request, ReadRequestLayout::kFailures));
        // Limited to what was asked for, so a larger number from the driver cannot make the copy
        // run past the caller's buffer.
        const std::uint32_t result =
            std::min(WordAt(read_request, ReadRequestLayout::kResult), count);
        std::memcpy(bytes, read_request + ReadRequestLayout::kData, result);
        return static_cast<std::int32_t>(result);
    }
    BuildWrite(bytes, count);
    RunRequest(write_request);
    Link().failures =
        static_cast<std::int32_t>(WordAt(write_request, WriteRequestLayout::kFailures));
    return static_cast<std::int32_t>(
        std::min(WordAt(write_request, WriteRequestLayout::kResult), count));
}

// A transfer, its checks passed (porttransport.h): requests of at most 1024 bytes each (the
// request's data area), until all are moved or one comes back short.
std::int32_t Move(std::uint8_t* bytes, std::int32_t length, bool reading) {
    const auto count = static_cast<std::uint32_t>(length);
    std::uint32_t moved = 0;
    // 2500 bytes go as requests of 1024, 1024 and 452.
    while (moved < count) {
        const std::uint32_t n = std::min<std::uint32_t>(count - moved, kTransferData);
        const std::int32_t got = Piece(bytes + moved, n, reading);
        moved += static_cast<std::uint32_t>(got);
        // Going on after a short request would leave a gap in the byte stream. The smaller total
        // tells the caller, and Frame then marks itself broken.
        if (static_cast<std::uint32_t>(got) != n) break;
    }
    return static_cast<std::int32_t>(moved);
}

// A single port write uses the same control code with a small PortRequest in place of a program.
// It returns nothing, so a failure is shown to the user in a message box and not passed to the
// caller.
void PortWrite(std::uint32_t offset, std::uint8_t value) {
    PortRequest p{kPortWrite, static_cast<std::int32_t>(Port(offset)), value};
    std::uint32_t returned = 0;
    if (!DeviceIoControl(drv.driver, kIoctlPortAccess, &p, sizeof p, &p, sizeof p, &returned,
                         nullptr))
        QldaErrorBox("KT4715 DLL Error", "OUTP Error = %lu. Address = %lu, Value = %lu",
                     static_cast<unsigned long>(GetLastError()),
                     static_cast<unsigned long>(Port(offset)), static_cast<unsigned long>(value));
}

// The order of the members counts: the transfer function first, then PortWrite for both port-write
// entries.
const ports::Transport kTransport{Move, PortWrite, PortWrite};
// Exists for its side effect: the initialiser binds this transport while the library loads, before
// an export can be called. It has to stay below kTransport, which it hands over.
[[maybe_unused]] const bool kBound = ports::Bind(kTransport);

}  // namespace

// Opens the driver once and keeps it over later opens with the same base. BeginOpen may change the
// base or refuse it with a negative value.
std::int32_t Open(std::int32_t base) {
    base = ports::BeginOpen(base);
    if (base < 0) return -1;
    // A new base needs a new driver session, so the old one is closed first. The driver test is
    // needed because open_base outlives EndSession, and a closed handle must not be closed again.
    if (drv.open_base != 0 && drv.open_base != base && drv.driver != 0) {
        QldaClose(drv.card, drv.driver);
        drv.driver = 0;
    }
    if (drv.driver == 0) {
        const DriverHandle h = QldaOpen(static_cast<std::uint32_t>(base), kAdapterPorts, &drv.card);
        if (h == 0) return -1;
        // Stored after success only, so a failed open leaves the driver at 0 and the next call
        // tries again.
        drv.driver = h;
        drv.open_base = base;
    }
    return ports::EndOpen(base);
}

// Accepts handle 1 while it is the current one, so a second close returns -1. The driver stays
// open for a quick reopen; EndSession is what closes it.
std::int32_t Close(std::int32_t handle) {
    if (handle != Link().handle || handle != 1) return -1;
    Link().handle = -1;
    return 1;
}

// Lends the handle, 0 when none is open. Ownership stays here, so callers must not close it.
DriverHandle Driver() {
    return drv.driver;
}

// Clearing the handle makes a repeated call return 0 and lets a later Open start a new session.
std::int32_t EndSession() {
    if (drv.driver == 0) return 0;
    const std::int32_t rc = QldaClose(drv.card, drv.driver);
    drv.driver = 0;
    return rc;
}

// Either pointer may be null. The base is returned as well, so a caller who wants nothing else can
// pass two nulls.
std::int32_t Status(std::int32_t* failures, std::int32_t* base) {
    if (failures != nullptr) *failures = Link().failures;
    if (base != nullptr) *base = drv.open_base;
    return drv.open_base;
}

}  // namespace zmu::link::kt
