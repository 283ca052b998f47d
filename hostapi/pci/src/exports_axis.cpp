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
// Equal sizes alone would not catch two fields of the same width trading places, so each field's
// offset is compared as well. The code below applies AxisRecord offsets to a ZmuAxisRecord
// pointer, which is only right while every one of these lines holds. A field added to both
// structures needs its own line here.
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
// The offsets come from the GdC layout through offsetof, so a change to that structure moves the
// readers with it. They count bytes from the start of one axis's record, and the type loaded at
// each is chosen by the caller: double through ScaledPosition, int32 through Word.
constexpr std::size_t digo = offsetof(GdC, digo);
constexpr std::size_t lsm = offsetof(GdC, lsm);
constexpr std::size_t digi = offsetof(GdC, digi);
constexpr std::size_t rp = offsetof(GdC, rp);
constexpr std::size_t dp = offsetof(GdC, dp);
constexpr std::size_t tp = offsetof(GdC, tp);
constexpr std::size_t dv = offsetof(GdC, dv);
// The position words have divisors of their own, and rp and dp have two each. The second one
// serves the readers whose names end in d, so rdrp and rdrpd divide the same raw word by different
// factors.
constexpr std::size_t rp_divisor = offsetof(GdC, rpfactor);
constexpr std::size_t rp_divisor2 = offsetof(GdC, rpfactor2);
constexpr std::size_t dp_divisor = offsetof(GdC, dpfactor);
constexpr std::size_t dp_divisor2 = offsetof(GdC, dpdfactor);
constexpr std::size_t tp_divisor = offsetof(GdC, tpfactor);
constexpr std::size_t dv_divisor = offsetof(GdC, dvfactor);
constexpr std::size_t aux = offsetof(GdC, auxpub);
constexpr std::size_t axst = offsetof(GdC, axstpub);
// Used by rdpeaux alone, which divides this word by rp_divisor because it has no divisor of its
// own in this list.
constexpr std::size_t aux_error = offsetof(GdC, stppos);
}  // namespace gdc

// The order is part of the exchange with the controller: rdf stores the first answered value at
// the first offset and so on, and uf sends the fields in the same sequence. Reordering the entries
// would put gains into the wrong fields without any error.
constexpr std::size_t kFilterFields[6] = {
    offsetof(AxisRecord, kp),  offsetof(AxisRecord, ki),   offsetof(AxisRecord, kd),
    offsetof(AxisRecord, kpl), offsetof(AxisRecord, kfca), offsetof(AxisRecord, kfcv),
};

// The upper bound is exclusive: with axes 0..25 allowed, 25 passes and 26 does not. The number is
// signed, so a negative one needs the first test.
bool IsAxis(std::int32_t axis) {
    return axis >= 0 && axis < wire::kMaxAxes;
}

// Reads the axis number as the int32 at the very start of the record, so `an` has to stay the
// first field. The pointer must not be null; callers test it first.
std::int32_t AxisOf(const ZmuAxisRecord* r) {
    return wire::load<std::int32_t>(r, 0);
}

// Sends `an` and one field (a double or an int32).
template <class T>
std::int32_t WriteField(CardRef card, ZmuAxisRecord* r, std::int32_t op, std::size_t field,
                        SendKind kind) {
    // The null test has to come first, since AxisOf reads through the pointer. Returning here,
    // before the Transaction exists, means a refused call sends nothing to the card.
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(card);
    t.Put(AxisOf(r));
    // T decides how many bytes are taken from the record and sent, so it must match the type of
    // the field at this offset. The record itself is only read, never changed, by this function.
    t.Put(wire::load<T>(r, field));
    t.Send(kind, op);
    // Send's own return value is not used here; the caller gets the status the transaction holds
    // once the command has been sent.
    return t.Result();
}

// Sends `an` and stores the answer in one field; the field stays as it was when the command
// failed.
template <class T>
std::int32_t ReadField(CardRef card, ZmuAxisRecord* r, std::int32_t op, std::size_t field) {
    // Same refusal as in WriteField: a null record or a bad axis ends the call before a
    // transaction is opened, and the field keeps its old value.
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(card);
    t.Put(AxisOf(r));
    t.Send(SendKind::W, op);
    // Left uninitialised on purpose of the next test: it is copied into the record only when Get
    // reports that it was filled.
    T value;
    if (t.Get(value)) wire::store(r, field, value);
    return t.Result();
}

