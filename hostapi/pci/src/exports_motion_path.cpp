// Path moves (linear, circular, helical and 3-D circular, direct and spooled), tables of position
// points, and the spooler functions.
//
// A path move sends the caller's axis list, a head of path values from the next multiple of 8,
// and for the moves that take them one target per listed axis in list order: the element
// k + axis of the caller's path array. The list is checked (0..26 axes, each 0..25) and the
// point count (0 up to what the command data holds) before a word is sent. All of them are sent
// without waiting (kind N).
#include <cstddef>

#include "commands.h"
#include "motion.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace cmd = zmu::wire::cmd;

namespace {

// The shape of a path move: how many path elements form its head, and where the per-axis
// targets start in the path array (0: the move takes none).
struct PathMove {
    std::int32_t op;
    std::int32_t head;
    std::int32_t targets_from;
};

constexpr std::int32_t kLinear = ZMUT5_LINEAR_HEAD;
constexpr std::int32_t kCircle = ZMUT5_CIRCLE_HEAD;
constexpr std::int32_t kCircle3d = ZMUT5_CIRCLE3D_VALUES;

constexpr PathMove kPathMoves[] = {
    {cmd::mlr, kLinear, kLinear},  {cmd::mla, kLinear, kLinear},  {cmd::mcr, kCircle, 0},
    {cmd::mca, kCircle, 0},        {cmd::mhr, kCircle, kCircle},  {cmd::mha, kCircle, kCircle},
    {cmd::smlr, kLinear, kLinear}, {cmd::smla, kLinear, kLinear}, {cmd::smcr, kCircle, 0},
    {cmd::smca, kCircle, 0},       {cmd::smhr, kCircle, kCircle}, {cmd::smha, kCircle, kCircle},
    {cmd::mca3d, kCircle3d, 0},    {cmd::mcr3d, kCircle3d, 0},    {cmd::smca3d, kCircle3d, 0},
    {cmd::smcr3d, kCircle3d, 0},
};

constexpr const PathMove& MoveOf(std::int32_t op) {
    for (const PathMove& m : kPathMoves)
        if (m.op == op) return m;
    return kPathMoves[0];
}

std::int32_t Move(CardRef card, std::int32_t op, std::int32_t* axes, const double* path) {
    const PathMove& m = MoveOf(op);
    if (path == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.PutBlock(path, sizeof(double) * static_cast<std::size_t>(m.head), 8);
    if (m.targets_from != 0)
        for (const std::int32_t axis : ListedAxes(axes)) t.Put(path[m.targets_from + axis]);
    t.Send(SendKind::N, op);
    return t.Result();
}

// smlai, smlri, ssfni: `extra` behind the caller's last axis, announced by bit 31 of the count
// word (the list writer sends it and clears the bit again).
// The bit is cleared again after the call also when the command did not run.
template <class Send>
std::int32_t WithExtraWord(std::int32_t* axes, std::int32_t extra, Send send) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    axes[1 + (axes[0] & 0xFFFFFF)] = extra;
    axes[0] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(axes[0]) | ZMUT5_LIST_EXTRA_WORD);
    const std::int32_t result = send();
    axes[0] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(axes[0]) & ~ZMUT5_LIST_EXTRA_WORD);
    return result;
}

// A table of n points of `point_bytes` each for one axis: axis, n, the words of `header`, then
// the points as one 8-aligned block. n is 0 or more and the points fit the command data.
std::int32_t PointTable(CardRef card, std::int32_t op, std::int32_t axis, std::int32_t n,
                        const double* points, std::size_t point_bytes,
                        std::initializer_list<std::int32_t> header) {
    constexpr std::size_t kWords = 4 * sizeof(std::int32_t);  // at most three words and a gap
    constexpr std::size_t kRoom = zmu::wire::kMxiCommandDataSize - kWords;
    if (!IsAxisNumber(axis) || n < 0 || static_cast<std::size_t>(n) > kRoom / point_bytes ||
        (n > 0 && points == nullptr))
        return kStatusRefused;
    Transaction t(card);
    t.Put(axis);
    t.Put(n);
    for (const std::int32_t word : header) t.Put(word);
    t.PutBlock(points, point_bytes * static_cast<std::size_t>(n), 8);
    t.Send(SendKind::N, op);
    return t.Result();
}

