// Exports on the axis record: one field, several fields or the whole record, single bits, the
// direct readers of the controller's per-axis record, and the second names.
//
// The record is packed to 4 bytes, so its fields are read and written by byte offset (memcpy),
// never through a double pointer. An axis number outside 0..25 is refused before anything is
// written to the mailbox (-1, as the controller would answer).
#include <atomic>
#include <cstring>
#include <type_traits>

#include "library.h"
#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/status.h"
#include "zmu/wire/axisrecord.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gdc.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;
using wire::AxisRecord;

// The exported record and the shared layout are the same bytes.
static_assert(sizeof(ZmuAxisRecord) == sizeof(AxisRecord));
#define SAME_OFFSET(f) static_assert(offsetof(ZmuAxisRecord, f) == offsetof(AxisRecord, f))
SAME_OFFSET(an);
SAME_OFFSET(kp);
SAME_OFFSET(ki);
SAME_OFFSET(kd);
SAME_OFFSET(kpl);
SAME_OFFSET(kfca);
SAME_OFFSET(kfcv);
SAME_OFFSET(jac);
SAME_OFFSET(jvl);
SAME_OFFSET(jtvl);
SAME_OFFSET(jovr);
SAME_OFFSET(hac);
SAME_OFFSET(hvl);
SAME_OFFSET(rp);
SAME_OFFSET(dp);
SAME_OFFSET(tp);
SAME_OFFSET(dv);
SAME_OFFSET(lp);
SAME_OFFSET(aux);
SAME_OFFSET(sll);
SAME_OFFSET(slr);
SAME_OFFSET(ipw);
SAME_OFFSET(mpe);
SAME_OFFSET(sdec);
SAME_OFFSET(gf);
SAME_OFFSET(mcp);
SAME_OFFSET(axst);
SAME_OFFSET(lsm);
SAME_OFFSET(epc);
SAME_OFFSET(digi);
SAME_OFFSET(digo);
SAME_OFFSET(ifs);
SAME_OFFSET(scratch);
#undef SAME_OFFSET

namespace {

// Words of the controller's per-axis record (GDC) that the direct readers take.
namespace gdc {
using wire::GdC;
constexpr std::size_t digo = offsetof(GdC, digo);
constexpr std::size_t lsm = offsetof(GdC, lsm);
constexpr std::size_t digi = offsetof(GdC, digi);
constexpr std::size_t rp = offsetof(GdC, rp);
constexpr std::size_t dp = offsetof(GdC, dp);
constexpr std::size_t tp = offsetof(GdC, tp);
constexpr std::size_t dv = offsetof(GdC, dv);
constexpr std::size_t rp_divisor = offsetof(GdC, rpfactor);
constexpr std::size_t rp_divisor2 = offsetof(GdC, rpfactor2);
constexpr std::size_t dp_divisor = offsetof(GdC, dpfactor);
constexpr std::size_t dp_divisor2 = offsetof(GdC, dpdfactor);
constexpr std::size_t tp_divisor = offsetof(GdC, tpfactor);
constexpr std::size_t dv_divisor = offsetof(GdC, dvfactor);
constexpr std::size_t aux = offsetof(GdC, auxpub);
constexpr std::size_t axst = offsetof(GdC, axstpub);
constexpr std::size_t aux_error = offsetof(GdC, stppos);
}  // namespace gdc

constexpr std::size_t kFilterFields[6] = {
    offsetof(AxisRecord, kp),   offsetof(AxisRecord, ki),   offsetof(AxisRecord, kd),
    offsetof(AxisRecord, kpl),  offsetof(AxisRecord, kfca), offsetof(AxisRecord, kfcv),
};

bool IsAxis(std::int32_t axis) { return axis >= 0 && axis < wire::kMaxAxes; }

std::int32_t AxisOf(const ZmuAxisRecord* r) { return wire::load<std::int32_t>(r, 0); }

// Sends `an` and one field (a double or an int32).
template <class T>
std::int32_t WriteField(ZmuAxisRecord* r, std::int32_t op, std::size_t field, SendKind kind) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOf(r));
    t.Put(wire::load<T>(r, field));
    t.Send(kind, op);
    return t.Result();
}

