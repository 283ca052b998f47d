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

struct ValueCommand {
    std::int32_t op;
    SendKind kind;
    Returns returns;
};

// Per-axis values: the axis, then the value (writes), or the axis and the value replied (reads).
constexpr ValueCommand kWrJerkRel{cmd::wrJerkRel, SendKind::N, Returns::ran};
constexpr ValueCommand kRdJerkRel{cmd::rdJerkRel, SendKind::W, Returns::ran};
constexpr ValueCommand kWrJerk{cmd::wrJerk, SendKind::N, Returns::ran};
constexpr ValueCommand kRdJerk{cmd::rdJerk, SendKind::W, Returns::ran};
constexpr ValueCommand kWrDpOffset{cmd::wrdpoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdDpOffset{cmd::rddpoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kWrDvOffset{cmd::wrdvoffset, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdDvOffset{cmd::rddvoffset, SendKind::Z, Returns::wait};

// Path values: the value alone (writes), or nothing and the value replied (reads).
constexpr ValueCommand kWrTrovr{cmd::wrtrovr, SendKind::N, Returns::ran};
constexpr ValueCommand kRdTrovr{cmd::rdtrovr, SendKind::W, Returns::ran};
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
constexpr ValueCommand kWrShortProfile{cmd::wrShortProfile, SendKind::Z, Returns::wait};
constexpr ValueCommand kRdShortProfile{cmd::rdShortProfile, SendKind::W, Returns::ran};

std::int32_t WriteAxisValue(const ValueCommand& c, std::int32_t axis, const double* value) {
    if (value == nullptr || !IsAxisNumber(axis)) return kStatusRefused;
    return Command(c.kind, c.op, c.returns, axis, *value);
}

std::int32_t ReadAxisValue(const ValueCommand& c, std::int32_t axis, double* value) {
    if (value == nullptr || !IsAxisNumber(axis)) return kStatusRefused;
    return Read(value, c.kind, c.op, OnFailure::zero, c.returns, axis);
}

std::int32_t WritePathValue(const ValueCommand& c, const double* value) {
    if (value == nullptr) return kStatusRefused;
    return Command(c.kind, c.op, c.returns, *value);
}

std::int32_t ReadPathValue(const ValueCommand& c, double* value) {
    return Read(value, c.kind, c.op, OnFailure::zero, c.returns);
}

}  // namespace

// ---- Per-axis jerk and offsets ----------------------------------------------------------------

int32_t wrJerkRel(int32_t axis, double* value) { return WriteAxisValue(kWrJerkRel, axis, value); }
int32_t rdJerkRel(int32_t axis, double* value) { return ReadAxisValue(kRdJerkRel, axis, value); }
int32_t wrJerk(int32_t axis, double* value) { return WriteAxisValue(kWrJerk, axis, value); }
int32_t rdJerk(int32_t axis, double* value) { return ReadAxisValue(kRdJerk, axis, value); }
int32_t wrdpoffset(int32_t axis, double* value) { return WriteAxisValue(kWrDpOffset, axis, value); }
int32_t rddpoffset(int32_t axis, double* value) { return ReadAxisValue(kRdDpOffset, axis, value); }
int32_t wrdvoffset(int32_t axis, double* value) { return WriteAxisValue(kWrDvOffset, axis, value); }
int32_t rddvoffset(int32_t axis, double* value) { return ReadAxisValue(kRdDvOffset, axis, value); }

// ---- Path values ------------------------------------------------------------------------------

int32_t wrtrovr(double* value) { return WritePathValue(kWrTrovr, value); }
int32_t rdtrovr(double* value) { return ReadPathValue(kRdTrovr, value); }
int32_t rdtrovrst(double* value) { return ReadPathValue(kRdTrovrst, value); }
int32_t wrtrovrst(double* value) { return WritePathValue(kWrTrovrst, value); }
int32_t wrtrjerk(double* value) { return WritePathValue(kWrTrJerk, value); }
int32_t rdtrjerk(double* value) { return ReadPathValue(kRdTrJerk, value); }
int32_t wrtrac(double* value) { return WritePathValue(kWrTrac, value); }
int32_t rdtrac(double* value) { return ReadPathValue(kRdTrac, value); }
int32_t wrtrvl(double* value) { return WritePathValue(kWrTrvl, value); }
int32_t rdtrvl(double* value) { return ReadPathValue(kRdTrvl, value); }
int32_t wrtrtvl(double* value) { return WritePathValue(kWrTrtvl, value); }
int32_t rdtrtvl(double* value) { return ReadPathValue(kRdTrtvl, value); }
int32_t wrShortProfile(double* value) { return WritePathValue(kWrShortProfile, value); }
int32_t rdShortProfile(double* value) { return ReadPathValue(kRdShortProfile, value); }