// The one bit writer, shared by wrdigob and, through it, wrasmob. Only the axis is checked here;
// the bit number and the value go to the controller as the caller gave them, in the order axis,
// bit, value.
std::int32_t WriteBit(CardRef card, std::int32_t axis, std::int32_t bit, std::int32_t value) {
    if (!IsAxis(axis)) return kStatusRefused;
    Transaction t(card);
    t.Put(axis);
    t.Put(bit);
    t.Put(value);
    t.Send(SendKind::N, cmd::wrdigob);
    return t.Result();
}

// The bit the controller answers, 0 when the command failed.
std::int32_t ReadBit(CardRef card, std::int32_t op, std::int32_t axis, std::int32_t bit) {
    // The return value carries the bit itself, so there is no room for a status: a refused axis
    // and a failed command both look like a cleared bit to the caller.
    if (!IsAxis(axis)) return 0;
    Transaction t(card);
    t.Put(axis);
    t.Put(bit);
    t.Send(SendKind::W, op);
    std::int32_t value = 0;
    return t.Get(value) ? value : 0;
}

// The controller can change these words at any time, so each is fetched by a single atomic access
// that the compiler may not repeat or leave out of a fresh call's result. Relaxed order says
// nothing about the order of two such loads. The offset must meet the alignment that atomic_ref
// requires for T.
template <class T>
T LoadShared(std::byte* record, std::size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(record + offset))
        .load(std::memory_order_relaxed);
}

// The direct readers: the value from the card's GDC record of the record's axis,
// copied under the card mutex; 0 (and result 39) when the card has no GDC area.
template <class Take>
std::int32_t DirectRead(CardRef card, ZmuAxisRecord* r, std::size_t field, Take take) {
    // The only case refused here is a null record. Unlike the mailbox functions, this path does
    // not call IsAxis; the axis number is handed to GetpGDC, and a null answer leads to the zero
    // branch below.
    if (r == nullptr) return kStatusRefused;
    using T = std::invoke_result_t<Take, std::byte*>;
    // An index without a card gives an empty `c`, which is treated like a card without a GDC area:
    // the record pointer becomes null and the lookup is skipped.
    const auto c = CardAt(card.index);
    std::byte* record = c ? c->directory().GetpGDC(AxisOf(r)) : nullptr;
    CardLock lock(card.index);
    // Without the lock nothing is read or stored, so the field keeps its earlier value, in
    // contrast to the missing-area case, which sets it to 0.
    if (!lock.held()) return wire::kMailboxResultTimeout;
    if (record == nullptr) {
        // T is the type that `take` returns, so the zero written has the width of the field: eight
        // bytes for a double, four for an int32.
        wire::store(r, field, T{});
        return wire::kInitNoMailbox;
    }
    // `take` runs while the lock is held, so a reader that needs two words, such as
    // ScaledPosition, fetches both under the same lock.
    wire::store(r, field, take(record));
    // Success is 1 here, not the 0 that rdpeaux and rdifs return, so callers must not test the
    // direct readers for zero.
    return 1;
}

// Divides one double of the GDC record by another and stores the quotient: a raw value of 5000
// with a divisor of 1000 puts 5.0 in the field. `field` is an offset in the axis record, while
// `raw` and `divisor` are offsets in the GDC record; all are size_t, so the compiler cannot catch
// a mix-up.
std::int32_t ScaledPosition(CardRef card, ZmuAxisRecord* r, std::size_t field, std::size_t raw,
                            std::size_t divisor) {
    return DirectRead(card, r, field, [raw, divisor](std::byte* g) {
        return LoadShared<double>(g, raw) / LoadShared<double>(g, divisor);
    });
}

// Copies one int32 without scaling. As in ScaledPosition, the first offset belongs to the axis
// record and the second to the GDC record.
std::int32_t Word(CardRef card, ZmuAxisRecord* r, std::size_t field, std::size_t word) {
    return DirectRead(card, r, field,
                      [word](std::byte* g) { return LoadShared<std::int32_t>(g, word); });
}

}  // namespace

// ---- One field --------------------------------------------------------------------------------

