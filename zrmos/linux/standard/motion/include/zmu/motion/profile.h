// The profile generator of the sample cycle and the set-point denormalisation.
//
// CTRLRProfs runs once per sample with zrmos_rt_mutex held, after the position loop: it executes
// the posted axis commands, ramps the override, takes the next element of every axis's spooler
// (spooler.h), advances the jerk-ratio profile of the element by one sample, and turns the
// profile into the desired position `dp` and velocity `dv` of the axis (CtrlrDenorm). After all
// axes it supervises the following error and builds the status words and event flags that the
// host and the tasks read.
//
// Profile units: increments along the element (for path elements the path length), samples of
// profile time `ptime`, which advances by the override behind `tsptr` each sample.
//
// What the profile generator needs of the parts outside the axis controllers (special commands,
// the mailbox's user variables, the host interrupt line) comes in ProfileServices; the run-time
// binds them once with ProfileAttach. ProfileDefaultServices() gives the table before binding:
// every entry refuses what it is asked, with a log line. The cams are no entry: they register
// themselves as the couplings of their slaves (couplings.h); nor are the tasks: their state and
// current-line words are pointed into runend.h's TaskWords. Couplings to a master axis are posted
// into the library's own record (mastersync.h), the objects that handles name come through
// objecthandles.h, and the jog's transformation offset through transformation.h.
#pragma once

#include <array>
#include <cstdint>

#include "zmu/motion/ctrlr.h"
#include "zmu/motion/mastersync.h"

namespace zmu::motion {

// ---------------------------------------------------------------------------------------------
// Services

struct ProfileServices {
    // The user variables of the mailbox: 1000 int32 (CI) and 1000 doubles (CD). They must lie
    // inside the board window (the spooler's wait words point at CI by window offset). Null:
    // the special functions that use them are refused.
    std::int32_t* ci = nullptr;
    double* cd = nullptr;

