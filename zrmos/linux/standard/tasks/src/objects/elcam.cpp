// Electronic cams: see zmu/tasks/elcam.h.
#include "zmu/tasks/elcam.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "objvalue.h"
#include "services_internal.h"
#include "zmu/board/bootenv.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/tasks/hostmem.h"
#include "zmu/tasks/nc.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/motionvalue.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks {

ListElCamObj* ListElCamObjects = nullptr;

namespace {

constexpr std::uint32_t kDefaultBuffer = 100000;
constexpr std::uint32_t kSpare = 64;

// Answers of the handler.
constexpr std::int32_t kDone = wire::kObjDone;
constexpr std::int32_t kBusy = wire::kObjBusy;
constexpr std::int32_t kUnknownItem = 1;
constexpr std::int32_t kRefused = 16;
constexpr std::int32_t kWhileActive = 128;
constexpr std::int32_t kNoHandle = 512;

using detail::ObjValue;
using detail::RtGuard;

bool ConfiguredAxis(std::int32_t axis) {
    return axis >= 0 && axis < wire::kMaxAxes && axis < detail::AxisCount();
}

std::uint32_t EntryBytes(const ElCamData& d) {
    return (d.flags & kCamFloatTable) ? 8 : 16;
}

// A table lies in the cam buffer or, with a host table address, in host memory, read and
// written through the host memory window at the same offsets.
bool HasTable(const ElCamData& d) {
    return d.points != nullptr || (d.hostaddr != 0 && d.size > 0);
}

void TableRead(const ElCamData& d, std::size_t offset, void* to, std::uint32_t n) {
    if (d.points != nullptr) {
        std::memcpy(to, d.points + offset, n);
    } else if (!HostMemRead(
                   static_cast<std::uint32_t>(d.hostaddr) + static_cast<std::uint32_t>(offset),
                   static_cast<std::uint8_t*>(to), n)) {
        std::memset(to, 0, n);
    }
}

void TableWrite(const ElCamData& d, std::size_t offset, const void* from, std::uint32_t n) {
    if (d.points != nullptr)
        std::memcpy(d.points + offset, from, n);
    else
        HostMemWrite(static_cast<std::uint32_t>(d.hostaddr) + static_cast<std::uint32_t>(offset),
                     static_cast<const std::uint8_t*>(from), n);
}

// Point i of the table: master and slave.
double Value(const ElCamData& d, std::int32_t i, bool slave) {
    const std::size_t at = EntryBytes(d) * static_cast<std::size_t>(i);
    if (d.flags & kCamFloatTable) {
        float f;
        TableRead(d, at + (slave ? 4 : 0), &f, 4);
        return f;
    }
    double v;
    TableRead(d, at + (slave ? 8 : 0), &v, 8);
    return v;
}
inline double Master(const ElCamData& d, std::int32_t i) {
    return Value(d, i, false);
}
inline double Slave(const ElCamData& d, std::int32_t i) {
    return Value(d, i, true);
}
void Store(ElCamData& d, std::int32_t i, bool slave, double v) {
    const std::size_t at = EntryBytes(d) * static_cast<std::size_t>(i);
    if (d.flags & kCamFloatTable) {
        const float f = static_cast<float>(v);
        TableWrite(d, at + (slave ? 4 : 0), &f, 4);
    } else {
        TableWrite(d, at + (slave ? 8 : 0), &v, 8);
    }
}

// ---- Values ---------------------------------------------------------------------------------

// A table point must be a motion value; a refused one is logged with the cam and what it is.
bool UsablePoint(const ElCamData& d, const char* what, double v) {
    if (wire::UsableMotionValue(v)) return true;
    printk(KERN_ERR "ElCam %i: %s %g refused, not a usable motion value\n",
           static_cast<int>(d.index), what, v);
    return false;
}

// An offset (SI 7 of the master, SI 8 of the slave) must keep the positions of its axis within
// the increments the axis reaches; an axis not named yet counts one increment per unit.
bool ReachableOffset(const ElCamData& d, std::int32_t si, double v) {
    const wire::GdC* axis = detail::AxisRecord(si == 7 ? d.master : d.slave);
    if (wire::ReachablePosition(v, axis != nullptr ? axis->dpfactor : 1.0)) return true;
    printk(KERN_ERR "ElCam %i: %s offset %g refused, its positions leave what the axis reaches\n",
           static_cast<int>(d.index), si == 7 ? "master" : "slave", v);
    return false;
}

// The first of the table's first `n` points that holds a value that is not a motion value, or
// -1. A table in host memory is the host's, read as it stands in each sample: only a table in
// the cam buffer is looked at.
std::int32_t UnusablePoint(const ElCamData& d, std::int32_t n) {
    if (d.points == nullptr) return -1;
    for (std::int32_t i = 0; i < n; ++i)
        if (!wire::UsableMotionValue(Master(d, i)) || !wire::UsableMotionValue(Slave(d, i)))
            return i;
    return -1;
}

// SI 21: the counts of points the host or a task wrote into the table's room.
std::int32_t CommitCounts(ElCamData& d, std::int32_t n) {
    if (n < 0 || n > d.size || (n > 0 && !HasTable(d))) return kRefused;
    if (const std::int32_t bad = UnusablePoint(d, n); bad >= 0) {
        printk(KERN_ERR
               "ElCam %i: table point %i is not a usable motion value, the table is refused\n",
               static_cast<int>(d.index), static_cast<int>(bad));
        d.mcount = d.scount = 0;
        return kRefused;
    }
    d.mcount = d.scount = n;
    return kDone;
}

// ---- Refusals said in the log ----------------------------------------------------------------

// Who made an access, as the log names it: "Task 1, Line 9: " for a task's, nothing for the
// host's. `append_refused` tells the handler that this access was an append the cam refused.
struct Caller {
    char prefix[48] = "";
    bool append_refused = false;
};

Caller CallerOf(const ATDescriptor& desc, std::int32_t caller) {
    Caller c;
    const std::int32_t task = caller == kAtObjTask ? TaskOfDescriptor(desc) : -1;
    if (task >= 0 && GdNcs != nullptr)
        std::snprintf(c.prefix, sizeof c.prefix, "Task %i, Line %i: ", static_cast<int>(task),
                      static_cast<int>(GdNcs[task].tskline));
    return c;
}

// The error-status bits that block an activation, with what each means.
struct ErrorBitText {
    std::uint32_t bit;
    const char* text;
};
constexpr ErrorBitText kBlockingTexts[] = {
    {kCamErrTableSize, "the table does not fit"},
    {kCamErrCounts, "fewer than 2 master values, or master and slave counts differ"},
    {kCamErrMasterFull, "more master values than the table holds"},
    {kCamErrSlaveFull, "more slave values than the table holds"},
    {kCamErrMasterAxis, "the master axis is not usable or is the slave"},
    {kCamErrNotIncreasing, "the master values do not increase"},
    {kCamErrSegment, "the segments do not fit the table"},
};

// A refused activation, with the blocking bits of the error status spelled out.
void SayActivationRefused(const Caller& c, const ElCamData& d) {
    char why[384] = "";
    std::size_t at = 0;
    for (const ErrorBitText& t : kBlockingTexts) {
        if (!(d.error & t.bit) || at >= sizeof why) continue;
        const int n = std::snprintf(why + at, sizeof why - at, "%s%s", at > 0 ? "; " : "", t.text);
        if (n > 0) at += static_cast<std::size_t>(n);
    }
    printk(KERN_ERR "%sElCam %i: activation refused, error status 0x%X: %s\n", c.prefix,
           static_cast<int>(d.index), static_cast<unsigned>(d.error), why);
}

// ---- The table check ------------------------------------------------------------------------

std::uint32_t SegmentBits(const ElCamData& d) {
    std::uint32_t e = 0;
    if (!ConfiguredAxis(d.segaxis)) e |= kCamErrSegment | kCamErrSegmentAxis;
    if (d.segaxis < 0) e |= kCamErrSegAxisNegative;
    if (d.segaxis == d.master) e |= kCamErrSegment | kCamErrSegmentAxis | kCamErrSegAxisIsMaster;
    if (d.segstart == d.segend) e |= kCamErrSegment | kCamErrSegmentAxis | kCamErrSegRangeEmpty;
    if (d.mcount % d.segments != 0) e |= kCamErrSegment | kCamErrSegmentCount;
    if ((e & kCamErrSegment) || !HasTable(d) || d.mcount < 2) return e;
    const std::int32_t p = d.mcount / d.segments;
    const double first = Master(d, 0), last = Master(d, p - 1);
    for (std::int32_t j = 1; j + 1 < d.segments; ++j) {
        if (Master(d, j * p) != first) e |= kCamErrSegment | kCamErrSegmentStart;
        if (Master(d, j * p + p - 1) != last) e |= kCamErrSegment | kCamErrSegmentEnd;
    }
    return e;
}

void BuildErrorStatus(ElCamData& d) {
    constexpr std::uint32_t kRebuilt =
        kCamErrCounts | kCamErrMasterAxis | kCamErrSegment | kCamErrSegmentAxis |
        kCamErrSegmentCount | kCamErrSegmentStart | kCamErrSegmentEnd | kCamErrSegAxisNegative |
        kCamErrSegAxisIsMaster | kCamErrSegRangeEmpty;
    std::uint32_t e = d.error & ~kRebuilt;
    if (d.mcount < 2 || d.mcount != d.scount) e |= kCamErrCounts;
    const bool spindle = (d.flags & kCamSpindleComp) != 0;
    if (!ConfiguredAxis(d.master) || !ConfiguredAxis(d.slave) || (!spindle && d.master == d.slave))
        e |= kCamErrMasterAxis;
    // A period of zero (or a table not there) would give no set position.
    if (d.mcount >= 2 && (!HasTable(d) || !(Master(d, d.mcount - 1) > Master(d, 0))))
        e |= kCamErrNotIncreasing;
    if (d.segments >= 2) {
        d.flags |= kCamMultiSegment;
        e |= SegmentBits(d);
    } else {
        d.flags &= ~kCamMultiSegment;
    }
    d.error = e;
}

// ---- The sample step ------------------------------------------------------------------------

// Motor types whose actual position, for flag bits 7 and 8, is the drive's position value:
// the auxiliary (drive) counts times their gear factor, as the axis control reads it.
constexpr std::int32_t kDriveMotorTypes[] = {1, 4, 6, 22, 32};

bool DriveType(const wire::GdC& a) {
    for (std::int32_t t : kDriveMotorTypes)
        if (a.motortype == t) return true;
    return false;
}

// Position of an axis for the cam: its set position over the position factor, or with `actual`
// its actual position (with `drive` on a drive type the drive's position value) over the
// second factor. The second factor is `rpfactor`, the factor of the actual position, as the
// synchronisation's actual-position source uses it; `rpfactor2` is a display-unit factor of the
// host's reads only.
double PositionOf(const wire::GdC& a, bool actual, bool drive = false) {
    if (!actual) return a.dp / a.dpfactor;
    const double p = drive && DriveType(a) ? a.aux * a.gfaux : a.rp;
    return p / a.rpfactor;
}

// The kernel's progress word through one cam execution, as a fatal-exception report shows it:
// bit 0 on entry with the table's kind, the low bits replaced as the execution advances, the
// low half cleared at the end.
class ProgressTrace {
  public:
    explicit ProgressTrace(const ElCamData& d) : w_(detail::g_env.rec.prog_status_low) {
        if (w_ == nullptr) return;
        *w_ |= 1u;
        if (d.hostaddr != 0) *w_ += 0x8000u;
        *w_ += (d.flags & kCamFloatTable) ? 0x4004u : 0x4u;
    }
    ~ProgressTrace() {
        if (w_ != nullptr) *w_ &= ~0xFFFFu;
    }
    ProgressTrace(const ProgressTrace&) = delete;
    ProgressTrace& operator=(const ProgressTrace&) = delete;
    // Replaces the low `bits` bits by `mark`.
    void Mark(std::uint32_t bits, std::uint32_t mark) {
        if (w_ != nullptr) *w_ = (*w_ & ~((1u << bits) - 1u)) | mark;
    }