int32_t api::wrjac(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrjac, offsetof(AxisRecord, jac), SendKind::N);
}
int32_t api::wrjvl(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrjvl, offsetof(AxisRecord, jvl), SendKind::N);
}
int32_t api::wrjtvl(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrjtvl, offsetof(AxisRecord, jtvl), SendKind::N);
}
int32_t api::wrhac(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrhac, offsetof(AxisRecord, hac), SendKind::N);
}
int32_t api::wrhvl(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrhvl, offsetof(AxisRecord, hvl), SendKind::N);
}
// Sent with SendKind::W, as are wrlp, wraux and wrlpndx, whereas the other writers of a double in
// this group use SendKind::N.
int32_t api::wrrp(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrrp, offsetof(AxisRecord, rp), SendKind::W);
}
int32_t api::wrdp(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrdp, offsetof(AxisRecord, dp), SendKind::N);
}
// The field is an int32, so the template argument differs from the neighbours above; a double here
// would also send the four bytes that follow it in the record.
int32_t api::wrdigo(CardRef card, ZmuAxisRecord* r) {
    return WriteField<std::int32_t>(card, r, cmd::wrdigo, offsetof(AxisRecord, digo), SendKind::N);
}
int32_t api::rdepc(CardRef card, ZmuAxisRecord* r) {
    return ReadField<std::int32_t>(card, r, cmd::rdepc, offsetof(AxisRecord, epc));
}
int32_t api::rddigo(CardRef card, ZmuAxisRecord* r) {
    return ReadField<std::int32_t>(card, r, cmd::rddigo, offsetof(AxisRecord, digo));
}
int32_t api::rdaxst(CardRef card, ZmuAxisRecord* r) {
    return ReadField<std::int32_t>(card, r, cmd::rdaxst, offsetof(AxisRecord, axst));
}
int32_t api::rdjac(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdjac, offsetof(AxisRecord, jac));
}
int32_t api::rdjvl(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdjvl, offsetof(AxisRecord, jvl));
}
int32_t api::rdjtvl(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdjtvl, offsetof(AxisRecord, jtvl));
}
int32_t api::rdhac(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdhac, offsetof(AxisRecord, hac));
}
int32_t api::rdhvl(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdhvl, offsetof(AxisRecord, hvl));
}
int32_t api::rdmcp(CardRef card, ZmuAxisRecord* r) {
    return ReadField<std::int32_t>(card, r, cmd::rdmcp, offsetof(AxisRecord, mcp));
}
int32_t api::wrmcp(CardRef card, ZmuAxisRecord* r) {
    return WriteField<std::int32_t>(card, r, cmd::wrmcp, offsetof(AxisRecord, mcp), SendKind::N);
}
int32_t api::wrjovr(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrjovr, offsetof(AxisRecord, jovr), SendKind::N);
}
int32_t api::rdjovr(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdjovr, offsetof(AxisRecord, jovr));
}
int32_t api::rdsll(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdsll, offsetof(AxisRecord, sll));
}
int32_t api::wrsll(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrsll, offsetof(AxisRecord, sll), SendKind::N);
}
int32_t api::rdslr(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdslr, offsetof(AxisRecord, slr));
}
int32_t api::wrslr(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrslr, offsetof(AxisRecord, slr), SendKind::N);
}
int32_t api::rdipw(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdipw, offsetof(AxisRecord, ipw));
}
int32_t api::wripw(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wripw, offsetof(AxisRecord, ipw), SendKind::N);
}
int32_t api::rdmpe(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdmpe, offsetof(AxisRecord, mpe));
}
int32_t api::wrmpe(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrmpe, offsetof(AxisRecord, mpe), SendKind::N);
}
int32_t api::rdsdec(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdsdec, offsetof(AxisRecord, sdec));
}
int32_t api::wrsdec(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrsdec, offsetof(AxisRecord, sdec), SendKind::N);
}
int32_t api::wrgf(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrgf, offsetof(AxisRecord, gf), SendKind::N);
}
int32_t api::rdgf(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdgf, offsetof(AxisRecord, gf));
}
int32_t api::rdlp(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdlp, offsetof(AxisRecord, lp));
}
int32_t api::wrlp(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrlp, offsetof(AxisRecord, lp), SendKind::W);
}
int32_t api::rdaux(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdaux, offsetof(AxisRecord, aux));
}
int32_t api::wraux(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wraux, offsetof(AxisRecord, aux), SendKind::W);
}
// Despite the leading r this goes through WriteField: the record's ifs value is sent along with
// the axis, and the record is left unchanged. To fetch ifs, use rdifs.
int32_t api::rifs(CardRef card, ZmuAxisRecord* r) {
    return WriteField<std::int32_t>(card, r, cmd::rifs, offsetof(AxisRecord, ifs), SendKind::C);
}
// Like rifs, this sends a field, here digi, and stores nothing back. The function that fills digi
// is the direct reader rddigi.
int32_t api::rdigi(CardRef card, ZmuAxisRecord* r) {
    return WriteField<std::int32_t>(card, r, cmd::rdigi, offsetof(AxisRecord, digi), SendKind::C);
}
// Shares the lp field with rdlp, so whichever of the two ran last determines what the record
// holds.
int32_t api::rdlpndx(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdlpndx, offsetof(AxisRecord, lp));
}
int32_t api::wrlpndx(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrlpndx, offsetof(AxisRecord, lp), SendKind::W);
}
int32_t api::wrtp(CardRef card, ZmuAxisRecord* r) {
    return WriteField<double>(card, r, cmd::wrtp, offsetof(AxisRecord, tp), SendKind::N);
}
// Goes through the mailbox, unlike rdtp, which takes the value from the GDC record. Both store
// into tp, but their success results come from different places: the transaction here, a fixed 1
// there.
int32_t api::rdtpd(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdtpd, offsetof(AxisRecord, tp));
}
// Overwrites rp, the field that rdrp and rdrpd also fill; rdauxsync does the same with aux.
int32_t api::rdrpsync(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdrpsync, offsetof(AxisRecord, rp));
}
int32_t api::rdauxsync(CardRef card, ZmuAxisRecord* r) {
    return ReadField<double>(card, r, cmd::rdauxsync, offsetof(AxisRecord, aux));
}

