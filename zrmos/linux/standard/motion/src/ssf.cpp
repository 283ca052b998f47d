// Spooler special functions (element 112), as one table of sub-code ranges, and the PVT triples
// that SpoolerSpecialHandling takes while a PVT block is in work.
#include <algorithm>

#include "profile_internal.h"
#include "zmu/board/log.h"
#include "zmu/motion/objecthandles.h"
#include "zmu/wire/mxidev.h"

namespace zmu::motion {

using namespace detail;

namespace {

// What a special function requires of the axis before it acts.
enum class Pre {
    None,
    AtRest,  // `vend` = 0: the last segment ended at standstill
    Tiny,    // |`vend`| < 1e-40
};

// ExecuteSpecialFunction folds this into a bool: only Waits gives true. Done and Refused both give
// false, Refused after raising the precondition error.
enum class Outcome {
    Done,
    Waits,    // started a wait or stopped the spooler
    Refused,  // its own precondition failed (ERRORREG 0x400)
};

struct SsfCall {
    GdC& g;
    std::int32_t code;
    double v;
    std::int32_t w;
};

// Null when the mailbox has no user variables or k is out of range. The handlers use the result
// unchecked, so their rows in the table must set uservars, and an index taken from the element's
// value must be range-checked first.
std::int32_t* UserInt(std::size_t k) {
    std::int32_t* ci = PSvc().ci;
    return (ci != nullptr && k < static_cast<std::size_t>(wire::kMxiUserVariables)) ? ci + k
                                                                                    : nullptr;
}
std::atomic_ref<std::int32_t> UserIntRef(std::int32_t* p) {
    return std::atomic_ref<std::int32_t>(*p);
}
// Waits keep a variable as its byte offset from the start of the window, the form a Ref32 holds,
// not as a pointer.
std::uint32_t UserIntOffset(std::int32_t* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::byte*>(p) - Window().data());
}

Outcome SetCi(SsfCall& c) {
    UserIntRef(UserInt(static_cast<std::size_t>(c.code))).store(ToI32(c.v));
    return Outcome::Done;
}
// The variable's index is the sub-code less 10000: sub-code 10005 with value 3 sets bits 0 and 1
// of user variable 5 and leaves its other bits alone.
Outcome OrCi(SsfCall& c) {
    UserIntRef(UserInt(static_cast<std::size_t>(c.code - 10000))).fetch_or(ToI32(c.v));
    return Outcome::Done;
}
Outcome AndNotCi(SsfCall& c) {
    UserIntRef(UserInt(static_cast<std::size_t>(c.code - 11000))).fetch_and(~ToI32(c.v));
    return Outcome::Done;
}
Outcome SetCd(SsfCall& c) {
    PSvc().cd[c.code - 20000] = c.v;
    return Outcome::Done;
}
// Changes no state; the Waits result alone carries the stop to the caller.
Outcome StopSpooler(SsfCall&) {
    return Outcome::Waits;
}
Outcome OutputsOn(SsfCall& c) {
    // An axis whose output word does not resolve inside the window writes nothing, and the
    // function still counts as done.
    if (auto* word = WindowBytes(c.g.digoptr.offset(), 4))
        SetBits(*reinterpret_cast<std::uint32_t*>(word), static_cast<std::uint32_t>(ToI32(c.v)));
    return Outcome::Done;
}
Outcome OutputsOff(SsfCall& c) {
    if (auto* word = WindowBytes(c.g.digoptr.offset(), 4))
        ClearBits(*reinterpret_cast<std::uint32_t*>(word), static_cast<std::uint32_t>(ToI32(c.v)));
    return Outcome::Done;
}
Outcome WaitSamples(SsfCall& c) {
    const std::int64_t ts = SG().sampletime > 0 ? SG().sampletime : 1000;
    // Widened to 64 bits before the multiplication so that a large value cannot overflow. With a
    // sampletime of 1000, a value of 100 gives 6400 / 1000 = 6 samples, while 10 gives 0 and no
    // wait at all.
    const std::int64_t n = static_cast<std::int64_t>(ToI32(c.v)) * 64 / ts;
    c.g.spwait = TruncateToInt32(static_cast<double>(n));
    return c.g.spwait != 0 ? Outcome::Waits : Outcome::Done;
}
Outcome WaitInputs(SsfCall& c) {
    c.g.spwaitin = ToU32(c.v);
    return c.g.spwaitin != 0 ? Outcome::Waits : Outcome::Done;
}
// Waits until the user variable at `p` is 0.
Outcome WaitZero(SsfCall& c, std::int32_t* p) {
    c.g.spwaitz = wire::Ref32<std::int32_t>(UserIntOffset(p));
    return Outcome::Waits;
}
Outcome SetCi99AndWait(SsfCall& c) {
    std::int32_t* p = UserInt(99);
    // Stored before the wait is set up, so the wait begins on the new value and not on a zero left
    // from earlier.
    UserIntRef(p).store(static_cast<std::int32_t>(ToU32(c.v)));
    return WaitZero(c, p);
}
Outcome AddCi99AndWait(SsfCall& c) {
    std::int32_t* p = UserInt(99);
    UserIntRef(p).fetch_add(static_cast<std::int32_t>(ToU32(c.v)));
    return WaitZero(c, p);
}
// Sets the axis's bit in a user variable and waits until it is cleared.
Outcome SyncBitAndWait(SsfCall& c, std::int32_t* p) {
    // The bit goes in before spwaitb refers to the variable; in the other order the wait could
    // find the bit clear and end at once.
    UserIntRef(p).fetch_or(static_cast<std::int32_t>(c.g.syncbit));
    c.g.spwaitb = wire::Ref32<std::uint32_t>(UserIntOffset(p));
    return Outcome::Waits;
}
Outcome SyncBitCi99(SsfCall& c) {
    return SyncBitAndWait(c, UserInt(99));
}
Outcome SyncBitCi(SsfCall& c) {
    // Here the element's value is the index of the variable, not data to write, so it is checked
    // against the table size before use.
    const std::uint32_t k = ToU32(c.v);
    if (k >= static_cast<std::uint32_t>(wire::kMxiUserVariables)) return Outcome::Refused;
    return SyncBitAndWait(c, UserInt(k));
}
Outcome AxisSync(SsfCall& c) {
    // Bits outside axmask are dropped; if none remain there is nothing to wait for and the spooler
    // goes on.
    c.g.syncmask = ToU32(c.v) & SG().axmask;
    return c.g.syncmask != 0 ? Outcome::Waits : Outcome::Done;
}
// Selects an entry of the velocity-to-analog-output table of axis code - 1030.
Outcome SelectAnalogTable(SsfCall& c) {
    GdC& t = Axis(c.code - 1030);
    const std::int32_t k = ToI32(c.v);
    // Bounds the index to at most 8 entries whatever aocount holds. With aocount 3, an index of 3
    // deselects the table and sets 0x20000; an index of -1 deselects it without that flag.
    const std::int32_t entries = std::clamp(t.aocount, 0, 8);
    if (k < 0 || k >= entries) {
        if (k >= entries) t.aoflags |= 0x20000u;
        t.aoindex = -1;
        t.aoflags &= ~0x1u;
    } else if (t.aovel[k] > 1e-10) {
        t.aoindex = k;
        t.aoflags |= 0x1u;
    } else {
        // An entry whose velocity is not above 1e-10 is still selected, but flag 0x1 stays off and
        // 0x40000 marks the case.
        t.aoindex = k;
        t.aoflags = (t.aoflags & ~0x1u) | 0x40000u;
    }
    return Outcome::Done;
}
Outcome OutputClamped(SsfCall& c) {
    Axis(c.code - 1040).mcp = std::clamp(ToI32(c.v), -32768, 32767);
    return Outcome::Done;
}
Outcome Output(SsfCall& c) {
    Axis(c.code - 1200).mcp = ToI32(c.v);
    return Outcome::Done;
}
Outcome HostInterrupt(SsfCall&) {
    PSvc().MFWrIrqPc(0);
    return Outcome::Done;
}
Outcome ResourceWrite(SsfCall& c) {
    std::int32_t value = ToI32(c.v);
    // The element's word is the object handle; MFssf has already refused an invalid one when the
    // element was queued.
    ObjectHandleWriteIO(c.w, &value);
    return Outcome::Done;
}

struct SsfRow {
    std::int32_t first, last;
    Pre pre;
    bool uservars;  // needs the mailbox's user variables
    bool holds;     // a wait or a stop: what is queued behind it waits until it is released
    Outcome (*run)(SsfCall&);
};

// Ranges are inclusive and must not overlap, since the first match wins. A row whose handler can
// return Waits must have holds set, because MFssf decides by that flag at queueing time, before
// the handler runs.
constexpr SsfRow kSpecialFunctions[] = {
    {0, 999, Pre::None, true, false, &SetCi},
    {1000, 1000, Pre::AtRest, false, true, &StopSpooler},
    {1001, 1001, Pre::None, false, false, &OutputsOn},
    {1002, 1002, Pre::None, false, false, &OutputsOff},
    {1003, 1003, Pre::AtRest, false, true, &WaitSamples},
    {1004, 1004, Pre::AtRest, false, true, &WaitInputs},
    {1005, 1005, Pre::AtRest, true, true, &SetCi99AndWait},
    {1006, 1006, Pre::AtRest, false, true, &AxisSync},
    {1015, 1015, Pre::AtRest, true, true, &AddCi99AndWait},
    {1025, 1025, Pre::Tiny, true, true, &SyncBitCi99},
    {1026, 1026, Pre::Tiny, true, true, &SyncBitCi},
    {1030, 1037, Pre::None, false, false, &SelectAnalogTable},
    {1040, 1047, Pre::None, false, false, &OutputClamped},
    {1101, 1101, Pre::None, false, false, &HostInterrupt},
    {1200, 1207, Pre::None, false, false, &Output},
    {3000, 3000, Pre::None, false, false, &ResourceWrite},
    {10000, 10999, Pre::None, true, false, &OrCi},
    {11000, 11999, Pre::None, true, false, &AndNotCi},
    {20000, 20999, Pre::None, true, false, &SetCd},
};

bool PreconditionMet(const GdC& g, Pre pre) {
    switch (pre) {
        case Pre::None:
            return true;
        case Pre::AtRest:
            return g.vend == 0;
        case Pre::Tiny:
            return std::fabs(g.vend) < 1e-40;
    }
    return false;
}

const SsfRow* SsfRowOf(std::int32_t code) {
    for (const SsfRow& r : kSpecialFunctions)
        if (code >= r.first && code <= r.last) return &r;
    return nullptr;
}

// The next PVT triple: a cubic that meets position and velocity at both ends, run over
// ceil(t) samples. False for a triple that cannot run (its time is not a positive sample count).
bool TakeTriple(GdC& g) {
    const std::uint32_t at = g.sprd.offset();
    // Checked before any byte is read. On failure the spooler is cleared and spop reset, which
    // also ends the loop in SpoolerSpecialHandling.
    if (!InBlock(g, at, sizeof(wire::PvtTriple))) {
        board::printk(KERN_ERR "A%i: PVT block outside the spooler\n", AxisOf(g) + 1);
        RaiseError(wire::kErrorregCommand);
        ClearSpooler(g, 1);
        g.spop = wire::kOpNone;
        g.spblk = 0;
        return false;
    }
    wire::PvtTriple t;
    std::memcpy(&t, WindowBytes(at, sizeof t), sizeof t);
    // The triple is consumed before its time is judged, so a refused one is not read again on the
    // next pass.
    g.sprd = Advance(g.sprd, sizeof t);
    std::atomic_ref<std::int32_t>(g.lsm).fetch_add(sizeof t, std::memory_order_relaxed);
    const double T = std::ceil(t.time);
    // Written with negations so that a NaN time is refused too. The upper bound keeps the sample
    // count within pvtn's 32 bits; a time of 2.5 runs over 3 samples.
    if (!(t.time > 0) || !(T <= 2147483647.0)) {
        board::printk(KERN_WARNING "A%i: PVT triple with time %g refused\n", AxisOf(g) + 1, t.time);
        RaiseError(wire::kErrorregCommand);
        // A refused triple still counts against the block, and if it was the last one the block is
        // closed here.
        g.spblk -= 1;
        if (g.spblk <= 0) EndPvtBlock(g);
        return false;
    }
    const double p0 = g.dp, v0 = g.dv, p1 = t.position, v1 = t.velocity;
    // Constant jerk j and start acceleration pvta0 of the cubic. From 0 to 100 at rest on both
    // ends with T = 10: j = -120 / 100 = -1.2 and pvta0 = 6, so the end position is 300 - 200 =
    // 100 and the end velocity 60 - 60 = 0.
    const double j = (12 * (p0 - p1) / T + 6 * (v0 + v1)) / (T * T);
    g.pvtn = static_cast<std::int32_t>(T);
    g.pvtk = 0;
    g.pvtp0 = p0;
    g.pvtv0 = v0;
    g.pvtp1 = p1;
    g.pvtv1 = v1;
    g.pvtT = T;
    g.pvtj = j;
    g.pvta0 = (v1 - v0) / T - j * T / 2;
    return true;
}

}  // namespace