  private:
    std::uint32_t* w_;
};

// The interval [lo, lo + 1] of points first..last that holds u; the cache speeds up a slow master.
std::int32_t Search(const ElCamData& d, std::int32_t first, std::int32_t last, double u,
                    std::int32_t& clo, std::int32_t& chi) {
    std::int32_t a = first, b = last;
    if (clo >= first && chi <= last && clo >= 0 && chi > clo) {
        const std::int32_t before = clo > first ? clo - 1 : first;
        const std::int32_t further = clo + 3 < last ? clo + 3 : last;
        if (u >= Master(d, before) && u < Master(d, further)) {
            a = before;
            b = further;
        }
    }
    while (b - a > 1) {
        const std::int32_t mid = a + (b - a) / 2;
        if (Master(d, mid) <= u)
            a = mid;
        else
            b = mid;
    }
    clo = a;
    chi = b;
    if (a == b) a = a > 0 ? a - 1 : 0;
    return a;
}

double Interpolate(const ElCamData& d, std::int32_t lo, double u) {
    const double m0 = Master(d, lo), m1 = Master(d, lo + 1);
    const double s0 = Slave(d, lo), s1 = Slave(d, lo + 1);
    // Equal master values (a segment restart) give the first point.
    if (!(m1 > m0)) return s0;
    return s0 + (u - m0) / (m1 - m0) * (s1 - s0);
}

struct Segment {
    std::int32_t first = 0, last = 0, j = 0;
    double w = 0, y = 0;
};

Segment SegmentOf(const ElCamData& d) {
    Segment s;
    s.last = d.mcount - 1;
    if (d.segments < 2) return s;
    const std::int32_t n = d.segments;
    s.w = (d.segend - d.segstart) / ((d.flags & kCamBlend) ? n - 1 : n);
    const wire::GdC* ya = detail::AxisRecord(d.segaxis);
    s.y = ya != nullptr ? PositionOf(*ya, (d.flags & kCamSegmentActual) != 0,
                                     (d.flags & kCamSegmentDrive) != 0)
                        : d.segstart;
    const double q = (s.y - d.segstart) / s.w;
    s.j = q > 0 ? (q < n - 1 ? static_cast<std::int32_t>(q) : n - 1) : 0;
    const std::int32_t p = d.mcount / n;
    s.first = s.j * p;
    s.last = s.first + p - 1;
    return s;
}

void Execute(ElCamData& d, std::int32_t mode, wire::GdC& A) {
    ProgressTrace trace(d);
    if (d.mcount < 2 || !HasTable(d)) {
        printk(KERN_ERR "Not valid ElCam Table: %i\n", static_cast<int>(d.index));
        return;
    }
    const wire::GdC* ma = detail::AxisRecord(d.master);
    if (ma == nullptr) return;
    ++d.calls;
    const double x =
        PositionOf(*ma, (d.flags & kCamMasterActual) != 0, (d.flags & kCamMasterDrive) != 0);
    const std::int32_t N = d.mcount - 1;
    const double m0 = Master(d, 0), mN = Master(d, N);
    const double P = mN - m0, S = Slave(d, N) - Slave(d, 0);
    const double q = (x - m0) / P;
    double k = std::trunc(q);
    double u = m0 + d.moffset + P * (q - k);
    // Into [m0, mN] in one step, whatever the offset's size: the whole periods go to k.
    if (!(u >= m0 && u <= mN)) {
        double r = std::fmod(u - m0, P);
        if (r < 0) r += P;
        k += std::round((u - m0 - r) / P);
        u = m0 + r;
    }
    if (!std::isfinite(u) || !std::isfinite(k)) return;  // a table or master position not a number

    const Segment seg = SegmentOf(d);
    trace.Mark(3, 0x8);
    double s = Interpolate(d, Search(d, seg.first, seg.last, u, d.lo, d.hi), u);
    if ((d.flags & kCamBlend) && d.segments >= 2 && seg.y > d.segstart && seg.y < d.segend &&
        seg.j + 1 < d.segments) {
        const std::int32_t p = d.mcount / d.segments;
        const double s2 =
            Interpolate(d, Search(d, seg.first + p, seg.last + p, u, d.nextlo, d.nexthi), u);
        const double y0 = d.segstart + seg.j * seg.w;
        s += (seg.y - y0) / seg.w * (s2 - s);
    }
    trace.Mark(4, 0x10);

    trace.Mark(5, 0x20);
    const double total = s + S * k;
    d.scaleoffset += (d.prevscale - d.scale) * total;
    d.prevscale = d.scale;
    if (std::fabs(S) < 1e-12) d.scaleoffset = 0.0;
    const double F = A.dpfactor;
    double target = (total * d.scale + d.scaleoffset) * F + F * d.soffset;
    if (mode == kCamResult) {
        d.result = (target - A.posoffsact) / F;
    } else if (mode == kCamCompensation) {
        A.rpcompoffs += target;
    } else {
        target -= A.posoffsact;
        A.dp = target;
        const double v = ((target - A.camtarget) + A.camvel) * 0.5;
        A.camtarget = target;
        A.camvel = v;
        A.dv = v;
    }
}

// ---- Objects --------------------------------------------------------------------------------

void Unbind(ElCamObj& o) {
    for (std::int32_t a = 0; a < wire::kMaxAxes; ++a) motion::CouplingUnbind(a, &o);
}

void ResetRun(ElCamData& d) {
    d.flags &= kCamFloatTable;
    d.mcount = d.scount = 0;
    d.error = 0;
    d.segments = 0;
    d.scaleoffset = 0.0;
}

ElCamObj* AllocateElCamObject(ListElCamObj& l, ATDescriptor& desc, std::int32_t caller) {
    ElCamObj* o = l.FindIndex(desc.I);
    bool fresh = false;
    if (o == nullptr) {
        ListDeviceObj::Node* n = l.FindInvalid();
        if (n != nullptr) {
            o = static_cast<ElCamObj*>(n->obj);
            Unbind(*o);
        } else {
            o = new (std::nothrow) ElCamObj;
            if (o == nullptr || l.Add(o) == nullptr) return nullptr;
        }
        fresh = true;
    }
    if (!l.Validate(*o, desc, caller)) return nullptr;
    if (fresh) {
        // A reused cam keeps its table room; everything else starts anew.
        ElCamData& d = o->d;
        d.index = desc.I;
        d.flags = 0;
        d.mcount = d.scount = 0;
        d.error = 0;
        d.segments = 0;
        d.scaleoffset = 0.0;
    }
    return o;
}

// The cam a DN 1 access names: created or found without a handle; null with `answer` set.
ElCamObj* CamOf(ListElCamObj& l, ATDescriptor& desc, std::int32_t caller, const char* who,
                std::int32_t& answer) {
    answer = kNoHandle;
    if (desc.handle == 0) {
        ElCamObj* o = AllocateElCamObject(l, desc, caller);
        if (o == nullptr) answer = kUnknownItem;
        return o;
    }
    DeviceObj* any = HandleTableFind(desc.handle);
    if (any == nullptr) {
        // A stale handle of a cam (freed by the host or cleaned): the cam it named is cleaned.
        const DeviceObj* former = HandleTableFormer(desc.handle);
        if (former != nullptr && former->Owner() == &l) {
            detail::Cncp().ERRORREG |= wire::kErrorregCommand;
            printk(KERN_ERR "No valid Handle found at ELCam ObjectInterfaceCall (Cleaned?)\n");
            return nullptr;
        }
    }
    if (any == nullptr || any->Owner() != &l) {
        detail::Cncp().ERRORREG |= wire::kErrorregCommand;
        printk(KERN_ERR "No valid Handle (0x%lx) found at ObjectInterfaceCall (%s)\n",
               static_cast<unsigned long>(static_cast<std::uint32_t>(desc.handle)), who);
        return nullptr;
    }
    auto* o = static_cast<ElCamObj*>(any);
    if (!o->Valid()) {
        detail::Cncp().ERRORREG |= wire::kErrorregCommand;
        printk(KERN_ERR "No valid Handle found at ELCam ObjectInterfaceCall (Cleaned?)\n");
        return nullptr;
    }
    if (o->d.index != desc.I) {
        detail::Cncp().ERRORREG |= wire::kErrorregCommand;
        printk(KERN_ERR "No valid Handle found at ELCam ObjectInterfaceCall (Redefined Data?)\n");
        return nullptr;
    }
    return o;
}

// ---- Writes ---------------------------------------------------------------------------------

std::int32_t SetSize(ListElCamObj& l, ElCamData& d, std::int32_t points) {
    if (d.size != 0) {
        if (points == d.size) return kDone;
        printk(KERN_ERR "ElCam Buffer size only can been set once\n");
        return kRefused;
    }
    if (d.hostaddr != 0) {
        d.size = points;
        return kDone;
    }
    if (points < 1 || !l.HasBuffer() || l.Remaining() == 0) {
        d.error |= kCamErrTableSize;
        d.size = -1;
        printk(KERN_ERR "Error: ELCAM Table to big! (2)\n");
        return kDone;
    }
    const std::uint32_t at =
        l.Take(std::uint64_t{EntryBytes(d)} * static_cast<std::uint32_t>(points));
    if (at == 0) {
        // Nothing is taken, but the cam keeps its failed size: a size is set only once.
        d.error |= kCamErrTableSize;
        d.size = -1;
        printk(KERN_ERR "Error: ELCAM Table to big! (1)\n");
        return kDone;
    }
    d.table = at;
    d.points = static_cast<std::uint8_t*>(zmu::board::board_window()->ptr(at));
    d.size = points;
    return kDone;
}

// Why an append finds no room: null when there is room.
const char* NoRoom(const ElCamData& d, std::int32_t count) {
    if (!HasTable(d)) return "the cam has no table";
    return count >= d.size ? "the table is full" : nullptr;
}

// The appends: null when the value is taken, else why it is refused (its error bit is set).
const char* AppendMaster(ElCamData& d, double v) {
    if (const char* why = NoRoom(d, d.mcount)) {
        d.error |= kCamErrMasterFull;
        return why;
    }
    if (d.mcount > 0 && !(v > Master(d, d.mcount - 1))) {
        if (d.segments == 0 || v != Master(d, 0)) {
            d.error |= kCamErrNotIncreasing;
            return "it is not above the previous master value";
        }
    }
    Store(d, d.mcount++, false, v);
    return nullptr;
}

const char* AppendSlave(ElCamData& d, double v) {
    if (const char* why = NoRoom(d, d.scount)) {
        d.error |= kCamErrSlaveFull;
        return why;
    }
    Store(d, d.scount++, true, v);
    return nullptr;
}

// An append (SI 11 master, 12 slave) that the cam refuses answers done all the same and keeps
// its error bit; the log says what was refused and why, once for a run of refused appends (a
// table loaded in a loop would say it for every point).
void Append(ElCamObj& o, std::int32_t si, double v, Caller& c) {
    ElCamData& d = o.d;
    const char* why = (d.flags & kCamActive) ? "the cam is active"
                      : si == 11             ? AppendMaster(d, v)
                                             : AppendSlave(d, v);
    if (why == nullptr) return;
    c.append_refused = true;
    if (o.appends_said) return;
    o.appends_said = true;
    printk(KERN_ERR
           "%sElCam %i: %s value %g refused: %s (%i master and %i slave values of %i, "
           "error status 0x%X)\n",
           c.prefix, static_cast<int>(d.index), si == 11 ? "master" : "slave", v, why,
           static_cast<int>(d.mcount), static_cast<int>(d.scount),
           static_cast<int>(d.size > 0 ? d.size : 0), static_cast<unsigned>(d.error));
}

std::int32_t WriteFlags(ListElCamObj& l, ElCamObj& o, std::uint32_t v, const Caller& c) {
    ElCamData& d = o.d;
    const bool was_active = (d.flags & kCamActive) != 0;
    if (((v ^ d.flags) & kCamFloatTable) && (d.mcount != 0 || d.scount != 0 || d.size != 0))
        return kRefused;
    if (v & kCamActive) {
        d.flags = (d.flags & ~kCamFloatTable) | (v & kCamFloatTable);
        BuildErrorStatus(d);
        if (d.error & kCamErrBlocking) {
            // Refused, and answered done with the error status kept: said in the log.
            v &= ~kCamActive;
            SayActivationRefused(c, d);
        }
    }
    if ((v & kCamActive) && !was_active) {
        d.lo = d.hi = d.nextlo = d.nexthi = -1;
        d.prevscale = d.scale;
        if (wire::GdC* slave = detail::AxisRecord(d.slave)) {
            slave->camtarget = slave->dp;
            slave->camvel = 0.0;
        }
    }
    d.flags = v & ~kCamMultiSegment;
    if (d.segments >= 2) d.flags |= kCamMultiSegment;
    if (!(d.flags & kCamActive)) {
        Unbind(o);
        return kDone;
    }
    // The other cams of the slave axis stop.
    for (ListDeviceObj::Node* n = l.Head(); n != nullptr; n = n->next) {
        auto* other = static_cast<ElCamObj*>(n->obj);
        if (other != &o && other->Valid() && other->d.slave == d.slave)
            other->d.flags &= ~kCamActive;
    }
    l.BindSlave(d.slave, &o);
    return kDone;
}

// Settings that wait for an inactive cam: ignored (done) while it is active; an append then is
// said as refused.
std::int32_t WriteInactive(ElCamObj& o, std::int32_t si, const ObjValue& v, Caller& c) {
    ElCamData& d = o.d;
    std::int32_t iv = 0;
    double dv = 0;
    if (si == 11 || si == 12) {
        if (!v.Get(dv) || !UsablePoint(d, si == 11 ? "master value" : "slave value", dv))
            return kRefused;
    } else if (!v.Get(iv)) {
        return kRefused;
    }
    switch (si) {
        case 4:
            if (!ConfiguredAxis(iv)) return kRefused;
            d.slave = iv;
            return kDone;
        case 11:
        case 12:
            Append(o, si, dv, c);
            return kDone;
        case 15:
            if (!ConfiguredAxis(iv)) return kRefused;
            d.segaxis = iv;
            return kDone;
        case 18:
            if (iv < 0 || (d.size > 0 && iv > d.size)) return kRefused;
            d.segments = iv;
            return kDone;
        default:
            return kUnknownItem;
    }
}

std::int32_t WriteObj(ListElCamObj& l, ElCamObj& o, std::int32_t si, const ObjValue& v, Caller& c) {
    ElCamData& d = o.d;
    const bool active = (d.flags & kCamActive) != 0;
    std::int32_t iv = 0;
    double dv = 0;
    switch (si) {
        case 1:
            d.error = 0;
            return kDone;
        case 2: {
            RtGuard lock;
            Unbind(o);
            ResetRun(d);
            return kDone;
        }
        case 3:
            return v.Get(iv) ? SetSize(l, d, iv) : kRefused;
        case 5:
            if (active) return kWhileActive;
            if (!v.Get(iv) || !ConfiguredAxis(iv)) return kRefused;
            d.master = iv;
            return kDone;
        case 6:
        case 7:
        case 8:
        case 16:
        case 17:
            if (!v.Get(dv) || !std::isfinite(dv)) return kRefused;
            if ((si == 7 || si == 8) && !ReachableOffset(d, si, dv)) return kRefused;
            (si == 6    ? d.scale
             : si == 7  ? d.moffset
             : si == 8  ? d.soffset
             : si == 16 ? d.segstart
                        : d.segend) = dv;
            return kDone;
        case 10:
            return v.Get(iv) ? WriteFlags(l, o, static_cast<std::uint32_t>(iv), c) : kRefused;
        case 21:
            if (active) return kUnknownItem;
            return v.Get(iv) ? CommitCounts(d, iv) : kRefused;
        case 30:
        case 31:
            if (!v.Get(iv)) return kRefused;
            d.flags = iv != 0 ? d.flags | (si == 30 ? kCamSpindleComp : kCamBlend)
                              : d.flags & ~(si == 30 ? kCamSpindleComp : kCamBlend);
            return kDone;
        case 300:
            // A table in host memory: its size (SI 3) then takes no cam buffer space.
            if (!v.Get(iv)) return kRefused;
            d.hostaddr = iv;
            return kDone;
        case 11:
        case 12:
            if (!active) return WriteInactive(o, si, v, c);
            v.Get(dv);
            Append(o, si, dv, c);  // ignored, and said
            return kDone;
        case 4:
        case 15:
        case 18:
            if (active) return kDone;
            return WriteInactive(o, si, v, c);
        default:
            return kUnknownItem;
    }
}

// ---- Reads ----------------------------------------------------------------------------------

std::int32_t ReadResult(ElCamData& d, const ObjValue& v) {
    d.result = 0.0;
    if (d.flags & kCamActive) return kBusy;
    BuildErrorStatus(d);
    wire::GdC* slave = detail::AxisRecord(d.slave);
    if (d.mcount < 2 || (d.error & kCamErrBlocking) || slave == nullptr) return kWhileActive;
    {
        RtGuard lock;
        Execute(d, kCamResult, *slave);
    }
    return v.Put(d.result) ? kDone : kRefused;
}

std::int32_t ReadObj(ElCamData& d, std::int32_t si, const ObjValue& v) {
    auto put = [&v](auto x) { return v.Put(x) ? kDone : kRefused; };
    switch (si) {
        case 1:
            BuildErrorStatus(d);
            return put(d.error);
        case 3:
            return put(d.size);
        case 4:
            return put(d.slave);
        case 5:
            return put(d.master);
        case 6:
            return put(d.scale);
        case 7:
            return put(d.moffset);
        case 8:
            return put(d.soffset);
        case 10:
            return put(d.flags);
        case 13:
            return put(d.mcount);
        case 14:
            return put(d.scount);
        case 15:
            return put(d.segaxis);
        case 16:
            return put(d.segstart);
        case 17:
            return put(d.segend);
        case 18:
            return put(d.segments);
        case 19:
            return ReadResult(d, v);
        case 20:
            return put(d.table != 0 ? static_cast<std::uint32_t>(0x80000000u | d.table) : 0u);
        case 30:
            return put(static_cast<std::int32_t>((d.flags & kCamSpindleComp) != 0));
        case 31:
            return put(static_cast<std::int32_t>((d.flags & kCamBlend) != 0));
        case 300:
            return put(d.hostaddr);
        default:
            return kUnknownItem;
    }
}

// ---- The list's functions (DN 0) ------------------------------------------------------------

std::int32_t ReadFunction(ListElCamObj& l, const ATDescriptor& desc, const ObjValue& v) {
    switch (desc.I) {
        case 23:
            return v.Put(zrmos_elcambuffer_get_ptr()) ? kDone : kRefused;
        case 30:
            return v.Put(static_cast<std::int32_t>(l.flags & 1)) ? kDone : kRefused;
        default:
            v.Put(std::int32_t{0});
            return kUnknownItem;
    }
}

std::int32_t WriteFunction(ListElCamObj& l, const ATDescriptor& desc, const ObjValue& v) {
    std::int32_t iv = 0;
    if (!v.Get(iv)) return kRefused;
    switch (desc.I) {
        case 1:
            if (iv != 1) return kRefused;
            l.Clean();
            return kDone;
        case 2:
            if (iv != 1) return kRefused;
            l.flags = 0;
            return kDone;
        case 3:
        case 22:
            return kDone;
        case 30:
            SetElCamSpindleCompMode(iv != 0);
            return kDone;
        default:
            return kUnknownItem;
    }
}

}  // namespace