// Written out instead of using ReadField because a failure must clear the field: whenever the
// record is not null, ifs ends up either as the controller's answer or as 0, even for a refused
// axis. ReadField would keep the old value.
int32_t api::rdifs(CardRef card, ZmuAxisRecord* r) {
    if (r == nullptr) return kStatusRefused;
    // Preset for the axis that fails the test below; otherwise it is replaced by what Send
    // returns.
    std::int32_t status = kStatusRefused;
    if (IsAxis(AxisOf(r))) {
        Transaction t(card);
        t.Put(AxisOf(r));
        status = t.Send(SendKind::W, cmd::rdifs);
        std::int32_t ifs = 0;
        if (status == 0 && t.Get(ifs)) {
            r->ifs = ifs;
            return 0;
        }
    }
    // Reached for a bad axis, a nonzero status from Send or an answer that could not be read, so
    // an old ifs value cannot be mistaken for a new one.
    r->ifs = 0;
    return status;
}

// ---- Several fields or the whole record -------------------------------------------------------

int32_t api::rdf(CardRef card, ZmuAxisRecord* r) {
    // Only kp, ki, kd, kpl, kfca and kfcv are fetched; the rest of the record is not touched.
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(card);
    t.Put(AxisOf(r));
    t.Send(SendKind::W, cmd::rdf);
    // The answers are gathered here first so that the record receives all six or none; a mix of
    // new and old gains could otherwise be sent back by uf.
    double values[6];
    bool all = true;
    // Once one Get fails, the && keeps the later ones from being called, and the remaining entries
    // stay unset. They are not used, because the copy depends on `all`.
    for (double& v : values) all = all && t.Get(v);
    if (all)
        for (int i = 0; i < 6; ++i) wire::store(r, kFilterFields[i], values[i]);
    return t.Result();
}

// The counterpart of rdf: sends the six filter fields after the axis number in a single command.
// The caller must have filled all six, as there is no way to send only some of them.
int32_t api::uf(CardRef card, ZmuAxisRecord* r) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(card);
    t.Put(AxisOf(r));
    for (std::size_t field : kFilterFields) t.Put(wire::load<double>(r, field));
    t.Send(SendKind::N, cmd::uf);
    return t.Result();
}

// Replaces the complete record, `an` included, with the controller's answer, so values the caller
// had set but not yet written are lost.
int32_t api::rdap(CardRef card, ZmuAxisRecord* r) {
    if (r == nullptr || !IsAxis(AxisOf(r))) return kStatusRefused;
    Transaction t(card);
    t.Put(AxisOf(r));
    t.Send(SendKind::W, cmd::rdap);
    // The block is received in a local buffer and copied only when GetBlock succeeds, which leaves
    // the caller's record whole after a failed transfer.
    std::uint8_t record[sizeof(AxisRecord)];
    if (t.GetBlock(record, sizeof record, 8)) std::memcpy(r, record, sizeof record);
    return t.Result();
}

// ---- One bit ----------------------------------------------------------------------------------

int32_t api::wrdigob(CardRef card, int32_t axis, int32_t bit, int32_t value) {
    return WriteBit(card, axis, bit, value);
}
// Zero means either a cleared bit or a failed read, as for the three readers below; a caller that
// needs the status can read the whole word with the matching record function.
int32_t api::rddigib(CardRef card, int32_t axis, int32_t bit) {
    return ReadBit(card, cmd::rddigib, axis, bit);
}
int32_t api::rdifsb(CardRef card, int32_t axis, int32_t bit) {
    return ReadBit(card, cmd::rdifsb, axis, bit);
}
int32_t api::rddigob(CardRef card, int32_t axis, int32_t bit) {
    return ReadBit(card, cmd::rddigob, axis, bit);
}
int32_t api::rdaxstb(CardRef card, int32_t axis, int32_t bit) {
    return ReadBit(card, cmd::rdaxstb, axis, bit);
}