// Sends `an` and stores the answer in one field; the field stays as it was when the command
// failed.
template <class T>
std::int32_t ReadField(ZmuAxisRecord* r, std::int32_t op, std::size_t field) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOf(r));
    t.Send(SendKind::W, op);
    T value;
    if (t.Get(value)) wire::store(r, field, value);
    return t.Result();
}

std::int32_t WriteBit(std::int32_t axis, std::int32_t bit, std::int32_t value) {
    if (!IsAxis(axis)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(axis);
    t.Put(bit);
    t.Put(value);
    t.Send(SendKind::N, cmd::wrdigob);
    return t.Result();
}

// The bit the controller answers, 0 when the command failed.
std::int32_t ReadBit(std::int32_t op, std::int32_t axis, std::int32_t bit) {
    if (!IsAxis(axis)) return 0;
    Transaction t(SelectedCardIndex());
    t.Put(axis);
    t.Put(bit);
    t.Send(SendKind::W, op);
    std::int32_t value = 0;
    return t.Get(value) ? value : 0;
}

template <class T>
T LoadShared(std::byte* record, std::size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(record + offset)).load(std::memory_order_relaxed);
}

// The direct readers: the value from the selected card's GDC record of the record's axis,
// copied under the card mutex; 0 (and result 39) when the card has no GDC area.
template <class Take>
std::int32_t DirectRead(ZmuAxisRecord* r, std::size_t field, Take take) {
    if (r == nullptr) return kStatusRefused;
    using T = std::invoke_result_t<Take, std::byte*>;
    const std::int32_t card = SelectedCardIndex();
    const auto c = CardAt(card);
    std::byte* record = c ? c->GetpGDC(AxisOf(r)) : nullptr;
    CardLock lock(card);
    if (!lock.held()) return wire::kMailboxResultTimeout;
    if (record == nullptr) {
        wire::store(r, field, T{});
        return wire::kInitNoMailbox;
    }
    wire::store(r, field, take(record));
    return 1;
}

std::int32_t ScaledPosition(ZmuAxisRecord* r, std::size_t field, std::size_t raw, std::size_t divisor) {
    return DirectRead(r, field, [raw, divisor](std::byte* g) {
        return LoadShared<double>(g, raw) / LoadShared<double>(g, divisor);
    });
}

std::int32_t Word(ZmuAxisRecord* r, std::size_t field, std::size_t word) {
    return DirectRead(r, field, [word](std::byte* g) { return LoadShared<std::int32_t>(g, word); });
}

}  // namespace

// ---- One field --------------------------------------------------------------------------------