// Returns true when the spooler has to hold after this element. The word is stored in pcapndx
// first, even for a function that is then refused; SpoolerSyncMonitor compares that field between
// the axes of a group.
bool ExecuteSpecialFunction(GdC& g, std::int32_t subcode, double value, std::int32_t word) {
    g.pcapndx = word;
    const SsfRow* row = SsfRowOf(subcode);
    if (row == nullptr) {
        board::printk(KERN_WARNING "unknown SSF Command detected: %i\n", subcode);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    if (row->uservars && (PSvc().ci == nullptr || PSvc().cd == nullptr)) {
        board::printk(KERN_WARNING "A%i: SSF %i: no user variables\n", AxisOf(g) + 1, subcode);
        RaiseError(wire::kErrorregCommand);
        return false;
    }
    if (!PreconditionMet(g, row->pre)) {
        RaiseError(wire::kErrorregSsfPrecondition);
        return false;
    }
    SsfCall c{g, subcode, value, word};
    switch (row->run(c)) {
        case Outcome::Done:
            return false;
        case Outcome::Waits:
            return true;
        case Outcome::Refused:
            RaiseError(wire::kErrorregSsfPrecondition);
            return false;
    }
    return false;
}

// Answers from the sub-code alone, so a function that may turn out not to wait, such as 1003 with
// value 0, still counts as holding. An unknown sub-code does not hold.
bool SpecialFunctionHolds(std::int32_t subcode) {
    const SsfRow* row = SsfRowOf(subcode);
    return row != nullptr && row->holds;
}

// Takes a triple only when none is running (pvtn is 0). The loop ends because each refusal either
// lowers spblk or clears the block.
void SpoolerSpecialHandling(GdC& g, AXISCOM&) {
    // Triples that cannot run are skipped; the next one starts in the same sample.
    while (g.spop == wire::kOpPvtBlock && g.pvtn == 0 && g.spblk > 0)
        if (TakeTriple(g)) return;
}

}  // namespace zmu::motion