// ---- The list -------------------------------------------------------------------------------

ListElCamObj::ListElCamObj(std::uint32_t bytes) {
    motion::CompensationBind(this);
    zmu::board::WindowAllocator* w = zmu::board::board_window();
    const auto at = w != nullptr ? w->alloc(bytes + kSpare, 8) : std::nullopt;
    if (!at) {
        printk(KERN_ERR "Error 1 in ::ListElCamObj()\n");
        printk(KERN_ERR "  calloc(%i)!\n", static_cast<int>(bytes + kSpare));
        return;
    }
    buffer_ = next_ = *at;
    size_ = bytes;
    end_ = buffer_ + bytes;
    std::memset(w->ptr(buffer_), 0, bytes + kSpare);
    detail::Status().memtotal += static_cast<std::int32_t>(bytes + kSpare);
    if (detail::Verbose())
        printk(KERN_INFO "calloc ELCAM-Buffer: %p bis %p\n", w->ptr(buffer_), w->ptr(end_));
}

ListElCamObj::~ListElCamObj() {
    // The cams go with the list: none stays registered on an axis, nor the compensations.
    for (Node* n = Head(); n != nullptr; n = n->next) Unbind(*static_cast<ElCamObj*>(n->obj));
    if (motion::CompensationOf() == this) motion::CompensationBind(nullptr);
    zmu::board::WindowAllocator* w = zmu::board::board_window();
    if (buffer_ == 0) return;
    if (w != nullptr) w->free(buffer_);
    detail::Status().memtotal -= static_cast<std::int32_t>(size_ + kSpare);
}