int32_t wrjac(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrjac, offsetof(AxisRecord, jac), SendKind::N); }
int32_t wrjvl(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrjvl, offsetof(AxisRecord, jvl), SendKind::N); }
int32_t wrjtvl(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrjtvl, offsetof(AxisRecord, jtvl), SendKind::N); }
int32_t wrhac(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrhac, offsetof(AxisRecord, hac), SendKind::N); }
int32_t wrhvl(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrhvl, offsetof(AxisRecord, hvl), SendKind::N); }
int32_t wrrp(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrrp, offsetof(AxisRecord, rp), SendKind::W); }
int32_t wrdp(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrdp, offsetof(AxisRecord, dp), SendKind::N); }
int32_t wrdigo(ZmuAxisRecord* r) { return WriteField<std::int32_t>(r, cmd::wrdigo, offsetof(AxisRecord, digo), SendKind::N); }
int32_t rdepc(ZmuAxisRecord* r) { return ReadField<std::int32_t>(r, cmd::rdepc, offsetof(AxisRecord, epc)); }
int32_t rddigo(ZmuAxisRecord* r) { return ReadField<std::int32_t>(r, cmd::rddigo, offsetof(AxisRecord, digo)); }
int32_t rdaxst(ZmuAxisRecord* r) { return ReadField<std::int32_t>(r, cmd::rdaxst, offsetof(AxisRecord, axst)); }
int32_t rdjac(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdjac, offsetof(AxisRecord, jac)); }
int32_t rdjvl(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdjvl, offsetof(AxisRecord, jvl)); }
int32_t rdjtvl(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdjtvl, offsetof(AxisRecord, jtvl)); }
int32_t rdhac(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdhac, offsetof(AxisRecord, hac)); }
int32_t rdhvl(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdhvl, offsetof(AxisRecord, hvl)); }
int32_t rdmcp(ZmuAxisRecord* r) { return ReadField<std::int32_t>(r, cmd::rdmcp, offsetof(AxisRecord, mcp)); }
int32_t wrmcp(ZmuAxisRecord* r) { return WriteField<std::int32_t>(r, cmd::wrmcp, offsetof(AxisRecord, mcp), SendKind::N); }
int32_t wrjovr(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrjovr, offsetof(AxisRecord, jovr), SendKind::N); }
int32_t rdjovr(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdjovr, offsetof(AxisRecord, jovr)); }
int32_t rdsll(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdsll, offsetof(AxisRecord, sll)); }
int32_t wrsll(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrsll, offsetof(AxisRecord, sll), SendKind::N); }
int32_t rdslr(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdslr, offsetof(AxisRecord, slr)); }
int32_t wrslr(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrslr, offsetof(AxisRecord, slr), SendKind::N); }
int32_t rdipw(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdipw, offsetof(AxisRecord, ipw)); }
int32_t wripw(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wripw, offsetof(AxisRecord, ipw), SendKind::N); }
int32_t rdmpe(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdmpe, offsetof(AxisRecord, mpe)); }
int32_t wrmpe(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrmpe, offsetof(AxisRecord, mpe), SendKind::N); }
int32_t rdsdec(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdsdec, offsetof(AxisRecord, sdec)); }
int32_t wrsdec(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrsdec, offsetof(AxisRecord, sdec), SendKind::N); }
int32_t wrgf(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrgf, offsetof(AxisRecord, gf), SendKind::N); }
int32_t rdgf(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdgf, offsetof(AxisRecord, gf)); }
int32_t rdlp(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdlp, offsetof(AxisRecord, lp)); }
int32_t wrlp(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrlp, offsetof(AxisRecord, lp), SendKind::W); }
int32_t rdaux(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdaux, offsetof(AxisRecord, aux)); }
int32_t wraux(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wraux, offsetof(AxisRecord, aux), SendKind::W); }
int32_t rifs(ZmuAxisRecord* r) { return WriteField<std::int32_t>(r, cmd::rifs, offsetof(AxisRecord, ifs), SendKind::C); }
int32_t rdigi(ZmuAxisRecord* r) { return WriteField<std::int32_t>(r, cmd::rdigi, offsetof(AxisRecord, digi), SendKind::C); }
int32_t rdlpndx(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdlpndx, offsetof(AxisRecord, lp)); }
int32_t wrlpndx(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrlpndx, offsetof(AxisRecord, lp), SendKind::W); }
int32_t wrtp(ZmuAxisRecord* r) { return WriteField<double>(r, cmd::wrtp, offsetof(AxisRecord, tp), SendKind::N); }
int32_t rdtpd(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdtpd, offsetof(AxisRecord, tp)); }
int32_t rdrpsync(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdrpsync, offsetof(AxisRecord, rp)); }
int32_t rdauxsync(ZmuAxisRecord* r) { return ReadField<double>(r, cmd::rdauxsync, offsetof(AxisRecord, aux)); }

int32_t rdifs(ZmuAxisRecord* r) {
    if (r == nullptr) return kStatusRefused;
    std::int32_t status = kStatusRefused;
    if (IsAxis(AxisOf(r))) {
        Transaction t(SelectedCardIndex());
        t.Put(AxisOf(r));
        status = t.Send(SendKind::W, cmd::rdifs);
        std::int32_t ifs = 0;
        if (status == 0 && t.Get(ifs)) {
            r->ifs = ifs;
            return 0;
        }
    }
    r->ifs = 0;
    return status;
}

// ---- Several fields or the whole record -------------------------------------------------------

int32_t rdf(ZmuAxisRecord* r) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOf(r));
    t.Send(SendKind::W, cmd::rdf);
    double values[6];
    bool all = true;
    for (double& v : values) all = all && t.Get(v);
    if (all)
        for (int i = 0; i < 6; ++i) wire::store(r, kFilterFields[i], values[i]);
    return t.Result();
}

