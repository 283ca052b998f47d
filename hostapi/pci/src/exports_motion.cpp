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
std::int32_t ListCommand(CardRef card, std::int32_t op, SendKind kind, std::int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.Send(kind, op);
    return t.Result();
}

// The jogs: after the list, `tp` of the record of each listed axis, in list order.
std::int32_t JogCommand(CardRef card, std::int32_t op, std::int32_t* axes,
                        const ZmuAxisRecord* records) {
    if (records == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    for (const std::int32_t axis : ListedAxes(axes))
        t.Put(zmu::wire::load<double>(&records[axis], offsetof(ZmuAxisRecord, tp)));
    t.Send(SendKind::N, op);
    return t.Result();
}

std::int32_t AxisValue(CardRef card, std::int32_t op, SendKind kind, std::int32_t axis,
                       double value) {
    if (!IsAxisNumber(axis)) return kStatusRefused;
    return Command(card, kind, op, Returns::ran, axis, value);
}

}  // namespace

// ---- Resets -----------------------------------------------------------------------------------

int32_t api::rs(CardRef card) {
    return Command(card, SendKind::W, cmd::rs, Returns::ran);
}

int32_t api::ra(CardRef card, int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.Send(SendKind::W, cmd::ra);
    // The card stays held while the axes settle, whatever the wait returned.
    std::this_thread::sleep_for(kAxisResetSettle);
    return t.Result();
}

int32_t api::azo(CardRef card, int32_t value) {
    return Command(card, SendKind::N, cmd::azo, Returns::ran, value);
}

// ---- Axis lists -------------------------------------------------------------------------------

int32_t api::cl(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::cl, SendKind::N, axes);
}
int32_t api::ol(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::ol, SendKind::N, axes);
}
int32_t api::clv(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::clv, SendKind::N, axes);
}
int32_t api::jhl(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::jhl, SendKind::N, axes);
}
int32_t api::jhr(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::jhr, SendKind::N, axes);
}
int32_t api::ssms(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::ssms, SendKind::N, axes);
}
int32_t api::sstps(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::sstps, SendKind::N, axes);
}
int32_t api::sdels(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::sdels, SendKind::N, axes);
}
int32_t api::utrovr(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::utrovr, SendKind::N, axes);
}
int32_t api::ms(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::ms, SendKind::N, axes);
}
int32_t api::js(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::js, SendKind::N, axes);
}
int32_t api::RPtoDP(CardRef card, int32_t* axes) {
    return ListCommand(card, cmd::RPtoDP, SendKind::N, axes);
}

int32_t api::sstvl(CardRef card, int32_t* axes, double value) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.Put(value);
    t.Send(SendKind::N, cmd::sstvl);
    return t.Result();
}

// ---- Jogs -------------------------------------------------------------------------------------

int32_t api::jr(CardRef card, int32_t* axes, ZmuAxisRecord* records) {
    return JogCommand(card, cmd::jr, axes, records);
}
int32_t api::ja(CardRef card, int32_t* axes, ZmuAxisRecord* records) {
    return JogCommand(card, cmd::ja, axes, records);
}
int32_t api::jhi(CardRef card, int32_t* axes, ZmuAxisRecord* records) {
    return JogCommand(card, cmd::jhi, axes, records);
}

// ---- Home and zero point ----------------------------------------------------------------------

int32_t api::shp(CardRef card, ZmuAxisRecord* r) {
    if (r == nullptr) return kStatusRefused;
    return AxisValue(card, cmd::shp, SendKind::C,
                     zmu::wire::load<std::int32_t>(r, offsetof(ZmuAxisRecord, an)),
                     zmu::wire::load<double>(r, offsetof(ZmuAxisRecord, tp)));
}

int32_t api::szp(CardRef card, int32_t axis, double value) {
    return AxisValue(card, cmd::szp, SendKind::N, axis, value);
}
int32_t api::szpa(CardRef card, int32_t axis, double value) {
    return AxisValue(card, cmd::szpa, SendKind::C, axis, value);
}
int32_t api::szpr(CardRef card, int32_t axis, double value) {
    return AxisValue(card, cmd::szpr, SendKind::C, axis, value);
}
