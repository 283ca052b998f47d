// The axis records are read where the host library maps them (zrMXI_GetpGDC); the references of
// a wait into the window are offsets from the mailbox at the window's start.
#include "run_state.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "zmu/wire/gdc.h"
#include "zmut5.h"

namespace {

namespace wire = zmu::wire;

// The record bit of a running spooler (elements are taken only while it is set).
constexpr std::uint32_t kSpoolerRuns = 0x20;
// The CI word that the flag waits of the spooler functions set and wait on.
constexpr int kFlagWaitWord = 99;
// Resource objects of the object interface, and the one that holds the path's length unit.
constexpr std::int32_t kResourceObjects = 1000;
constexpr std::int32_t kPathUnitResource = 97;
// The cam that drives an axis (index: the axis), -1 when none does.
constexpr std::int32_t kCamDriverResource = 135;
constexpr std::int32_t kDataType32 = 3;

// Filled by StateBegin and read by the functions below. The pointers refer to memory the host
// library maps, so nothing here frees them. A null entry in gdc means that the axis has no record,
// and Load then reads zeros for it.
struct State {
    std::int32_t card = 0;
    std::array<const std::byte*, wire::kMaxAxes> gdc{};
    const std::byte* window = nullptr;
    const std::byte* ci = nullptr;
} state;

// Copies one value out of an axis record at a byte offset. An axis out of range or without a
// record gives a zero value, which callers read as no wait, an empty spooler or a gear ratio of 0.
template <class T>
T Load(std::int32_t axis, std::size_t offset) {
    T value{};
    if (axis < 0 || axis >= wire::kMaxAxes || state.gdc[static_cast<std::size_t>(axis)] == nullptr)
        return value;
    // memcpy makes no demand on the alignment of the offset, and every call reads the mapped
    // record anew.
    std::memcpy(&value, state.gdc[static_cast<std::size_t>(axis)] + offset, sizeof value);
    return value;
}

// Type and offset both come from the same member of wire::GdC, so the number of bytes read follows
// its declaration.
#define FIELD(axis, name) Load<decltype(wire::GdC::name)>(axis, offsetof(wire::GdC, name))

// A reference is kept as a 32-bit offset into the window, not as a host pointer; 0 means that
// nothing is waited on.
std::uint32_t RefOffset(std::int32_t axis, std::size_t offset) {
    return Load<std::uint32_t>(axis, offset);
}

// Seconds per controller sample, 1 ms when the library gives no positive value. With 2000 us it is
// 0.002, so 250 samples left make 0.5 s.
double SampleSeconds() {
    std::int32_t us = 0;
    return rdSampleTime(&us) == 1 && us > 0 ? us * 1e-6 : 0.001;
}

// The CI word that a window offset names, or -1.
int CiWordAt(std::uint32_t offset) {
    if (state.window == nullptr || state.ci == nullptr || offset == 0) return -1;
    // The offset counts from the window's start, the word from the start of CI: a place 396 bytes
    // past CI[0] is word 99. Places before CI, between two words or past word 999 give -1.
    const std::ptrdiff_t at = state.window + offset - state.ci;
    if (at < 0 || at % 4 != 0 || at / 4 >= 1000) return -1;
    return static_cast<int>(at / 4);
}

// Gives 0 for a word outside 0 to 999 or when CI was not found, so a 0 does not prove that the
// word was read.
std::int32_t CiValue(int word) {
    std::int32_t v = 0;
    if (state.ci != nullptr && word >= 0 && word < 1000) std::memcpy(&v, state.ci + 4 * word, 4);
    return v;
}

}  // namespace

extern "C" int StateBegin(int32_t card) {
    // Pointers of an earlier session must not outlive it, so everything is cleared before the new
    // lookups.
    state = State{};
    state.card = card;
    for (std::int32_t a = 0; a < wire::kMaxAxes; ++a) {
        // Starts null so that an axis for which the library sets no pointer is stored as having no
        // record.
        void* p = nullptr;
        zrMXI_GetpGDC(card, a, &p);
        state.gdc[static_cast<std::size_t>(a)] = static_cast<const std::byte*>(p);
    }
    void* mailbox = nullptr;
    zrMXI_GetpMxiDev(card, &mailbox);
    state.window = static_cast<const std::byte*>(mailbox);
    std::int32_t* ci = nullptr;
    zrMXI_GetpCI(card, &ci);
    state.ci = reinterpret_cast<const std::byte*>(ci);
    // Only the record of axis 0 decides success. Without the window or CI, CiWordAt answers -1 and
    // a flag wait is described without its word.
    return state.gdc[0] != nullptr ? 0 : -1;
}

// Any one of these fields is enough: an empty spooler still counts as pending while a wait is set.
// An axis without a record reads as not pending.
extern "C" int ChainPending(int32_t axis) {
    return FIELD(axis, nspooled) > 0 || FIELD(axis, spwait) != 0 || FIELD(axis, spwaitin) != 0 ||
           RefOffset(axis, offsetof(wire::GdC, spwaitz)) != 0 || FIELD(axis, syncmask) != 0 ||
           RefOffset(axis, offsetof(wire::GdC, spwaitb)) != 0;
}