constexpr std::size_t kPoint = sizeof(double);
constexpr std::size_t kTriple = 3 * sizeof(double);

}  // namespace

// ---- Path moves -------------------------------------------------------------------------------

int32_t api::mlr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mlr, axes, path);
}
int32_t api::mla(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mla, axes, path);
}
int32_t api::mcr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mcr, axes, path);
}
int32_t api::mca(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mca, axes, path);
}
int32_t api::mhr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mhr, axes, path);
}
int32_t api::mha(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mha, axes, path);
}
int32_t api::smlr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smlr, axes, path);
}
int32_t api::smla(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smla, axes, path);
}
int32_t api::smcr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smcr, axes, path);
}
int32_t api::smca(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smca, axes, path);
}
int32_t api::smhr(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smhr, axes, path);
}
int32_t api::smha(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smha, axes, path);
}
int32_t api::mca3d(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mca3d, axes, path);
}
int32_t api::mcr3d(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::mcr3d, axes, path);
}
int32_t api::smca3d(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smca3d, axes, path);
}
int32_t api::smcr3d(CardRef card, int32_t* axes, double* path) {
    return Move(card, cmd::smcr3d, axes, path);
}

int32_t api::smlai(CardRef card, int32_t* axes, double* path, int32_t extra) {
    if (path == nullptr) return kStatusRefused;
    return WithExtraWord(axes, extra, [&] { return smla(card, axes, path); });
}

int32_t api::smlri(CardRef card, int32_t* axes, double* path, int32_t extra) {
    if (path == nullptr) return kStatusRefused;
    return WithExtraWord(axes, extra, [&] { return smlr(card, axes, path); });
}

// ---- Point tables -----------------------------------------------------------------------------

int32_t api::spd(CardRef card, int32_t axis, int32_t n, double* points) {
    return PointTable(card, cmd::spd, axis, n, points, kPoint, {});
}
int32_t api::spda(CardRef card, int32_t axis, int32_t n, double* points, int32_t value) {
    return PointTable(card, cmd::spda, axis, n, points, kPoint, {value});
}
int32_t api::spdr(CardRef card, int32_t axis, int32_t n, double* points, int32_t value) {
    return PointTable(card, cmd::spdr, axis, n, points, kPoint, {value});
}
int32_t api::spvtd(CardRef card, int32_t axis, int32_t n, double* triples) {
    return PointTable(card, cmd::spvtd, axis, n, triples, kTriple, {});
}

// ---- Spooler functions ------------------------------------------------------------------------

int32_t api::ssfn(CardRef card, int32_t* axes, int32_t code, double value) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.Put(code);
    t.Put(value);
    t.Send(SendKind::N, cmd::ssfn);
    return t.Result();
}

int32_t api::ssfni(CardRef card, int32_t* axes, int32_t code, double value, int32_t extra) {
    return WithExtraWord(axes, extra, [&] { return ssfn(card, axes, code, value); });
}

int32_t api::ssf(CardRef card, int32_t axis, int32_t code, double value) {
    if (!IsAxisNumber(axis)) return kStatusRefused;
    std::int32_t list[2] = {1, axis};
    return ssfn(card, list, code, value);
}

int32_t api::ssfi(CardRef card, int32_t axis, int32_t code, double value, int32_t extra) {
    if (!IsAxisNumber(axis)) return kStatusRefused;
    std::int32_t list[3] = {1, axis, 0};
    return ssfni(card, list, code, value, extra);
}