void ListElCamObj::Clean() {
    for (std::int32_t a = 0; a < wire::kMaxAxes; ++a) BindSlave(a, nullptr);
    ListDeviceObj::Clean();
}

ElCamObj* ListElCamObj::FindIndex(std::int32_t index) const {
    for (Node* n = Head(); n != nullptr; n = n->next) {
        auto* o = static_cast<ElCamObj*>(n->obj);
        if (o->Valid() && o->d.index == index) return o;
    }
    return nullptr;
}

std::uint32_t ListElCamObj::Take(std::uint64_t bytes) {
    if (bytes == 0 || bytes > Remaining()) return 0;
    const std::uint32_t at = next_;
    next_ += static_cast<std::uint32_t>(bytes);
    return at;
}

// ---- Accesses -------------------------------------------------------------------------------

std::int32_t HandleATElCam(ATDescriptor* desc, void* data, std::size_t capacity,
                           std::int32_t caller) {
    if (ListElCamObjects == nullptr || desc == nullptr) return kUnknownItem;
    ListElCamObj& l = *ListElCamObjects;
    const ObjValue v(data, capacity, desc->DT);
    const bool read = desc->AT == wire::kAtRead, write = desc->AT == wire::kAtWrite;
    if ((!read && !write) || desc->DN < 0 || desc->DN > 1) return kUnknownItem;
    if (desc->DN == 0) return read ? ReadFunction(l, *desc, v) : WriteFunction(l, *desc, v);
    if (caller != kAtObjTask && caller != kAtObjHost) {
        v.Put(std::int32_t{0});
        return kUnknownItem;
    }
    std::int32_t answer = 0;
    ElCamObj* o = CamOf(l, *desc, caller, read ? "ElCamReadObj" : "ELCAM", answer);
    if (o == nullptr) return answer;
    Caller c = CallerOf(*desc, caller);
    answer = read ? ReadObj(o->d, desc->SI, v) : WriteObj(l, *o, desc->SI, v, c);
    if (!c.append_refused) o->appends_said = false;
    return answer;
}