// ---- Direct readers ---------------------------------------------------------------------------

int32_t api::rdrp(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, rp), gdc::rp, gdc::rp_divisor);
}
int32_t api::rdrpd(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, rp), gdc::rp, gdc::rp_divisor2);
}
int32_t api::rddp(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, dp), gdc::dp, gdc::dp_divisor);
}
int32_t api::rddpd(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, dp), gdc::dp, gdc::dp_divisor2);
}
int32_t api::rdtp(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, tp), gdc::tp, gdc::tp_divisor);
}
int32_t api::rddv(CardRef card, ZmuAxisRecord* r) {
    return ScaledPosition(card, r, offsetof(AxisRecord, dv), gdc::dv, gdc::dv_divisor);
}

// Stores the double as it stands in the GDC record, with no divisor. rdaux fills the same field by
// asking the controller through the mailbox.
int32_t api::rdauxf(CardRef card, ZmuAxisRecord* r) {
    return DirectRead(card, r, offsetof(AxisRecord, aux),
                      [](std::byte* g) { return LoadShared<double>(g, gdc::aux); });
}

// Fills axst without a mailbox command; rdaxst is the mailbox way to the same field. rddigof and
// rddigo form the same kind of pair for digo.
int32_t api::rdaxstf(CardRef card, ZmuAxisRecord* r) {
    return Word(card, r, offsetof(AxisRecord, axst), gdc::axst);
}
int32_t api::rdlsm(CardRef card, ZmuAxisRecord* r) {
    return Word(card, r, offsetof(AxisRecord, lsm), gdc::lsm);
}
int32_t api::rddigi(CardRef card, ZmuAxisRecord* r) {
    return Word(card, r, offsetof(AxisRecord, digi), gdc::digi);
}
int32_t api::rddigof(CardRef card, ZmuAxisRecord* r) {
    return Word(card, r, offsetof(AxisRecord, digo), gdc::digo);
}

// Takes an axis number and a result pointer in place of a record, so it repeats the lookup and
// locking of DirectRead rather than calling it. With no GDC record it still returns 0 and sets the
// value to 0.0, so the status does not tell that case from a real zero.
int32_t api::rdpeaux(CardRef card, int32_t axis, double* value) {
    if (value == nullptr) return kStatusRefused;
    const auto c = CardAt(card.index);
    std::byte* record = c ? c->directory().GetpGDC(axis) : nullptr;
    CardLock lock(card.index);
    // On a timeout `*value` is not written; the caller sees whatever it held before.
    if (!lock.held()) return zmu::wire::kMailboxResultTimeout;
    *value = record == nullptr ? 0.0
                               : LoadShared<double>(record, gdc::aux_error) /
                                     LoadShared<double>(record, gdc::rp_divisor);
    return 0;
}

// ---- Second names -----------------------------------------------------------------------------

int32_t api::rasms(CardRef card, ZmuAxisRecord* r) {
    return rifs(card, r);
}
int32_t api::wrasmo(CardRef card, ZmuAxisRecord* r) {
    return wrdigo(card, r);
}
int32_t api::wrasmob(CardRef card, int32_t axis, int32_t bit, int32_t value) {
    return wrdigob(card, axis, bit, value);
}
// Forwards to a direct reader, so success is 1, whereas rdasmo below goes through the mailbox and
// returns the transaction's result.
int32_t api::rdasmi(CardRef card, ZmuAxisRecord* r) {
    return rddigi(card, r);
}
int32_t api::rdasmib(CardRef card, int32_t axis, int32_t bit) {
    return rddigib(card, axis, bit);
}
int32_t api::rdasms(CardRef card, ZmuAxisRecord* r) {
    return rdifs(card, r);
}
int32_t api::rdasmsb(CardRef card, int32_t axis, int32_t bit) {
    return rdifsb(card, axis, bit);
}
int32_t api::rdasmepc(CardRef card, ZmuAxisRecord* r) {
    return rdepc(card, r);
}
int32_t api::rdasmo(CardRef card, ZmuAxisRecord* r) {
    return rddigo(card, r);
}
int32_t api::rdasmob(CardRef card, int32_t axis, int32_t bit) {
    return rddigob(card, axis, bit);
}
