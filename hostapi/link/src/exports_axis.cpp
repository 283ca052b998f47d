// Exports of the one-axis, bit and axis-list commands.
#include <cstdint>

#include "commands.h"

using namespace zmu::link;
using zmu::wire::link::Row;

#define ZMU_AXIS_WRITE(name)                           \
    extern "C" std::int32_t name(const void* record) { \
        return AxisWrite(record, Row(#name));          \
    }
#define ZMU_AXIS_READ(name)                      \
    extern "C" std::int32_t name(void* record) { \
        return AxisRead(record, Row(#name));     \
    }
#define ZMU_BIT_READ(name)                                              \
    extern "C" std::int32_t name(std::int32_t axis, std::int32_t bit) { \
        return BitRead(axis, bit, Row(#name));                          \
    }
#define ZMU_LIST(name)                                                \
    extern "C" std::int32_t name(const std::int32_t* list) {          \
        return ListCommand(list, Row(#name), nullptr, nullptr, 0, 0); \
    }
// jr, ja, jhi: for each listed axis k the tp of record k of the caller's array. A list of more
// axes than the controller has, or a listed axis outside them, is refused (-2, nothing sent)
// before the array is read (ListCommand).
#define ZMU_LIST_RECORDS(name)                                                         \
    extern "C" std::int32_t name(const std::int32_t* list, const void* records) {      \
        return ListCommand(list, Row(#name), nullptr, records, Row(#name).field, 240); \
    }
// Linear moves: three doubles, then the target of each listed axis at byte 24 + 8k.
// Helical moves: the 48-byte circle record, then the double at byte 48 + 8k. Refused like jr.
#define ZMU_LIST_PATH(name)                                                    \
    extern "C" std::int32_t name(const std::int32_t* list, const void* path) { \
        return ListCommand(list, Row(#name), path, path, Row(#name).size, 8);  \
    }
#define ZMU_LIST_FIXED(name)                                                     \
    extern "C" std::int32_t name(const std::int32_t* list, const void* record) { \
        return ListCommand(list, Row(#name), record, nullptr, 0, 0);             \
    }

ZMU_AXIS_WRITE(uf)
ZMU_AXIS_WRITE(wrjac)
ZMU_AXIS_WRITE(wrjvl)
ZMU_AXIS_WRITE(wrjtvl)
ZMU_AXIS_WRITE(wrhac)
ZMU_AXIS_WRITE(wrhvl)
ZMU_AXIS_WRITE(wrrp)
ZMU_AXIS_WRITE(wrdp)
ZMU_AXIS_WRITE(shp)
ZMU_AXIS_WRITE(wrdigo)
ZMU_AXIS_WRITE(wrasmo)
ZMU_AXIS_WRITE(wrmcp)
ZMU_AXIS_WRITE(wrjovr)
ZMU_AXIS_WRITE(wrsll)
ZMU_AXIS_WRITE(wrslr)
ZMU_AXIS_WRITE(wripw)
ZMU_AXIS_WRITE(wrmpe)
ZMU_AXIS_WRITE(wrsdec)
ZMU_AXIS_WRITE(wrgf)
ZMU_AXIS_WRITE(wrlp)
ZMU_AXIS_WRITE(wraux)
ZMU_AXIS_WRITE(rifs)
ZMU_AXIS_WRITE(rasms)
ZMU_AXIS_WRITE(rdigi)
ZMU_AXIS_WRITE(wrlpndx)
ZMU_AXIS_WRITE(wrtp)

ZMU_AXIS_READ(rdrp)
ZMU_AXIS_READ(rddp)
ZMU_AXIS_READ(rdtp)
ZMU_AXIS_READ(rddv)
ZMU_AXIS_READ(rddigi)
ZMU_AXIS_READ(rdasmi)
ZMU_AXIS_READ(rdepc)
ZMU_AXIS_READ(rdasmepc)
ZMU_AXIS_READ(rddigo)
ZMU_AXIS_READ(rdasmo)
ZMU_AXIS_READ(rdlsm)
ZMU_AXIS_READ(rdaxst)
ZMU_AXIS_READ(rdjac)
ZMU_AXIS_READ(rdjvl)
ZMU_AXIS_READ(rdjtvl)
ZMU_AXIS_READ(rdhac)
ZMU_AXIS_READ(rdhvl)
ZMU_AXIS_READ(rdmcp)
ZMU_AXIS_READ(rdjovr)
ZMU_AXIS_READ(rdf)
ZMU_AXIS_READ(rdap)
ZMU_AXIS_READ(rdsll)
ZMU_AXIS_READ(rdslr)
ZMU_AXIS_READ(rdipw)
ZMU_AXIS_READ(rdmpe)
ZMU_AXIS_READ(rdsdec)
ZMU_AXIS_READ(rdgf)
ZMU_AXIS_READ(rdlp)
ZMU_AXIS_READ(rdaux)
ZMU_AXIS_READ(rdlpndx)
ZMU_AXIS_READ(rdrpd)
ZMU_AXIS_READ(rddpd)
ZMU_AXIS_READ(rdtpd)
ZMU_AXIS_READ(rdasmecs)

// The interface status read always returns 0.
extern "C" std::int32_t rdifs(void* record) {
    AxisRead(record, Row("rdifs"));
    return 0;
}
extern "C" std::int32_t rdasms(void* record) {
    AxisRead(record, Row("rdasms"));
    return 0;
}

extern "C" std::int32_t wrdigob(std::int32_t axis, std::int32_t bit, std::int32_t value) {
    return BitWrite(axis, bit, value, Row("wrdigob"));
}
extern "C" std::int32_t wrasmob(std::int32_t axis, std::int32_t bit, std::int32_t value) {
    return BitWrite(axis, bit, value, Row("wrasmob"));
}
ZMU_BIT_READ(rddigib)
ZMU_BIT_READ(rdasmib)
ZMU_BIT_READ(rdifsb)
ZMU_BIT_READ(rdasmsb)
ZMU_BIT_READ(rddigob)
ZMU_BIT_READ(rdasmob)
ZMU_BIT_READ(rdaxstb)

ZMU_LIST(cl)
ZMU_LIST(ol)
ZMU_LIST(ra)
ZMU_LIST(jhl)
ZMU_LIST(jhr)
ZMU_LIST(ssms)
ZMU_LIST(sstps)
ZMU_LIST(sdels)
ZMU_LIST(utrovr)
ZMU_LIST(ms)
ZMU_LIST(js)
ZMU_LIST_RECORDS(jr)
ZMU_LIST_RECORDS(ja)
ZMU_LIST_RECORDS(jhi)
ZMU_LIST_PATH(mlr)
ZMU_LIST_PATH(mla)
ZMU_LIST_PATH(smlr)
ZMU_LIST_PATH(smla)
ZMU_LIST_FIXED(mcr)
ZMU_LIST_FIXED(mca)
ZMU_LIST_FIXED(smcr)
ZMU_LIST_FIXED(smca)
ZMU_LIST_PATH(mhr)
ZMU_LIST_PATH(mha)
ZMU_LIST_PATH(smhr)
ZMU_LIST_PATH(smha)