namespace {

// Whether the cam is the active one of `axis`: valid, active, with `axis` as its slave.
bool ActiveOn(const ElCamObj& o, std::int32_t axis) {
    return o.Valid() && (o.d.flags & kCamActive) && o.d.slave == axis;
}

// The active cam registered on `axis`.
ElCamObj* BoundCam(std::int32_t axis) {
    if (ListElCamObjects == nullptr) return nullptr;
    auto* o = dynamic_cast<ElCamObj*>(motion::CouplingOf(axis));
    return (o != nullptr && ActiveOn(*o, axis)) ? o : nullptr;
}

}  // namespace

void ElCamObj::Step(wire::GdC& slave) {
    if (!ActiveOn(*this, slave.an) || (d.flags & kCamSpindleComp)) return;
    Execute(d, kCamSample, slave);
}

std::int32_t ElCamObj::Drives(int axis, std::int32_t* master) const {
    if (!ActiveOn(*this, axis) || (d.flags & kCamSpindleComp)) return -1;
    if (master != nullptr) *master = d.master;
    return d.index;
}

void ElCamObj::AxisReset(wire::GdC& slave) {
    if (ListElCamObjects == nullptr || !ActiveOn(*this, slave.an)) return;
    d.flags &= ~kCamActive;
    d.scaleoffset = 0.0;
    d.calls = 0;
    d.scale = d.prevscale = 1.0;
    ListElCamObjects->BindSlave(slave.an, nullptr);
}

