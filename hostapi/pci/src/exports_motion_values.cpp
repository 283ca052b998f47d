// Per-axis jerk and offset values, and the path values the controller keeps for interpolated
// moves (override, TROVRST, jerk, acceleration, velocity, target velocity, SHORTPROFILE).
//
// Each export is one row: its command, its wait kind, what it returns and, for the reads, that
// the value is 0 after a failed command (the reply area then holds an older command's bytes).
// Axis numbers outside 0..25 and null values are refused (-1) before anything is sent.
#include "commands.h"
#include "motion.h"
#include "zmu/wire/commands.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace cmd = zmu::wire::cmd;

namespace {

// One row drives one export. The four helpers below hand these fields on unchanged, so how an
// export waits and what it returns is changed in its row, not in its function. Rows are filled by
// position, so the field order here is the order in every initializer.
struct ValueCommand {
    std::int32_t op;
    // N sends without waiting. A read needs its reply, so no read row uses N.
    SendKind kind;
    // Chosen separately from the kind: W stands with ran in kRdTrovr and with wait in kRdTrovrst.
    Returns returns;
};

// Per-axis values: the axis, then the value (writes), or the axis and the value replied (reads).
constexpr ValueCommand kWrJerkRel{cmd::wrJerkRel, SendKind::N, Returns::ran};
// W although the matching write is N: the value comes back in the reply, so the call has to wait
// for it.
constexpr ValueCommand kRdJerkRel{cmd::rdJerkRel, SendKind::W, Returns::ran};
constexpr ValueCommand kWrJerk{cmd::wrJerk, SendKind::N, Returns::ran};
constexpr ValueCommand kRdJerk{cmd::rdJerk, SendKind::W, Returns::ran};
// Both offsets use Z and wait in either direction, so an offset write follows another return rule
// than a jerk write.
constexpr ValueCommand kWrDpOffset{cmd::wrdpoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdDpOffset{cmd::rddpoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrDvOffset{cmd::wrdvoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdDvOffset{cmd::rddvoffset, SendKind::Z, Returns::wait};

// Path values: the value alone (writes), or nothing and the value replied (reads).
constexpr ValueCommand kWrTrovr{cmd::wrtrovr, SendKind::N, Returns::ran};
constexpr ValueCommand kRdTrovr{cmd::rdtrovr, SendKind::W, Returns::ran};
// The read is W and the write Z, but both return by the wait rule, unlike the TROVR pair above.
constexpr ValueCommand kRdTrovrst{cmd::rdtrovrst, SendKind::W, Returns::wait};
constexpr ValueCommand kWrTrovrst{cmd::wrtrovrst, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrTrJerk{cmd::wrtrjerk, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdTrJerk{cmd::rdtrjerk, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrTrac{cmd::wrtrac, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdTrac{cmd::rdtrac, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrTrvl{cmd::wrtrvl, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdTrvl{cmd::rdtrvl, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrTrtvl{cmd::wrtrtvl, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdTrtvl{cmd::rdtrtvl, SendKind::Z, Returns::wait};
// Write and read share neither kind nor return rule here, so a caller can't interpret the two
// results alike.
constexpr ValueCommand kWrShortProfile{cmd::wrShortProfile, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdShortProfile{cmd::rdShortProfile, SendKind::W, Returns::ran};

// The value goes in by pointer but is only read; the caller's double is never changed.
std::int32_t WriteAxisValue(CardRef card, const ValueCommand& c, std::int32_t axis,
                            const double* value) {
    // The null test has to come before the dereference in the call below. Axis 25 passes, 26 and
    // -1 are refused.
    if (value == nullptr || !IsAxisNumber(axis)) return kStatusRefused;
    // Argument order is the order of the command data: axis 3 with value 2.5 goes out as 3, then
    // 2.5.
    return Command(card, c.kind, c.op, c.returns, axis, *value);
}

// Two failures look different to the caller: a refused axis leaves the old content of `value` in
// place, while a failed command sets it to 0.
std::int32_t ReadAxisValue(CardRef card, const ValueCommand& c, std::int32_t axis, double* value) {
    if (value == nullptr || !IsAxisNumber(axis)) return kStatusRefused;
    // A 0 in `value` may therefore be a real reading or a failure; only the returned result can
    // tell them apart.
    return Read(card, value, c.kind, c.op, OnFailure::zero, c.returns, axis);
}

// No axis is involved, so the null test is the only check before sending; the number itself is not
// range-checked here.
std::int32_t WritePathValue(CardRef card, const ValueCommand& c, const double* value) {
    if (value == nullptr) return kStatusRefused;
    return Command(card, c.kind, c.op, c.returns, *value);
}

// Sends the command without arguments; the reply carries just the value, which becomes 0 if the
// command fails.
std::int32_t ReadPathValue(CardRef card, const ValueCommand& c, double* value) {
    return Read(card, value, c.kind, c.op, OnFailure::zero, c.returns);
}

}  // namespace

// ---- Per-axis jerk and offsets ----------------------------------------------------------------

int32_t api::wrJerkRel(CardRef card, int32_t axis, double* value) {
    return WriteAxisValue(card, kWrJerkRel, axis, value);
}
int32_t api::rdJerkRel(CardRef card, int32_t axis, double* value) {
    return ReadAxisValue(card, kRdJerkRel, axis, value);
}
int32_t api::wrJerk(CardRef card, int32_t axis, double* value) {
    return WriteAxisValue(card, kWrJerk, axis, value);
}
int32_t api::rdJerk(CardRef card, int32_t axis, double* value) {
    return ReadAxisValue(card, kRdJerk, axis, value);
}
// Same helper as the jerk writes; only the row makes this one wait by kind Z.
int32_t api::wrdpoffset(CardRef card, int32_t axis, double* value) {
    return WriteAxisValue(card, kWrDpOffset, axis, value);
}
int32_t api::rddpoffset(CardRef card, int32_t axis, double* value) {
    return ReadAxisValue(card, kRdDpOffset, axis, value);
}
int32_t api::wrdvoffset(CardRef card, int32_t axis, double* value) {
    return WriteAxisValue(card, kWrDvOffset, axis, value);
}
int32_t api::rddvoffset(CardRef card, int32_t axis, double* value) {
    return ReadAxisValue(card, kRdDvOffset, axis, value);
}

// ---- Path values ------------------------------------------------------------------------------

int32_t api::wrtrovr(CardRef card, double* value) {
    // Sent without waiting, unlike the other path writes, which use Z.
    return WritePathValue(card, kWrTrovr, value);
}
int32_t api::rdtrovr(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrovr, value);
}
int32_t api::rdtrovrst(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrovrst, value);
}
int32_t api::wrtrovrst(CardRef card, double* value) {
    return WritePathValue(card, kWrTrovrst, value);
}
int32_t api::wrtrjerk(CardRef card, double* value) {
    return WritePathValue(card, kWrTrJerk, value);
}
int32_t api::rdtrjerk(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrJerk, value);
}
int32_t api::wrtrac(CardRef card, double* value) {
    return WritePathValue(card, kWrTrac, value);
}
int32_t api::rdtrac(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrac, value);
}
int32_t api::wrtrvl(CardRef card, double* value) {
    return WritePathValue(card, kWrTrvl, value);
}
int32_t api::rdtrvl(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrvl, value);
}
int32_t api::wrtrtvl(CardRef card, double* value) {
    return WritePathValue(card, kWrTrtvl, value);
}
int32_t api::rdtrtvl(CardRef card, double* value) {
    return ReadPathValue(card, kRdTrtvl, value);
}
int32_t api::wrShortProfile(CardRef card, double* value) {
    return WritePathValue(card, kWrShortProfile, value);
}
// Returns by the ran rule, whereas wrShortProfile returns by the wait rule.
int32_t api::rdShortProfile(CardRef card, double* value) {
    return ReadPathValue(card, kRdShortProfile, value);
}