int32_t uf(ZmuAxisRecord* r) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOf(r));
    for (std::size_t field : kFilterFields) t.Put(wire::load<double>(r, field));
    t.Send(SendKind::N, cmd::uf);
    return t.Result();
}

int32_t rdap(ZmuAxisRecord* r) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(AxisOf(r));
    t.Send(SendKind::W, cmd::rdap);
    std::uint8_t record[sizeof(AxisRecord)];
    if (t.GetBlock(record, sizeof record, 8)) std::memcpy(r, record, sizeof record);
    return t.Result();
}

// ---- One bit ----------------------------------------------------------------------------------

int32_t wrdigob(int32_t axis, int32_t bit, int32_t value) { return WriteBit(axis, bit, value); }
int32_t rddigib(int32_t axis, int32_t bit) { return ReadBit(cmd::rddigib, axis, bit); }
int32_t rdifsb(int32_t axis, int32_t bit) { return ReadBit(cmd::rdifsb, axis, bit); }
int32_t rddigob(int32_t axis, int32_t bit) { return ReadBit(cmd::rddigob, axis, bit); }
int32_t rdaxstb(int32_t axis, int32_t bit) { return ReadBit(cmd::rdaxstb, axis, bit); }

// ---- Direct readers ---------------------------------------------------------------------------

int32_t rdrp(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, rp), gdc::rp, gdc::rp_divisor); }
int32_t rdrpd(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, rp), gdc::rp, gdc::rp_divisor2); }
int32_t rddp(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, dp), gdc::dp, gdc::dp_divisor); }
int32_t rddpd(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, dp), gdc::dp, gdc::dp_divisor2); }
int32_t rdtp(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, tp), gdc::tp, gdc::tp_divisor); }
int32_t rddv(ZmuAxisRecord* r) { return ScaledPosition(r, offsetof(AxisRecord, dv), gdc::dv, gdc::dv_divisor); }

int32_t rdauxf(ZmuAxisRecord* r) {
    return DirectRead(r, offsetof(AxisRecord, aux), [](std::byte* g) { return LoadShared<double>(g, gdc::aux); });
}

int32_t rdaxstf(ZmuAxisRecord* r) { return Word(r, offsetof(AxisRecord, axst), gdc::axst); }
int32_t rdlsm(ZmuAxisRecord* r) { return Word(r, offsetof(AxisRecord, lsm), gdc::lsm); }
int32_t rddigi(ZmuAxisRecord* r) { return Word(r, offsetof(AxisRecord, digi), gdc::digi); }
int32_t rddigof(ZmuAxisRecord* r) { return Word(r, offsetof(AxisRecord, digo), gdc::digo); }

int32_t rdpeaux(int32_t axis, double* value) {
    if (value == nullptr) return kStatusRefused;
    const std::int32_t card = SelectedCardIndex();
    const auto c = CardAt(card);
    std::byte* record = c ? c->GetpGDC(axis) : nullptr;
    CardLock lock(card);
    if (!lock.held()) return zmu::wire::kMailboxResultTimeout;
    *value = record == nullptr
                 ? 0.0
                 : LoadShared<double>(record, gdc::aux_error) / LoadShared<double>(record, gdc::rp_divisor);
    return 0;
}

// ---- Second names -----------------------------------------------------------------------------

int32_t rasms(ZmuAxisRecord* r) { return rifs(r); }
int32_t wrasmo(ZmuAxisRecord* r) { return wrdigo(r); }
int32_t wrasmob(int32_t axis, int32_t bit, int32_t value) { return wrdigob(axis, bit, value); }
int32_t rdasmi(ZmuAxisRecord* r) { return rddigi(r); }
int32_t rdasmib(int32_t axis, int32_t bit) { return rddigib(axis, bit); }
int32_t rdasms(ZmuAxisRecord* r) { return rdifs(r); }
int32_t rdasmsb(int32_t axis, int32_t bit) { return rdifsb(axis, bit); }
int32_t rdasmepc(ZmuAxisRecord* r) { return rdepc(r); }
int32_t rdasmo(ZmuAxisRecord* r) { return rddigo(r); }
int32_t rdasmob(int32_t axis, int32_t bit) { return rddigob(axis, bit); }