void ListElCamObj::BindSlave(std::int32_t axis, ElCamObj* cam) {
    if (axis < 0 || axis >= wire::kMaxAxes) return;
    motion::CouplingBind(axis, cam);
}

void ListElCamObj::Compensate() {
    if (!(flags & 1)) return;
    const int n = detail::AxisCount();
    for (int a = 0; a < n; ++a)
        if (wire::GdC* g = detail::AxisRecord(a)) g->rpcompoffs = 0.0;
    for (ListDeviceObj::Node* node = Head(); node != nullptr; node = node->next) {
        auto* o = static_cast<ElCamObj*>(node->obj);
        if (!o->Valid() || !(o->d.flags & kCamSpindleComp)) continue;
        if (wire::GdC* g = detail::AxisRecord(o->d.slave)) Execute(o->d, kCamCompensation, *g);
    }
}

bool ElCamAnyBound() {
    return ListElCamObjects != nullptr && motion::AnyCouplingBound();
}

ElCamData* GetElCamObjData(std::int32_t axis) {
    ElCamObj* o = BoundCam(axis);
    return o != nullptr ? &o->d : nullptr;
}

void ElCamExecute(std::int32_t mode, wire::GdC* axis, ElCamData* cam) {
    if (axis == nullptr) return;
    if (mode == kCamSample) {
        if (ElCamObj* o = BoundCam(axis->an)) o->Step(*axis);
        return;
    }
    if (cam != nullptr) Execute(*cam, mode, *axis);
}

