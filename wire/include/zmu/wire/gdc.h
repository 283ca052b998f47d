// GdC: the per-axis control record (26 records of 29944 bytes, record n for axis n).
//
// The board kernel owns the array and it outlives module reloads; the module clears it at every
// load. The host finds it through the mailbox directory and reads rp, dp, tp, dv (divided by
// their factors), lsm, digi, digo and the published copies axstpub, auxpub, ownerspub and runtree
// directly by byte offset; every other field is the controller's working state. Natural
// alignment: every double lies on an 8-byte boundary. Slots that point somewhere are window
// offsets (Ref32).
//
// Offsets not named here are not used by the controller; they hold zero after the clear at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zmu/wire/axes.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/ref32.h"

namespace zmu::wire {

// One entry of the gear table: the gear ratio from one master axis. The table has room for
// master axes 0 to 14; host command 254 writes it whole (1800 bytes) and keeps the doubles after
// the ratio as they come.
struct GearRatioEntry {
    double ratio;
    double extra[14];
};
static_assert(sizeof(GearRatioEntry) == 120);
inline constexpr int kGearMasters = 15;
inline constexpr std::size_t kGearTableBytes = kGearMasters * sizeof(GearRatioEntry);  // 1800

// Recording tables: 1000 doubles each.
inline constexpr int kRecordEntries = 1000;

// Bits of `axst` (and of its host copy `axstpub`), named as in the host's axis status display.
enum : std::uint32_t {
    kAxstToasm = 0x1,
    kAxstEo = 0x2,      // emergency-off input active
    kAxstDnr = 0x4,     // drive not ready
    kAxstLslh = 0x8,    // left hardware limit
    kAxstLsrh = 0x10,   // right hardware limit
    kAxstLsls = 0x20,   // left software limit
    kAxstLsrs = 0x40,   // right software limit
    kAxstMpe = 0x80,    // maximum position error
    kAxstDhef = 0x100,  // desired position became NaN or infinite, loop opened
    kAxstCef = 0x200,   // configuration mismatch with the flash parameter block
    kAxstStall = 0x400,
    kAxstPe = 0x1000,           // profile end
    kAxstCl = 0x2000,           // loop closed
    kAxstIp = 0x4000,           // in position
    kAxstUi = 0x8000,           // user-interrupt input active
    kAxstLpsf = 0x10000,        // position latched
    kAxstHome = 0x20000,        // home position set; software limits supervised
    kAxstRefh = 0x40000,        // home input active
    kAxstSaf = 0x80000,         // spooler-synchronisation error
    kAxstPiins = 0x100000,      // program-line index out of sequence found while spooling
    kAxstPions = 0x200000,      // program-line index out of sequence found while executing
    kAxstClosing = 0x20000000,  // close loop in progress
};

// The owners of the elements queued in an axis's spooler, as the sample cycle publishes them for
// the host: each owner once, oldest first, a task's run (task 0 to 3 and the run number the task
// counts at every end of a run) or the host (task -1, which also owns what the controller queues
// itself). Beside them the current run of every task, so a host program tells its own run from an
// ended one of the same task. The controller's own records lie beside the spooler, out of the
// host's reach; this copy changes only when they do. `seq` is odd while the controller writes:
// the host reads it before and after its copy and reads again when the two differ or are odd.
inline constexpr int kQueueOwnersPublished = 8;
struct QueuedOwner {
    std::int32_t task;  // 0 to 3, or -1: the host
    std::uint32_t run;  // the task's run (0 for the host)
};
struct QueueOwnersPub {
    std::uint32_t seq;
    std::int32_t count;  // owners in `owners`
    std::int32_t more;   // 1: the queue holds more owners than `owners` shows
    std::int32_t rsv12;
    std::uint32_t taskruns[4];  // the current run of tasks 0 to 3
    QueuedOwner owners[kQueueOwnersPublished];
};
static_assert(sizeof(QueuedOwner) == 8);
static_assert(sizeof(QueueOwnersPub) == 96);
static_assert(offsetof(QueueOwnersPub, seq) == 0);
static_assert(offsetof(QueueOwnersPub, count) == 4);
static_assert(offsetof(QueueOwnersPub, more) == 8);
static_assert(offsetof(QueueOwnersPub, taskruns) == 16);
static_assert(offsetof(QueueOwnersPub, owners) == 32);

// Beside the owners, under their sequence word: the tree of runs that a run started. For every
// task the starter of the run it began last (written when that run begins): a task's run, or task
// -1 for the host or the kernel; `started` is the task's run it began, so a record whose `started`
// differs from the task's current run (QueueOwnersPub::taskruns) tells of a run that has ended.
// For the axis, the owner of the motion it executes now, jogs included: a task's run, the host
// (-1), or nothing (-2: the axis is at rest, or a coupling drives it).
inline constexpr std::int32_t kNoMotionOwner = -2;
struct RunStarter {
    std::int32_t task;      // 0 to 3, or -1: the host or the kernel
    std::uint32_t run;      // the starter's run (0 for the host)
    std::uint32_t started;  // the run of the started task that began
};
struct RunTreePub {
    RunStarter starters[4];  // tasks 0 to 3
    QueuedOwner motion;      // the owner of the motion the axis executes now
};
static_assert(sizeof(RunStarter) == 12);
static_assert(sizeof(RunTreePub) == 56);
static_assert(offsetof(RunTreePub, starters) == 0);
static_assert(offsetof(RunTreePub, motion) == 48);

struct GdC {
    // 0: motor command value of the axis (host axis-record name mcp = GdC word 0); SSF 1040+k
    // (clamped -32768..32767) and 1200+k write axis k's
    std::int32_t mcp;
    std::uint32_t digo;  // 4: digital outputs of the axis (host digo)
    std::int32_t lsm;    // 8: free bytes of the axis spooler (host name lsm, rdlsm)
    std::uint32_t digi;  // 12: digital inputs of the axis (host name digi)
    // 16: inputs assigned to hardware limit switches (left mask OR right mask), set by axis command
    // 146
    std::uint32_t lshwmask;
    // 20: software limits with a stop mode: bit 0 left, bit 1 right (set by 146)
    std::uint32_t lsswmask;
    // 24: software limits reached this sample (bit 0 left, bit 1 right), computed in CTRLRProfs
    std::uint32_t lsswin;
    // 28: digital-input mask that ends a home/index jog (0x10000 index input for 38; home-switch
    // mask homemask for 39/40; 0 after stop-type elements); CTRLRProfs calls CtrlrEmerg_RefSw when
    // digi&refmask
    std::uint32_t refmask;
    std::uint32_t emergev;  // 32: pending limit/emergency events handled by CtrlrEmerg_*
    std::uint32_t axst;     // 36: axis status register, working copy (kAxst... bits)
    double rp;              // 40: real position (raw units; host value = rp / rpfactor)
    double dp;              // 48: desired position (raw; host = dp / dpfactor)
    double tp;              // 56: target position (raw; host = tp / tpfactor)
    double dv;              // 64: desired velocity (raw; host = dv / dvfactor)
    double tv;  // 72: axis velocity at the end of the last spooled element (increments per sample)
    double posoffs;       // 80: requested position offset (azo: zero offset zo[i].incr)
    double posoffsact;    // 88: offset applied so far
    double posoffsdelta;  // 96: last offset change
    // 104: profile flags: bit0 linear-unit axis (CalcPosFactor), bit3 new segment loaded, bit5
    // spooler running, bit8 sequence continuation, bit16 (cleared after waits)
    std::uint32_t ctrlrflags;
    std::int32_t axcmd;  // 108: axis command posted for the profile generator
    std::int32_t an;     // 112: 0-based axis number
    // 116: profile state (-1 block data, 1 wait for element, 2 accelerate, 3 constant velocity, 4
    // brake, 11 PVT segment, else reset to 1)
    std::int32_t profstate;
    std::int32_t nspooled;  // 120: number of elements in the spooler
    // 124: element count remembered by axis command 53 (0 after ClearSpooler)
    std::int32_t marknspooled;
    // 128: free bytes remembered by axis command 53 (DefaultMSM after ClearSpooler)
    std::int32_t marklsm;
    std::int32_t zoindex;  // 132: zero-offset index for axis command 35 (-1 none)
    // 136: limit inputs by side and stop mode, in this order: left TOM, right TOM, left SMA, right
    // SMA, left SMD, right SMD
    std::uint32_t lstommask[6];
    // 160: software-limit bits by side and stop mode, in this order: left TOM, right TOM, left SMA,
    // right SMA, left SMD, right SMD
    std::uint32_t swtom[6];
    std::uint32_t syncbit;   // 184: the axis's bit (1<<axis)
    std::int32_t spwait;     // 188: SSF wait: samples left
    std::uint32_t spwaitin;  // 192: SSF wait: digital-input mask that must be all set
    float perr;              // 196: following error of the control law
    std::uint8_t rsv200[12];
    float sclkhalf;  // 212: sample time x system clock x 0.5 (UpdateStdFilter)
    std::uint8_t rsv216[16];
    float isum;      // 232: integral sum
    float isumprev;  // 236: integral sum of the previous sample
    std::uint8_t rsv240[32];
    float mcplo;   // 272: lower output limit, output units
    float mcphi;   // 276: upper output limit
    float mcpcpo;  // 280: positive compensation
    float mcpcno;  // 284: negative compensation
    float mcpf;    // 288: controller output before it becomes mcp
    std::uint8_t rsv292[4];
    double rpwrapprev;  // 296: last position of the position source, for the 2^30 wrap detection
    double rpwrapext;   // 304: multiple of 2^32 added to the position source's value
    double encoffs;     // 312: encoder zero offset (rp = raw - encoffs); shifted by rotary wraps
    std::uint8_t rsv320[8];
    double vtol;    // 328: velocity tolerance for ending a braking ramp at vend
    double vardbl;  // 336: indexed axis variable (double), index 0
    std::uint8_t rsv344[8];
    double psegstart;  // 352: dp at the start of the current segment
    // 360: sequence base position (used instead of dp when ctrlrflags bit 8 is set)
    double pseqbase;
    double dir;    // 368: direction sign / path scale of the segment
    double jdist;  // 376: jog distance or absolute target scratch; for 2003 the segment path scale
    double len;    // 384: length of the move in profile units
    double vend;   // 392: end velocity of the segment
    std::uint8_t rsv400[32];
    double vff;  // 432: velocity scaled with the override (rescaled when the override changes)
    std::uint8_t rsv440[8];
    double povr;  // 448: path time-scale (override) factor
    std::uint8_t rsv456[16];
    double sllincr;  // 472: software limit left, increments
    double slrincr;  // 480: software limit right, increments
    double mpeincr;  // 488: maximum position error, increments
    double ipwincr;  // 496: in-position window, increments (DBL_MAX if ipw <= 0)
    std::uint8_t rsv504[48];
    Ref32<std::uint8_t> spwr;  // 552: spooler write pointer
    Ref32<std::uint8_t> sprd;  // 556: spooler read pointer
    // 560: read pointer remembered by axis command 53 (MFssmsr rewinds sprd to it)
    Ref32<std::uint8_t> marksprd;
    std::int32_t spop;       // 564: opcode of the element in work (167 = none)
    std::int32_t spmop;      // 568: opcode of the last motion element
    std::int32_t olsrdelay;  // 572: OLSR: samples to wait
    std::int32_t olsrval;    // 576: OLSR: output value
    std::int32_t spblk;      // 580: values/triples left of a 96/99/120/121 block
    double pvel;             // 584: constant velocity of state 3
    // 592: profile time of the current phase in samples; carries the sample-time fraction into a
    // new segment
    double ptime;
    double tfracseq;  // 600: fraction carried over a sequence
    double ppos;      // 608: profile position
    double pstart;    // 616: start position of the current phase
    double vstart;    // 624: start velocity of the current phase
    double vmax;      // 632: maximum velocity
    std::uint8_t rsv640[8];
    double vpeak;  // 648: reachable peak velocity
    double acc;    // 656: acceleration
    double dec;    // 664: deceleration (stored negative)
    double crad;   // 672: circle radius
    std::uint8_t rsv680[8];
    double cang;     // 688: circle start angle
    double ccen;     // 696: circle centre coordinate for cosine components
    double ccen2;    // 704: circle centre coordinate for sine components
    double plnz;     // 712: 3-D arc offset along the plane normal
    double pln1;     // 720: 3-D arc plane coefficient
    double pln2;     // 728: 3-D arc plane coefficient
    double pln3;     // 736: 3-D arc plane coefficient
    double pln4;     // 744: 3-D arc plane coefficient
    double dplast;   // 752: last desired position for display
    double brkdist;  // 760: braking distance at the plateau check
    double brkover;  // 768: overshoot beyond the braking point
    // 776: position unit record of the axis; its increments member converts
    // a user distance into increments (jog commands)
    unitval posunit;
    // 800: first velocity record (units of jvl); its incr is used by the velocity-output tables
    unitval vunit;
    std::uint8_t rsv824[56];
    // 880: divisor that turns the raw rp into user units (host value = rp / rpfactor)
    double rpfactor;
    std::uint8_t rsv888[16];
    // 904: second divisor for rp, used by the host function that reads the real position in the
    // second unit
    double rpfactor2;
    std::uint8_t rsv912[16];
    double dpfactor;  // 928: divisor for dp
    std::uint8_t rsv936[16];
    double dpdfactor;  // 952: display-unit factor of dp
    std::uint8_t rsv960[16];
    double tpfactor;  // 976: divisor for tp
    std::uint8_t rsv984[16];
    double tpdfactor;  // 1000: display-unit factor of tp
    std::uint8_t rsv1008[16];
    double lpfactor;  // 1024: divisor for lp
    std::uint8_t rsv1032[40];
    double modrange;  // 1072: modulo range of a rotary axis (one revolution)
    std::uint8_t rsv1080[32];
    // 1112: jog deceleration record: MFaqwDouble writes |jac| into it; its increments member is the
    // deceleration of jog elements 36/37
    unitval jdec;
    std::uint8_t rsv1136[8];
    double dvfactor;  // 1144: divisor for dv
    std::uint8_t rsv1152[16];
    double rvfactor;  // 1168: divisor for rv
    std::uint8_t rsv1176[8];
    double rv;  // 1184: real velocity per sample (encoder interfaces write it; host rdrv reads it)
    std::int32_t gearon;  // 1192: coupling register: electronic gear on (task qualifier gcr)
    std::uint8_t rsv1196[4];
    // 1200: largest axis velocity jump allowed at a path corner (user value times the path velocity
    // factors)
    unitval vjump;
    // 1224: number of path segment elements queued in the spooler (0 breaks the chain)
    std::int32_t npathseg;
    std::int32_t marknpathseg;  // 1228: npathseg remembered by axis command 53
    std::int32_t spblen;        // 1232: byte length of the 96/120/121 block in work
    std::uint8_t rsv1236[4];
    // 1240: largest axis velocity for path moves (user value times the path velocity factors);
    // internal value used as the cut-velocity axis's maximum
    unitval pathvmax;
    // 1264: largest axis acceleration for path moves (user value times the path acceleration
    // factors)
    unitval pathamax;
    double spoffs;  // 1288: set-point offset
    double auxset;  // 1296: written with the value of special command 106 (auxiliary position set)
    double auxdelta;         // 1304: cleared by special command 106
    std::uint32_t syncmask;  // 1312: SSF 1006 axis-sync mask
    std::uint8_t rsv1316[12];
    // 1328: 2*pi*effradius, or 1.0 when the acceleration unit is rotary (set by each path move)
    double effcirc;
    std::int32_t specfunc;  // 1336: special-function word (task qualifier specfunc)
    std::uint8_t rsv1340[12];
    double jerk;  // 1352: jerk limit, increments (incr member of the jerk unit record)
    std::uint8_t rsv1360[8];
    double jerkrel;  // 1368: jerk ratio 0..1
    // 1376: output mode bits; bit 0x40: axis output driven as two digital outputs
    std::uint32_t outmode;
    std::uint8_t rsv1380[4];
    // 1384: auxiliary counts of the last sample; for direct axes the velocity reported by the drive
    double auxinc;
    std::int32_t
        posscale;  // 1392: nonzero: path positions of this axis are multiplied by posscalef
    std::uint8_t rsv1396[4];
    double posscalef;  // 1400: position scale factor for path moves
    // 1408: controller flag word of the host and the task language (host
    // rdControllerFlags/wrControllerFlags, task qualifier cflags)
    std::uint32_t cflags;
    std::uint8_t rsv1412[4];
    double encoffsclose;  // 1416: encoffs at close-loop time
    double sploffs;       // 1424: spline parameter offset
    std::uint8_t rsv1432[16];
    double pend;            // 1448: position at the end of the current segment
    std::int32_t shortcnt;  // 1456: count of consecutive too-short segments
    std::uint8_t rsv1460[4];
    double gfaux;            // 1464: gear factor of the auxiliary encoder
    std::int32_t pcapinc;    // 1472: PcapIndex increment per block value (1)
    std::int32_t varint;     // 1476: indexed axis variable, index 0
    std::uint32_t mcpmode;   // 1480: bit 1: output word set directly
    std::int32_t resword69;  // 1484: word of resource 69
    // 1488: position compensation offset: written by the electronic cam and the spindle
    // compensation and by system variable 2092; the position sources subtract it from rp
    double rpcompoffs;
    std::int32_t ovrramping;  // 1496: override ramp active
    std::uint8_t rsv1500[4];
    double filtpos;         // 1504: written by the servo standard filter
    double auxpub;          // 1512: host-visible copy of aux, refreshed together with axstpub
    std::uint32_t axstpub;  // 1520: host-visible copy of axst, written back at each new segment
    std::int32_t sptask;    // 1524: task number owning the element in work, -1
    double backlash;        // 1528: backlash in increments (even)
    // 1536: offset added to the position by special command 9 (set home position)
    double homeoffset;
    double stppos;   // 1544: written by the stepper standard filter
    double auxsync;  // 1552: auxiliary position latched together with rp by system variable 2085
    std::int32_t pcapndx;  // 1560: PCAP (program line) index of the element in work
    std::uint8_t rsv1564[4];
    double spoffstgt;   // 1568: target of the set-point offset
    double spoffsrate;  // 1576: largest change of the set-point offset per sample (0 = jump)
    // 1584, 1592: set-point history and velocity memory of the electronic cam that drives the
    // axis: its last target and set velocity, set from the set position when a cam starts
    double camtarget;
    double camvel;
    // 1600: who owns the elements queued in the spooler, published for the host (QueueOwnersPub)
    QueueOwnersPub ownerspub;
    // 1696: the runs' starters and the owner of the axis's motion, under ownerspub.seq (RunTreePub)
    RunTreePub runtree;
    std::uint8_t rsv1752[52];
    std::uint32_t spflags;    // 1804: flags word of the last path element
    double tsvel;             // 1808: tangential speed (path elements with spflags bit 0x200)
    double tsrot;             // 1816: largest rotary speed (spflags 0x200 mode)
    std::int32_t signoutpos;  // 1824: output mask positive sign (SIGNOUTPOS)
    std::int32_t signoutneg;  // 1828: output mask negative sign (SIGNOUTNEG)
    double vff2;              // 1832: second velocity scaled with the override
    std::uint8_t rsv1840[8];
    // 1848: end position (increments) of the element under construction: absolute or relative per
    // elflags
    double elendpos;
    double elendvel;  // 1856: axis end velocity of the element under construction
    // 1864: start of the element under construction (must equal spwr when it is committed)
    Ref32<std::uint8_t> elstart;
    Ref32<std::uint8_t> elcursor;  // 1868: write cursor of the element under construction
    std::int32_t ellen;            // 1872: length of the element under construction in bytes
    std::int32_t elcount;          // 1876: elements added by the commit (1)
    std::int32_t elsegcount;       // 1880: path segments added by the commit (1)
    Ref32<double> elvep;           // 1884: address of the end-velocity field of a chained element
    // 1888: commit actions of the element under construction (0x1 charge lsm, 0x2 count element,
    // 0x4 count path segment, 0x8 tp += elendpos, 0x10 tp = elendpos, 0x20 tv = elendvel, 0x40
    // remember elvep, 0x80 wrap check)
    std::uint8_t elflags;
    std::uint8_t rsv1889[15];
    double initpos;  // 1904: set at axis initialisation and reset and by system variable 2095
    std::int32_t resword76;  // 1912: word of resource 76
    std::int32_t resword77;  // 1916: word of resource 77
    std::uint8_t rsv1920[28];
    // 1948: path-length coupling: 0 own component; +-1 or +-2 adds the axis distance with that sign
    // to shared component 1 or 2
    std::int32_t pathcomp;
    std::uint8_t rsv1952[4];
    // 1956: samples of excess following error before all axes with a count open their loops (0 =
    // never)
    std::int32_t mpestopcnt;
    std::int32_t mpecount;  // 1960: samples counted
    std::int32_t mpetrip;   // 1964: set when the following error opened the loops
    std::int32_t lastpcap;  // 1968: last PcapIndex spooled (sequence check)
    std::int32_t pcapout;   // 1972: last PCAP index taken (sequence check)
    // 1976: analog-output table flags: bit0 active, bit1 headers loaded, bit16 too many velocities,
    // bit17 index out of range, bit18 selected velocity zero, bit19 bad header
    std::uint32_t aoflags;
    std::uint8_t rsv1980[4];
    // 1984: up to 8 analog-output table headers of 72 bytes; first int32 of each must be 6
    std::uint8_t aoheaders[576];
    std::int32_t aocount;  // 2560: number of velocities in the analog-output velocity list
    std::int32_t aokind;   // 2564: table kind given by host command 3003
    std::int32_t aoindex;  // 2568: selected table index (-1 none)
    std::uint8_t rsv2572[4];
    double aovel[8];  // 2576: analog-output velocity list
    // 2640: corner smoothing distance (position units); >0 also changes the corner rule
    double cornerdist;
    // 2648: corner distance of the path element in work (the corner blending)
    double cornerdistincr;
    double blendtime;   // 2656: blend time of the current corner
    double blendacc;    // 2664: blend acceleration
    double blend2len;   // 2672: length scale of the start blend
    double blend2time;  // 2680: remaining start blend
    double blend2acc;   // 2688: start blend acceleration
    std::uint8_t rsv2696[16];
    // 2712: desired-position history of 12 entries, shifted by one entry every sample
    double dphist[12];
    std::int64_t bisspos;     // 2808: BiSS-C position
    std::int64_t bissoffs;    // 2816: BiSS-C offset/extension
    std::int64_t bissmsb;     // 2824: 1<<(n-1)
    std::int64_t bissmask;    // 2832: (1<<n)-1
    std::int64_t bisssize;    // 2840: n
    std::int64_t bissoorbit;  // 2848: out-of-range bit
    std::int64_t bissoorinv;  // 2856: out-of-range inversion
    std::uint8_t bissflags;   // 2864: bit 0 error, bit 1 warning, bit 2 CRC error
    std::uint8_t rsv2865[3];
    std::int32_t bissframe;  // 2868: SSIP as frame length
    std::int32_t bisspoly;   // 2872: CRCPolynom
    std::int32_t bisscrc;    // 2876: received CRC bits
    double stallout;         // 2880: stall threshold (system variable 2609)
    double stallref;         // 2888: stall reference position
    double stallmove;  // 2896: smallest movement that counts as no stall (system variable 2613)
    std::int32_t stallsamples;  // 2904: stall sample limit (system variable 2611)
    std::int32_t stallcount;    // 2908: stall counter
    // 2912: used by the servo output update; cleared by the record initialisation
    std::int32_t servoword;
    Ref32<double> tsptr;  // 2916: points at the time-scale factor of the segment (jovr or povr)
    Ref32<std::int32_t> spwaitz;  // 2920: SSF wait: int that must become 0
    std::uint8_t rsv2924[12];
    Ref32<std::uint32_t> spwaitb;  // 2936: SSF wait: int whose axis bit must clear
    std::uint8_t rsv2940[8];
    std::int32_t ngeo;        // 2948: member count
    std::int32_t geoaxes[8];  // 2952: member axes
    std::int32_t ecinp;       // 2984: EtherCAT boot key ECINP of the axis
    std::int32_t ecout;       // 2988: EtherCAT boot key ECOUT
    std::int32_t ecioadd;     // 2992: EtherCAT boot key ECIOADD
    std::int32_t ecinptype;   // 2996: EtherCAT boot key ECINPTYPE
    std::int32_t ecouttype;   // 3000: EtherCAT boot key ECOUTTYPE
    // 3004: value of the boot key "ECDRIVEMPE" of the axis (bit 0: the drive supervises the
    // following error)
    std::int32_t ecdrivempe;
    std::int32_t mpedelay;    // 3008: boot key MPEDELAY: set-point delay in half samples
    std::int32_t minperpos;   // 3012: shortest positive pulse period
    std::int32_t minperneg;   // 3016: shortest negative pulse period
    std::int32_t stpdirpend;  // 3020: pending stepper direction change
    std::uint8_t rsv3024[104];
    std::uint32_t
        syncflags;  // 3128: master coupling flags (bit0 armed, bit1 coupled, bit2 one-shot)
    std::uint8_t rsv3132[12];
    double cradd;  // 3144: radius change over an arc (spiral)
    // 3152: velocity jump already taken at the recent corners of the axis, decaying along the path
    // (GetTVLmax)
    double vjbudget;
    double sscale;  // 3160: segment scale (1.0 for jog/stop)
    std::uint8_t rsv3168[4];
    // 3172: element address marked by look-ahead; cleared when the read pointer reaches it
    Ref32<std::uint8_t> lastseg;
    Ref32<std::uint8_t> splink;  // 3176: look-ahead record linked to the segment in work
    std::uint8_t rsv3180[28];
    double scacc;     // 3208: peak acceleration of the S ramp
    double scjerk;    // 3216: jerk of the S ramp
    double scend;     // 3224: end time of the ramp phase
    double scendpos;  // 3232: position at scend
    double scendvel;  // 3240: velocity at scend
    std::uint8_t rsv3248[16];
    double scrise;     // 3264: end of the rising-acceleration part
    double scconst;    // 3272: end of the constant-acceleration part
    double scrisepos;  // 3280: position at scrise
    double scrisevel;  // 3288: velocity at scrise
    std::int32_t
        enctab;       // 3296: index of the axis in the per-axis read-position table pReadRpCallback
    RegRef32 encreg;  // 3300: address of the axis's encoder register
    RegRef32 incdata;  // 3304: incremental-encoder data pointer (= encreg, read directly)
    RegRef32 ssiregs;  // 3308: absolute-encoder channel registers
    Ref32<std::uint8_t> ssidata;  // 3312: the axis's 8-byte slot of BufRTDataSSIEncoder
    RegRef32 stpregs;             // 3316: stepper channel registers
    Ref32<std::uint8_t> stpdata;  // 3320: the axis's 8-byte slot of BufRTDataStepper
    RegRef32 pwmregs;             // 3324: PWM channel registers
    std::uint8_t rsv3328[12];
    std::int32_t motortype;  // 3340: motor/encoder type of the axis
    std::int32_t sf;         // 3344: task variable word (task qualifiers cv, sf)
    std::uint32_t lslmask;   // 3348: inputs of left hardware limits
    std::uint32_t lsrmask;   // 3352: inputs of right hardware limits
    std::uint32_t homemask;  // 3356: home-switch input mask
    std::uint8_t rsv3360[4];
    std::uint32_t swlmask;      // 3364: left software limit enabled (bit 0)
    std::uint32_t swrmask;      // 3368: right software limit enabled (bit 1)
    std::uint32_t eomask;       // 3372: EO inputs
    std::uint32_t drmask;       // 3376: DR inputs
    std::uint32_t uimask;       // 3380: UI inputs
    std::int32_t resword119;    // 3384: word of resource 119
    std::uint32_t lpmask;       // 3388: LP (latch) inputs
    std::int32_t recdelay;      // 3392: recording start delay in samples
    std::int32_t recperiod;     // 3396: recording period in samples (1 after first init)
    std::int32_t lpperiod;      // 3400: periodic latch every n samples
    std::int32_t reccountdown;  // 3404: samples to the next recording entry
    std::int32_t reccount;      // 3408: recording entries 0..1000
    std::int32_t olsrcnt;       // 3412: OLSR samples of output
    std::uint8_t rsv3416[8];
    Ref32<std::uint32_t> dphigh;  // 3424: points at the high half of dp (NaN check)
    // 3428: pointer to the digo word of the axis that owns this axis's digital outputs
    Ref32<std::uint32_t> digoptr;
    double enccount;        // 3432: accumulated encoder count
    double cdoffs;          // 3440: CD offset
    double cdpos;           // 3448: CD position
    std::int32_t encraw;    // 3456: last raw counter value (also the last raw SSI or BiSS-C value)
    std::int32_t stpcount;  // 3460: accumulated step count
    std::int32_t stpraw;    // 3464: last step counter
    std::int32_t stpstate;  // 3468: stepper state (bit13 stopped, bit14 neg, bit15 active)
    std::int32_t ssipos;    // 3472: SSI position
    std::int32_t ssioffs;   // 3476: SSI offset/extension
    std::int32_t ssimsb;    // 3480: 1<<(n-1)
    std::int32_t ssimask;   // 3484: (1<<n)-1
    std::int32_t ssisize;   // 3488: n
    std::int32_t ssioormask;  // 3492: out-of-range mask
    std::int32_t ssioorinv;   // 3496: out-of-range inversion
    std::int32_t btlpatch;    // 3500: BTLERRPATCH
    std::int32_t aipos;       // 3504: analog or CI position
    std::int32_t aioffs;      // 3508: analog/CI offset
    std::int32_t fbch;        // 3512: feedback channel (boot key "FBCH" followed by the axis index)
    std::int32_t dacval;      // 3516: D/A value (low 16 bits to the bus)
    std::uint8_t rsv3520[8];
    double outscale;  // 3528: output units per unit of mcpmax
    std::uint8_t rsv3536[8];
    double recstart;  // 3544: recording delay as requested
    double tsample;   // 3552: sample time in s (UpdateStdFilter)
    double jovr;      // 3560: jog override (host name jovr); time scale of jog/stop elements
    std::uint8_t rsv3568[8];
    double aux;  // 3576: auxiliary encoder position (host aux)
    std::uint8_t rsv3584[8];
    double ovrtgt;  // 3592: override ramp target
    double ovrnew;  // 3600: override posted by axis command 83
    std::uint8_t rsv3608[40];
    std::int32_t pvtn;  // 3648: PVT: samples of the current triple
    std::int32_t pvtk;  // 3652: PVT: sample counter
    double pvtp0;       // 3656: PVT start position
    double pvtp1;       // 3664: PVT end position
    double pvtv0;       // 3672: PVT start velocity
    double pvtv1;       // 3680: PVT end velocity
    double pvtT;        // 3688: PVT duration (samples, ceil)
    double pvta0;       // 3696: PVT start acceleration
    double pvtj;        // 3704: PVT jerk
    double lp;          // 3712: latched position (host lp); code 101 writes it
    // 3720: analog inputs (axis record 0: channels 0 to 3, axis record 1: channels 4 to 7)
    std::int32_t ain[4];
    double lpndx;  // 3736: latched index position; code 110 writes it
    std::uint8_t rsv3744[8];
    double gearoffs;  // 3752: offset collected by the coupling register
    double spadd;     // 3760: gear set-point component; reduced by the coupling-register distribute
    std::uint8_t rsv3768[8];
    Ref32<std::uint8_t> splptr;  // 3776: current spline piece (64-byte spline pieces)
    std::uint8_t rsv3780[148];
    // 3928: set-point delayed four samples (csp); filtered set-point of the servo filter
    double dpdelay;
    double dpdelay1;  // 3936: delayed set-point of this sample
    double dpdelay2;  // 3944: delayed set-point of the previous sample
    std::uint8_t rsv3952[56];
    double rplast;         // 4008: rp of this sample
    double rpprev;         // 4016: rp of the previous sample
    std::int32_t recsrc1;  // 4024: recording source of table 1 (GetDefaultGraphDispReal)
    std::int32_t recsrc2;  // 4028: recording source of table 2 (GetDefaultGraphDispDesired)
    std::uint8_t rsv4032[20];
    float pacc;             // 4052: profile acceleration
    Ref32<double> lastvep;  // 4056: address of the end-velocity field of the last chained element
    std::int32_t ecaxis;    // 4060: EtherCAT axis flag, set by UpdateMotorType
    // 4064: per-axis EtherCAT drive-state request (cleared by the sample watchdog when ecaxisreq is
    // set)
    std::int32_t ecstatereq;
    std::int32_t ecfaultresets;  // 4068: fault-reset counter of the drive state machine
    std::int32_t ecoffline;      // 4072: offline counter of the drive state machine
    // 4076: drive link: the axis record whose drive this axis uses; the motor-type update sets
    // it to the record itself for EtherCAT axes
    Ref32<GdC> drivelink;
    double ecposoffs;   // 4080: drive position offset
    double ecres16[6];  // 4088: six doubles reached by object resource 16
    // 4136: gear ratios, one 120-byte entry per master axis (its first double is the ratio);
    // written whole (1800 bytes) by host command 254
    GearRatioEntry gearratio[15];
    // 5936: position recording tables: real side, desired side, output; 1000 entries each
    double rectab[3][1000];
    Ref32<std::uint8_t> spbase;  // 29936: base of the spooler memory block
    std::uint8_t rsv29940[4];
};

inline constexpr std::size_t kGdCSize = 29944;

static_assert(sizeof(GdC) == kGdCSize);
static_assert(alignof(GdC) == 8);
static_assert(std::is_standard_layout_v<GdC> && std::is_trivial_v<GdC>);
static_assert(offsetof(GdC, mcp) == 0);
static_assert(offsetof(GdC, digo) == 4);
static_assert(offsetof(GdC, lsm) == 8);
static_assert(offsetof(GdC, digi) == 12);
static_assert(offsetof(GdC, lshwmask) == 16);
static_assert(offsetof(GdC, lsswmask) == 20);
static_assert(offsetof(GdC, lsswin) == 24);
static_assert(offsetof(GdC, refmask) == 28);
static_assert(offsetof(GdC, emergev) == 32);
static_assert(offsetof(GdC, axst) == 36);
static_assert(offsetof(GdC, rp) == 40);
static_assert(offsetof(GdC, dp) == 48);
static_assert(offsetof(GdC, tp) == 56);
static_assert(offsetof(GdC, dv) == 64);
static_assert(offsetof(GdC, tv) == 72);
static_assert(offsetof(GdC, posoffs) == 80);
static_assert(offsetof(GdC, posoffsact) == 88);
static_assert(offsetof(GdC, posoffsdelta) == 96);
static_assert(offsetof(GdC, ctrlrflags) == 104);
static_assert(offsetof(GdC, axcmd) == 108);
static_assert(offsetof(GdC, an) == 112);
static_assert(offsetof(GdC, profstate) == 116);
static_assert(offsetof(GdC, nspooled) == 120);
static_assert(offsetof(GdC, marknspooled) == 124);
static_assert(offsetof(GdC, marklsm) == 128);
static_assert(offsetof(GdC, zoindex) == 132);
static_assert(offsetof(GdC, lstommask) == 136);
static_assert(offsetof(GdC, swtom) == 160);
static_assert(offsetof(GdC, syncbit) == 184);
static_assert(offsetof(GdC, spwait) == 188);
static_assert(offsetof(GdC, spwaitin) == 192);
static_assert(offsetof(GdC, perr) == 196);
static_assert(offsetof(GdC, sclkhalf) == 212);
static_assert(offsetof(GdC, isum) == 232);
static_assert(offsetof(GdC, isumprev) == 236);
static_assert(offsetof(GdC, mcplo) == 272);
static_assert(offsetof(GdC, mcphi) == 276);
static_assert(offsetof(GdC, mcpcpo) == 280);
static_assert(offsetof(GdC, mcpcno) == 284);
static_assert(offsetof(GdC, mcpf) == 288);
static_assert(offsetof(GdC, rpwrapprev) == 296);
static_assert(offsetof(GdC, rpwrapext) == 304);
static_assert(offsetof(GdC, encoffs) == 312);
static_assert(offsetof(GdC, vtol) == 328);
static_assert(offsetof(GdC, vardbl) == 336);
static_assert(offsetof(GdC, psegstart) == 352);
static_assert(offsetof(GdC, pseqbase) == 360);
static_assert(offsetof(GdC, dir) == 368);
static_assert(offsetof(GdC, jdist) == 376);
static_assert(offsetof(GdC, len) == 384);
static_assert(offsetof(GdC, vend) == 392);
static_assert(offsetof(GdC, vff) == 432);
static_assert(offsetof(GdC, povr) == 448);
static_assert(offsetof(GdC, sllincr) == 472);
static_assert(offsetof(GdC, slrincr) == 480);
static_assert(offsetof(GdC, mpeincr) == 488);
static_assert(offsetof(GdC, ipwincr) == 496);
static_assert(offsetof(GdC, spwr) == 552);
static_assert(offsetof(GdC, sprd) == 556);
static_assert(offsetof(GdC, marksprd) == 560);
static_assert(offsetof(GdC, spop) == 564);
static_assert(offsetof(GdC, spmop) == 568);
static_assert(offsetof(GdC, olsrdelay) == 572);
static_assert(offsetof(GdC, olsrval) == 576);
static_assert(offsetof(GdC, spblk) == 580);
static_assert(offsetof(GdC, pvel) == 584);
static_assert(offsetof(GdC, ptime) == 592);
static_assert(offsetof(GdC, tfracseq) == 600);
static_assert(offsetof(GdC, ppos) == 608);
static_assert(offsetof(GdC, pstart) == 616);
static_assert(offsetof(GdC, vstart) == 624);
static_assert(offsetof(GdC, vmax) == 632);
static_assert(offsetof(GdC, vpeak) == 648);
static_assert(offsetof(GdC, acc) == 656);
static_assert(offsetof(GdC, dec) == 664);
static_assert(offsetof(GdC, crad) == 672);
static_assert(offsetof(GdC, cang) == 688);
static_assert(offsetof(GdC, ccen) == 696);
static_assert(offsetof(GdC, ccen2) == 704);
static_assert(offsetof(GdC, plnz) == 712);
static_assert(offsetof(GdC, pln1) == 720);
static_assert(offsetof(GdC, pln2) == 728);
static_assert(offsetof(GdC, pln3) == 736);
static_assert(offsetof(GdC, pln4) == 744);
static_assert(offsetof(GdC, dplast) == 752);
static_assert(offsetof(GdC, brkdist) == 760);
static_assert(offsetof(GdC, brkover) == 768);
static_assert(offsetof(GdC, posunit) == 776);
static_assert(offsetof(GdC, vunit) == 800);
static_assert(offsetof(GdC, rpfactor) == 880);
static_assert(offsetof(GdC, rpfactor2) == 904);
static_assert(offsetof(GdC, dpfactor) == 928);
static_assert(offsetof(GdC, dpdfactor) == 952);
static_assert(offsetof(GdC, tpfactor) == 976);
static_assert(offsetof(GdC, tpdfactor) == 1000);
static_assert(offsetof(GdC, lpfactor) == 1024);
static_assert(offsetof(GdC, modrange) == 1072);
static_assert(offsetof(GdC, jdec) == 1112);
static_assert(offsetof(GdC, dvfactor) == 1144);
static_assert(offsetof(GdC, rvfactor) == 1168);
static_assert(offsetof(GdC, rv) == 1184);
static_assert(offsetof(GdC, gearon) == 1192);
static_assert(offsetof(GdC, vjump) == 1200);
static_assert(offsetof(GdC, npathseg) == 1224);
static_assert(offsetof(GdC, marknpathseg) == 1228);
static_assert(offsetof(GdC, spblen) == 1232);
static_assert(offsetof(GdC, pathvmax) == 1240);
static_assert(offsetof(GdC, pathamax) == 1264);
static_assert(offsetof(GdC, spoffs) == 1288);
static_assert(offsetof(GdC, auxset) == 1296);
static_assert(offsetof(GdC, auxdelta) == 1304);
static_assert(offsetof(GdC, syncmask) == 1312);
static_assert(offsetof(GdC, effcirc) == 1328);
static_assert(offsetof(GdC, specfunc) == 1336);
static_assert(offsetof(GdC, jerk) == 1352);
static_assert(offsetof(GdC, jerkrel) == 1368);
static_assert(offsetof(GdC, outmode) == 1376);
static_assert(offsetof(GdC, auxinc) == 1384);
static_assert(offsetof(GdC, posscale) == 1392);
static_assert(offsetof(GdC, posscalef) == 1400);
static_assert(offsetof(GdC, cflags) == 1408);
static_assert(offsetof(GdC, encoffsclose) == 1416);
static_assert(offsetof(GdC, sploffs) == 1424);
static_assert(offsetof(GdC, pend) == 1448);
static_assert(offsetof(GdC, shortcnt) == 1456);
static_assert(offsetof(GdC, gfaux) == 1464);
static_assert(offsetof(GdC, pcapinc) == 1472);
static_assert(offsetof(GdC, varint) == 1476);
static_assert(offsetof(GdC, mcpmode) == 1480);
static_assert(offsetof(GdC, resword69) == 1484);
static_assert(offsetof(GdC, rpcompoffs) == 1488);
static_assert(offsetof(GdC, ovrramping) == 1496);
static_assert(offsetof(GdC, filtpos) == 1504);
static_assert(offsetof(GdC, auxpub) == 1512);
static_assert(offsetof(GdC, axstpub) == 1520);
static_assert(offsetof(GdC, sptask) == 1524);
static_assert(offsetof(GdC, backlash) == 1528);
static_assert(offsetof(GdC, homeoffset) == 1536);
static_assert(offsetof(GdC, stppos) == 1544);
static_assert(offsetof(GdC, auxsync) == 1552);
static_assert(offsetof(GdC, pcapndx) == 1560);
static_assert(offsetof(GdC, spoffstgt) == 1568);
static_assert(offsetof(GdC, spoffsrate) == 1576);
static_assert(offsetof(GdC, camtarget) == 1584);
static_assert(offsetof(GdC, camvel) == 1592);
static_assert(offsetof(GdC, ownerspub) == 1600);
static_assert(offsetof(GdC, runtree) == 1696);
static_assert(offsetof(GdC, spflags) == 1804);
static_assert(offsetof(GdC, tsvel) == 1808);
static_assert(offsetof(GdC, tsrot) == 1816);
static_assert(offsetof(GdC, signoutpos) == 1824);
static_assert(offsetof(GdC, signoutneg) == 1828);
static_assert(offsetof(GdC, vff2) == 1832);
static_assert(offsetof(GdC, elendpos) == 1848);
static_assert(offsetof(GdC, elendvel) == 1856);
static_assert(offsetof(GdC, elstart) == 1864);
static_assert(offsetof(GdC, elcursor) == 1868);
static_assert(offsetof(GdC, ellen) == 1872);
static_assert(offsetof(GdC, elcount) == 1876);
static_assert(offsetof(GdC, elsegcount) == 1880);
static_assert(offsetof(GdC, elvep) == 1884);
static_assert(offsetof(GdC, elflags) == 1888);
static_assert(offsetof(GdC, initpos) == 1904);
static_assert(offsetof(GdC, resword76) == 1912);
static_assert(offsetof(GdC, resword77) == 1916);
static_assert(offsetof(GdC, pathcomp) == 1948);
static_assert(offsetof(GdC, mpestopcnt) == 1956);
static_assert(offsetof(GdC, mpecount) == 1960);
static_assert(offsetof(GdC, mpetrip) == 1964);
static_assert(offsetof(GdC, lastpcap) == 1968);
static_assert(offsetof(GdC, pcapout) == 1972);
static_assert(offsetof(GdC, aoflags) == 1976);
static_assert(offsetof(GdC, aoheaders) == 1984);
static_assert(offsetof(GdC, aocount) == 2560);
static_assert(offsetof(GdC, aokind) == 2564);
static_assert(offsetof(GdC, aoindex) == 2568);
static_assert(offsetof(GdC, aovel) == 2576);
static_assert(offsetof(GdC, cornerdist) == 2640);
static_assert(offsetof(GdC, cornerdistincr) == 2648);
static_assert(offsetof(GdC, blendtime) == 2656);
static_assert(offsetof(GdC, blendacc) == 2664);
static_assert(offsetof(GdC, blend2len) == 2672);
static_assert(offsetof(GdC, blend2time) == 2680);
static_assert(offsetof(GdC, blend2acc) == 2688);
static_assert(offsetof(GdC, dphist) == 2712);
static_assert(offsetof(GdC, bisspos) == 2808);
static_assert(offsetof(GdC, bissoffs) == 2816);
static_assert(offsetof(GdC, bissmsb) == 2824);
static_assert(offsetof(GdC, bissmask) == 2832);
static_assert(offsetof(GdC, bisssize) == 2840);
static_assert(offsetof(GdC, bissoorbit) == 2848);
static_assert(offsetof(GdC, bissoorinv) == 2856);
static_assert(offsetof(GdC, bissflags) == 2864);
static_assert(offsetof(GdC, bissframe) == 2868);
static_assert(offsetof(GdC, bisspoly) == 2872);
static_assert(offsetof(GdC, bisscrc) == 2876);
static_assert(offsetof(GdC, stallout) == 2880);
static_assert(offsetof(GdC, stallref) == 2888);
static_assert(offsetof(GdC, stallmove) == 2896);
static_assert(offsetof(GdC, stallsamples) == 2904);
static_assert(offsetof(GdC, stallcount) == 2908);
static_assert(offsetof(GdC, servoword) == 2912);
static_assert(offsetof(GdC, tsptr) == 2916);
static_assert(offsetof(GdC, spwaitz) == 2920);
static_assert(offsetof(GdC, spwaitb) == 2936);
static_assert(offsetof(GdC, ngeo) == 2948);
static_assert(offsetof(GdC, geoaxes) == 2952);
static_assert(offsetof(GdC, ecinp) == 2984);
static_assert(offsetof(GdC, ecout) == 2988);
static_assert(offsetof(GdC, ecioadd) == 2992);
static_assert(offsetof(GdC, ecinptype) == 2996);
static_assert(offsetof(GdC, ecouttype) == 3000);
static_assert(offsetof(GdC, ecdrivempe) == 3004);
static_assert(offsetof(GdC, mpedelay) == 3008);
static_assert(offsetof(GdC, minperpos) == 3012);
static_assert(offsetof(GdC, minperneg) == 3016);
static_assert(offsetof(GdC, stpdirpend) == 3020);
static_assert(offsetof(GdC, syncflags) == 3128);
static_assert(offsetof(GdC, cradd) == 3144);
static_assert(offsetof(GdC, vjbudget) == 3152);
static_assert(offsetof(GdC, sscale) == 3160);
static_assert(offsetof(GdC, lastseg) == 3172);
static_assert(offsetof(GdC, splink) == 3176);
static_assert(offsetof(GdC, scacc) == 3208);
static_assert(offsetof(GdC, scjerk) == 3216);
static_assert(offsetof(GdC, scend) == 3224);
static_assert(offsetof(GdC, scendpos) == 3232);
static_assert(offsetof(GdC, scendvel) == 3240);
static_assert(offsetof(GdC, scrise) == 3264);
static_assert(offsetof(GdC, scconst) == 3272);
static_assert(offsetof(GdC, scrisepos) == 3280);
static_assert(offsetof(GdC, scrisevel) == 3288);
static_assert(offsetof(GdC, enctab) == 3296);
static_assert(offsetof(GdC, encreg) == 3300);
static_assert(offsetof(GdC, incdata) == 3304);
static_assert(offsetof(GdC, ssiregs) == 3308);
static_assert(offsetof(GdC, ssidata) == 3312);
static_assert(offsetof(GdC, stpregs) == 3316);
static_assert(offsetof(GdC, stpdata) == 3320);
static_assert(offsetof(GdC, pwmregs) == 3324);
static_assert(offsetof(GdC, motortype) == 3340);
static_assert(offsetof(GdC, sf) == 3344);
static_assert(offsetof(GdC, lslmask) == 3348);
static_assert(offsetof(GdC, lsrmask) == 3352);
static_assert(offsetof(GdC, homemask) == 3356);
static_assert(offsetof(GdC, swlmask) == 3364);
static_assert(offsetof(GdC, swrmask) == 3368);
static_assert(offsetof(GdC, eomask) == 3372);
static_assert(offsetof(GdC, drmask) == 3376);
static_assert(offsetof(GdC, uimask) == 3380);
static_assert(offsetof(GdC, resword119) == 3384);
static_assert(offsetof(GdC, lpmask) == 3388);
static_assert(offsetof(GdC, recdelay) == 3392);
static_assert(offsetof(GdC, recperiod) == 3396);
static_assert(offsetof(GdC, lpperiod) == 3400);
static_assert(offsetof(GdC, reccountdown) == 3404);
static_assert(offsetof(GdC, reccount) == 3408);
static_assert(offsetof(GdC, olsrcnt) == 3412);
static_assert(offsetof(GdC, dphigh) == 3424);
static_assert(offsetof(GdC, digoptr) == 3428);
static_assert(offsetof(GdC, enccount) == 3432);
static_assert(offsetof(GdC, cdoffs) == 3440);
static_assert(offsetof(GdC, cdpos) == 3448);
static_assert(offsetof(GdC, encraw) == 3456);
static_assert(offsetof(GdC, stpcount) == 3460);
static_assert(offsetof(GdC, stpraw) == 3464);
static_assert(offsetof(GdC, stpstate) == 3468);
static_assert(offsetof(GdC, ssipos) == 3472);
static_assert(offsetof(GdC, ssioffs) == 3476);
static_assert(offsetof(GdC, ssimsb) == 3480);
static_assert(offsetof(GdC, ssimask) == 3484);
static_assert(offsetof(GdC, ssisize) == 3488);
static_assert(offsetof(GdC, ssioormask) == 3492);
static_assert(offsetof(GdC, ssioorinv) == 3496);
static_assert(offsetof(GdC, btlpatch) == 3500);
static_assert(offsetof(GdC, aipos) == 3504);
static_assert(offsetof(GdC, aioffs) == 3508);
static_assert(offsetof(GdC, fbch) == 3512);
static_assert(offsetof(GdC, dacval) == 3516);
static_assert(offsetof(GdC, outscale) == 3528);
static_assert(offsetof(GdC, recstart) == 3544);
static_assert(offsetof(GdC, tsample) == 3552);
static_assert(offsetof(GdC, jovr) == 3560);
static_assert(offsetof(GdC, aux) == 3576);
static_assert(offsetof(GdC, ovrtgt) == 3592);
static_assert(offsetof(GdC, ovrnew) == 3600);
static_assert(offsetof(GdC, pvtn) == 3648);
static_assert(offsetof(GdC, pvtk) == 3652);
static_assert(offsetof(GdC, pvtp0) == 3656);
static_assert(offsetof(GdC, pvtp1) == 3664);
static_assert(offsetof(GdC, pvtv0) == 3672);
static_assert(offsetof(GdC, pvtv1) == 3680);
static_assert(offsetof(GdC, pvtT) == 3688);
static_assert(offsetof(GdC, pvta0) == 3696);
static_assert(offsetof(GdC, pvtj) == 3704);
static_assert(offsetof(GdC, lp) == 3712);
static_assert(offsetof(GdC, ain) == 3720);
static_assert(offsetof(GdC, lpndx) == 3736);
static_assert(offsetof(GdC, gearoffs) == 3752);
static_assert(offsetof(GdC, spadd) == 3760);
static_assert(offsetof(GdC, splptr) == 3776);
static_assert(offsetof(GdC, dpdelay) == 3928);
static_assert(offsetof(GdC, dpdelay1) == 3936);
static_assert(offsetof(GdC, dpdelay2) == 3944);
static_assert(offsetof(GdC, rplast) == 4008);
static_assert(offsetof(GdC, rpprev) == 4016);
static_assert(offsetof(GdC, recsrc1) == 4024);
static_assert(offsetof(GdC, recsrc2) == 4028);
static_assert(offsetof(GdC, pacc) == 4052);
static_assert(offsetof(GdC, lastvep) == 4056);
static_assert(offsetof(GdC, ecaxis) == 4060);
static_assert(offsetof(GdC, ecstatereq) == 4064);
static_assert(offsetof(GdC, ecfaultresets) == 4068);
static_assert(offsetof(GdC, ecoffline) == 4072);
static_assert(offsetof(GdC, drivelink) == 4076);
static_assert(offsetof(GdC, ecposoffs) == 4080);
static_assert(offsetof(GdC, ecres16) == 4088);
static_assert(offsetof(GdC, gearratio) == 4136);
static_assert(offsetof(GdC, rectab) == 5936);
static_assert(offsetof(GdC, spbase) == 29936);
static_assert(offsetof(GdC, gearratio) + kGearTableBytes == 5936);
static_assert(offsetof(GdC, rectab) + 3 * kRecordEntries * sizeof(double) == offsetof(GdC, spbase));

}  // namespace zmu::wire