    // Posts a special command of the sample cycle (the system reset 34 of a motion error).
    void (*PostSpecialCommand)(std::int32_t code) = nullptr;
    // The interrupt line to the host (1 drops it, any other value raises it).
    void (*MFWrIrqPc)(std::int32_t) = nullptr;
};

// The table before the run-time binds it: user variables null, refusals that log.
ProfileServices ProfileDefaultServices();
// Binds the services and clears the profile state of every axis (call after CtrlrAttach).
void ProfileAttach(const ProfileServices& services);
const ProfileServices& ProfileServicesOf();

// ---------------------------------------------------------------------------------------------
// Profile state the host never reads

// A sync group, kept in the record of its lowest-numbered member (the owner).
struct SyncGroup {
    std::int32_t synccount = 0;   // entries in synclist; 0: this axis owns no group
    std::uint32_t syncguard = 0;  // bit 0: guard the group (also the group's stop flag)
    std::array<std::int32_t, kAxisRecords> synclist{};  // axis in bits 0..23, flags 24..31
    std::array<std::int32_t, kAxisRecords> syncage{};   // by axis number
};

// Coupling of the profile time to a master axis (`syncflags` bit 1): the coupled time is
// (master position - startoffs - offs2) * ratio / scale; the master position is the value
// behind `value` (the master's `dp` when null).
struct MasterCoupling {
    std::int32_t master = 0;
    const double* value = nullptr;
    double startoffs = 0.0;
    double offs2 = 0.0;
    double ratio = 1.0;
    double scale = 1.0;
};

// The inputs of the acceleration phase's ramp set-up (reachable peak, jerk ratio, S-ramp
// records) when it was last computed: the set-up is a function of these alone, so while they
// stay bit for bit the same the records in the axis record are still its result.
struct RampInputs {
    double vmax = 0, vstart = 0, acc = 0, dec = 0, vend = 0, len = 0, pstart = 0;
    double jerkrel = 0, jerk = 0;
    std::int32_t spop = 0, modereg = 0;
    bool valid = false;
};

// The owner of queued elements: a task's run (task 0..3 and the run number the task counts at
// every end of a run) or the host (task -1, which also owns what the controller queues itself:
// stops, jogs, blocks). One record for each stretch of the spooler that one owner queued in a
// row: from window offset `at` up to the next record's `at`. `moves` is false while every element
// of the stretch only holds the axis still (the elements of a passive axis of a part program).
// Beside it the writers' bookkeeping before the stretch's first element, which giving the
// stretch up from the end of the queue puts back. These are no spooler marks of the axis
// (`marknspooled`, `marksprd` ...): they live beside the spooler, not in the axis record.
struct QueueOwner {
    std::uint32_t at = 0;
    std::int32_t task = -1;
    std::uint32_t run = 0;
    bool moves = true;
    // Given up between elements that stay: the decoder reads past its elements.
    bool givenup = false;
    // The stretch begins with a spooler wait or a stop of the spooler (its writer began a record
    // of its own there): what lies behind it has not begun to move until the wait releases it.
    bool waits = false;
    // The axes that the elements of the stretch span (bit n for axis n): an element on several
    // axes is one, also where its part on another axis went already.
    std::uint32_t span = 0;
    double tp = 0.0;
    double tv = 0.0;
    wire::Ref32<std::uint8_t> lastseg{};
    wire::Ref32<double> lastvep{};
};

struct ProfileAxis {
    SyncGroup sync;
    RampInputs ramp;
    MasterCoupling coupling;
    std::int32_t* taskline = nullptr;  // current-line word the element in work reports to
    std::uint32_t blockoptions = 0;    // option word of the position block in work
    // Spline segment in work: coefficient records, record index, end position and velocity.
    std::int32_t splrecords = 0;
    std::int32_t splindex = 0;
    double splendpos = 0.0;
    double splendvel = 0.0;
    bool latchinactive = false;  // the latch inputs were seen inactive (rising-edge latch)
    std::int32_t olsrphase = 0;  // open-loop step output: 0 first delay, 1 output, 2 last delay
    std::uint32_t refusals = 0;  // services whose refusal was already logged for this axis
    // Laps of the spooler's write pointer (counted by CheckSpptrin) and the read pointer that
    // axis command 53 remembered, as a distance from `spbase` over the laps of the ring; the
    // write pointer and its laps at that mark.
    std::int64_t spwrlaps = 0;
    std::int64_t markreader = 0;
    wire::Ref32<std::uint8_t> markspwr{};
    std::int64_t markspwrlaps = 0;
    // The owners of the queued elements, oldest first (QueueOwner): a ring of records beside the
    // spooler (runend.cpp), sized at the spooler's allocation to one record per element the
    // spooler can hold; `ownerhead` is the oldest, `nowners` the records in use. The decoder drops
    // a record once it reads past its stretch; the first writer into an empty spooler starts anew.
    std::int32_t ownerhead = 0;
    std::int32_t nowners = 0;
    // The window offset a writer noted its owner at (NoteQueuedBy) before it placed the element
    // there: an element placed at any other offset is the host's.
    std::uint32_t notedat = 0;
    bool noted = false;
    // The owner of the element the decoder took last (task -1: the host).
    QueueOwner readowner{};
    // The owner of the spooler wait the axis waits on now (set where a special function starts
    // a wait; the owner records may already have moved on to the elements behind it).
    QueueOwner waitowner{};
    // Who started the spooler last (MFssms: task -1, the host; TaskSsms: a task's run).
    std::int32_t startedby = -1;
    std::uint32_t startedrun = 0;
    // The start of a list of axes that posted the axis command 53 not yet taken (0: none, a
    // command 53 of its own); the start whose sequence axis command 53 marked and the axes that
    // start marked (bit n for axis n): a replay rewinds no marked path of one start on some of
    // its axes only.
    std::uint32_t startid = 0;
    std::uint32_t markstart = 0;
    std::uint32_t markaxes = 0;
    // The path element in work: the task whose run queued it (-1: the host), that run, and its
    // path acceleration (profile units per sample squared).
    std::int32_t elemtask = -1;
    std::uint32_t elemrun = 0;
    double elemacc = 0.0;
    // A path of task `endtask`'s run `endrun` ended at a velocity with nothing queued and left
    // the axis moving; `enddec` is the deceleration (increments per sample squared) that brings
    // it to rest along the path. -1: no such motion.
    std::int32_t endtask = -1;
    std::uint32_t endrun = 0;
    double enddec = 0.0;
};

struct ProfileGlobals {
    std::uint32_t velReduction = 0;  // axes whose path velocity is reduced (flag 0x400)
    std::uint32_t accReduction = 0;  // axes whose path acceleration is reduced (flag 0x800)
    // The cam that drove each axis in the last sample (`drives` false: none), and how many
    // axes had one: an axis that loses its cam while it moves is brought to rest. `placing` is
    // the share of the slave's velocity memory (increments per sample) that echoes the step
    // onto the cam's table when the cam began to drive it: no motion of the slave.
    struct CamDriver {
        bool drives = false;
        std::int32_t cam = 0;
        double placing = 0.0;
    };
    std::array<CamDriver, kAxisRecords> camdriver{};
    std::int32_t camdriven = 0;
};

ProfileAxis& ProfileAxisOf(int axis);
ProfileGlobals& ProfileGlobalsOf();

// ---------------------------------------------------------------------------------------------
// The profile generator

// `profstate` values.
enum : std::int32_t {
    kProfBlock = -1,    // position or velocity block
    kProfIdle = 1,      // waiting for an element
    kProfAccel = 2,     // ramp towards vmax
    kProfConstant = 3,  // constant velocity
    kProfBrake = 4,     // braking ramp
    kProfPvt = 11,      // PVT segment
};

// One sample of every axis (first `count` of tosinfos).
void CTRLRProfs();
// Empties the spline pool: no points loaded, no block size.
void SplineClearState();

// Phases of a move: one sample of the state, with the phase-end checks.
void CtrlrCmi_1(GdC& g);
void CtrlrCmi_2(GdC& g);
void CtrlrCmi_3(GdC& g);
void CtrlrCmi_4(GdC& g);
// One part of an S ramp at profile time `ptime`.
void AnstiegAccel(GdC& g);
void ConstAccel(GdC& g);
void AbfallAccel(GdC& g);
// Phase-end checks.
void EndeBeschleunigungsrampeSuchen(GdC& g);
void EndePlatteSuchen(GdC& g);
void EndeBremsrampeSuchen(GdC& g);
// The jerk ratio at which the S ramp of a jog meets the axis's jerk limit.
void CalcJerkRelAtJog(GdC& g);

// Rotary wrap of `dp` into [0, modrange) with every position that belongs with it.
void RotaryWrapDesired(GdC& g);

// The profile position of the element in work as the axis's `dp` and `dv`.
void CtrlrDenorm(GdC& g, AXISCOM& ac);

// Cut-direction interpolation: turns the configured knife axis in the direction of the path
// (every axis, every idle sample; it acts only on the configured axis; cutdir.h).
void CutDirIpol(GdC& g);
// One sample of position recording while `ctrlrflags` bit 0x800 is set (recording.cpp): the
// start delay, then an entry of each of the three tables every recording period, 1000 in all.
void RecordSample(GdC& g);

// The override that drives the profile time of the element in work (the value behind tsptr).
double SegmentOverride(const GdC& g);

}  // namespace zmu::motion