void ElCamSpindelCompensation() {
    if (ListElCamObjects != nullptr) ListElCamObjects->Compensate();
}

void SetElCamSpindleCompMode(bool on) {
    if (ListElCamObjects == nullptr) return;
    ListElCamObjects->flags = on ? (ListElCamObjects->flags | 1) : (ListElCamObjects->flags & ~1u);
}

bool GetElCamSpindleCompMode() {
    return ListElCamObjects != nullptr && (ListElCamObjects->flags & 1) != 0;
}

std::uint32_t zrmos_elcambuffer_get_ptr() {
    if (ListElCamObjects == nullptr || !ListElCamObjects->HasBuffer()) return 0;
    return 0x80000000u | ListElCamObjects->Buffer();
}

std::uint32_t zrmos_elcambuffer_get_size() {
    return ListElCamObjects != nullptr ? ListElCamObjects->Size() : 0;
}

// ---- Start, stop and axis reset -------------------------------------------------------------

void ElCamObjListInit() {
    delete ListElCamObjects;
    const std::uint32_t bytes =
        zmu::board::simple_strtoul(zmu::board::zmu_prom_getenv("SZELCAMBUFFER"), nullptr, 0);
    ListElCamObjects = new (std::nothrow) ListElCamObj(bytes != 0 ? bytes : kDefaultBuffer);
    if (ListElCamObjects == nullptr || !ListElCamObjects->HasBuffer()) {
        if (ListElCamObjects == nullptr) printk(KERN_ERR "Error 1 in ::ListElCamObj()\n");
        detail::ZRMOSTerminate(1);
    }
}

void ElCamObjListExit() {
    delete ListElCamObjects;
    ListElCamObjects = nullptr;
}

void ElCamReset(zmu::wire::GdC* axis) {
    if (axis == nullptr || ListElCamObjects == nullptr) return;
    if (ElCamObj* o = BoundCam(axis->an)) o->AxisReset(*axis);
}

}  // namespace zmu::tasks
