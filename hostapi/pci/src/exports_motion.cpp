// Motion commands on axis lists: resets, the position loops, home searches, the spooled motion's
// start, stop and deletion, the path override update, direct mode, jog stop, the jogs with their
// targets, the spooled target velocity, and the home and zero-point settings.
//
// Every axis list is checked (0..26 axes, each 0..25) and every axis number 0..25 before a word
// is sent: a refused call returns -1 and leaves the mailbox untouched. Nearly all these commands
// are sent without waiting (kind N): the controller's status words tell their outcome.
#include <chrono>
#include <cstring>
#include <thread>

#include "commands.h"
#include "motion.h"
#include "zmu/wire/access.h"
#include "zmu/wire/commands.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace cmd = zmu::wire::cmd;

namespace {

// How long `ra` keeps the card after the controller's echo, so that the reset axes have settled
// before another command of any process reaches them.
constexpr auto kAxisResetSettle = std::chrono::milliseconds(10);

// A command whose only parameter is the caller's axis list.
std::int32_t ListCommand(std::int32_t op, SendKind kind, std::int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    t.Send(kind, op);
    return t.Result();
}

// The jogs: after the list, `tp` of the record of each listed axis, in list order.
std::int32_t JogCommand(std::int32_t op, std::int32_t* axes, const ZmuAxisRecord* records) {
    if (records == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    for (const std::int32_t axis : ListedAxes(axes))
        t.Put(zmu::wire::load<double>(&records[axis], offsetof(ZmuAxisRecord, tp)));
    t.Send(SendKind::N, op);
    return t.Result();
}

std::int32_t AxisValue(std::int32_t op, SendKind kind, std::int32_t axis, double value) {
    if (!IsAxisNumber(axis)) return kStatusRefused;
    return Command(kind, op, Returns::ran, axis, value);
}

}  // namespace

// ---- Resets -----------------------------------------------------------------------------------

int32_t rs(void) { return Command(SendKind::W, cmd::rs, Returns::ran); }

int32_t ra(int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    t.Send(SendKind::W, cmd::ra);
    // The card stays held while the axes settle, whatever the wait returned.
    std::this_thread::sleep_for(kAxisResetSettle);
    return t.Result();
}

int32_t azo(int32_t value) { return Command(SendKind::N, cmd::azo, Returns::ran, value); }

// ---- Axis lists -------------------------------------------------------------------------------

int32_t cl(int32_t* axes) { return ListCommand(cmd::cl, SendKind::N, axes); }
int32_t ol(int32_t* axes) { return ListCommand(cmd::ol, SendKind::N, axes); }
int32_t clv(int32_t* axes) { return ListCommand(cmd::clv, SendKind::N, axes); }
int32_t jhl(int32_t* axes) { return ListCommand(cmd::jhl, SendKind::N, axes); }
int32_t jhr(int32_t* axes) { return ListCommand(cmd::jhr, SendKind::N, axes); }
int32_t ssms(int32_t* axes) { return ListCommand(cmd::ssms, SendKind::N, axes); }
int32_t sstps(int32_t* axes) { return ListCommand(cmd::sstps, SendKind::N, axes); }
int32_t sdels(int32_t* axes) { return ListCommand(cmd::sdels, SendKind::N, axes); }
int32_t utrovr(int32_t* axes) { return ListCommand(cmd::utrovr, SendKind::N, axes); }
int32_t ms(int32_t* axes) { return ListCommand(cmd::ms, SendKind::N, axes); }
int32_t js(int32_t* axes) { return ListCommand(cmd::js, SendKind::N, axes); }
int32_t RPtoDP(int32_t* axes) { return ListCommand(cmd::RPtoDP, SendKind::N, axes); }

int32_t sstvl(int32_t* axes, double value) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    t.Put(value);
    t.Send(SendKind::N, cmd::sstvl);
    return t.Result();
}

// ---- Jogs -------------------------------------------------------------------------------------

int32_t jr(int32_t* axes, ZmuAxisRecord* records) { return JogCommand(cmd::jr, axes, records); }
int32_t ja(int32_t* axes, ZmuAxisRecord* records) { return JogCommand(cmd::ja, axes, records); }
int32_t jhi(int32_t* axes, ZmuAxisRecord* records) { return JogCommand(cmd::jhi, axes, records); }

// ---- Home and zero point ----------------------------------------------------------------------

int32_t shp(ZmuAxisRecord* r) {
    if (r == nullptr) return kStatusRefused;
    return AxisValue(cmd::shp, SendKind::C, zmu::wire::load<std::int32_t>(r, offsetof(ZmuAxisRecord, an)),
                     zmu::wire::load<double>(r, offsetof(ZmuAxisRecord, tp)));
}

int32_t szp(int32_t axis, double value) { return AxisValue(cmd::szp, SendKind::N, axis, value); }
int32_t szpa(int32_t axis, double value) { return AxisValue(cmd::szpa, SendKind::C, axis, value); }
int32_t szpr(int32_t axis, double value) { return AxisValue(cmd::szpr, SendKind::C, axis, value); }