// Tests the waits in a fixed order and words only the first one set, then falls back to a stopped
// spooler or running elements. One queued element with spwait 500 at 1 ms a sample gives "1 queued
// element, waits for a spooler wait (SSF 1003) with 0.500 s left".
extern "C" void ChainWaitText(int32_t axis, char* text, size_t size) {
    if (size == 0) return;
    const std::int32_t queued = FIELD(axis, nspooled);
    const std::uint32_t flag = RefOffset(axis, offsetof(wire::GdC, spwaitz));
    const std::uint32_t bit = RefOffset(axis, offsetof(wire::GdC, spwaitb));
    char what[160];
    if (const std::int32_t samples = FIELD(axis, spwait); samples != 0)
        std::snprintf(what, sizeof what, "a spooler wait (SSF 1003) with %.3f s left",
                      samples * SampleSeconds());
    else if (const std::uint32_t inputs = FIELD(axis, spwaitin); inputs != 0)
        std::snprintf(what, sizeof what, "the digital inputs 0x%X (SSF 1004)",
                      static_cast<unsigned>(inputs));
    else if (flag != 0) {
        const int word = CiWordAt(flag);
        if (word >= 0)
            std::snprintf(what, sizeof what,
                          "CI[%d] to become 0 (a flag wait, SSF %s; CI[%d] is %d)", word,
                          word == kFlagWaitWord ? "1005 or 1015" : "1005", word,
                          static_cast<int>(CiValue(word)));
        else
            std::snprintf(what, sizeof what, "a word of the controller to become 0 (a flag wait)");
    } else if (const std::uint32_t mask = FIELD(axis, syncmask); mask != 0)
        std::snprintf(what, sizeof what,
                      "the axes of mask 0x%X to reach their sync element (SSF 1006)",
                      static_cast<unsigned>(mask));
    else if (bit != 0) {
        const int word = CiWordAt(bit);
        std::snprintf(what, sizeof what, "its bit in CI[%d] to be cleared (SSF 1025 or 1026)",
                      word);
    } else if ((FIELD(axis, ctrlrflags) & kSpoolerRuns) == 0)
        std::snprintf(
            what, sizeof what,
            "a start of its spooler (stopped by SSF 1000, or its chain never started: SSMS)");
    else
        std::snprintf(what, sizeof what, "its turn: the elements still run");
    std::snprintf(text, size, "%d queued element%s, waits for %s", static_cast<int>(queued),
                  queued == 1 ? "" : "s", what);
}

// Packs the masters with a nonzero ratio to the front of both arrays: ratios set for axes 2 and 5
// alone give masters {2, 5} and the count 2. Entries past the count are not written.
extern "C" int GearMastersOf(int32_t axis, int32_t masters[15], double ratios[15]) {
    int n = 0;
    for (std::int32_t m = 0; m < wire::kGearMasters; ++m) {
        if (m == axis) continue;
        // The ratios lie one GearRatioEntry apart, and the double at the start of each is read. A
        // negative ratio counts as a coupling too.
        const double ratio =
            Load<double>(axis, offsetof(wire::GdC, gearratio) +
                                   static_cast<std::size_t>(m) * sizeof(wire::GearRatioEntry));
        if (ratio == 0.0) continue;
        masters[n] = m;
        ratios[n++] = ratio;
    }
    return n;
}

extern "C" int AxisSetPoint(int32_t axis, double* dp, double* dv) {
    // Checked here although Load checks too: Load's zeros would look like an axis standing at 0.
    // On -1 the outputs stay untouched.
    if (axis < 0 || axis >= wire::kMaxAxes || state.gdc[static_cast<std::size_t>(axis)] == nullptr)
        return -1;
    *dp = FIELD(axis, dp);
    *dv = FIELD(axis, dv);
    return 0;
}

extern "C" int ResourceInt(int32_t resource, int32_t index, int32_t* value) {
    ATDescriptor d{0, 1, kDataType32, kResourceObjects, resource, index, 0};
    const std::int32_t answer = rdOptionInt(&d, value);
    // The handle starts at 0, so a nonzero one was given out by the read; it is released whether
    // or not the read succeeded.
    if (d.handle != 0) freeOptionHandle(&d.handle);
    return answer == 4 ? 0 : -1;  // 4: the object interface did it
}

// A failed read and an axis without a cam both end as -1, so callers need only test for a negative
// number.
extern "C" int32_t CamDriving(int32_t axis) {
    std::int32_t cam = -1;
    return ResourceInt(kCamDriverResource, axis, &cam) == 0 ? cam : -1;
}

// A failed read gives -1, not 0, because 0 is the valid answer for metric.
extern "C" int32_t PathLengthUnit(void) {
    std::int32_t unit = -1;
    return ResourceInt(kPathUnitResource, 0, &unit) == 0 ? unit : -1;
}
