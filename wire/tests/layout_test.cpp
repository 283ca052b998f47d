// Every field offset and width of the shared records, against the published tables.
//
// The headers already check offsets at compile time; this table also checks each field's width
// and reports every mismatch at once, with the field's name, when a layout is changed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "zmu/wire/axisrecord.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/sysglobal.h"
#include "zmu/wire/tosinfos.h"
#include "zmu/wire/zmustatus.h"

namespace zmu::wire {
namespace {

// Compares how the compiler laid out the shared records with tables of expected offsets and
// widths. Each FIELD row becomes a Field that holds the compiled and the expected numbers side by
// side; ExpectFields compares the two, and ExpectOrderedWithin checks the expected numbers against
// each other and the record size. Total sizes are pinned on their own, because a table need not
// reach the end of its record. The remaining tests write through members and read by byte offset,
// or the reverse, for the nested parameter block and a packed host array.
struct Field {
    std::string name;
    std::size_t offset;  // as compiled
    std::size_t size;    // as compiled
    std::size_t expected_offset;
    std::size_t expected_size;
};

#define FIELD(R, f, off, sz)                                                     \
    Field {                                                                      \
#R "." #f, offsetof(R, f), sizeof(static_cast <R*>(nullptr)->f), off, sz \
    }

// EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each field that
// moved. Widening an early field typically shows as one size failure on that field, followed by
// offset failures on the fields behind it, so the first name reported is the place to look.
void ExpectFields(const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        EXPECT_EQ(field.offset, field.expected_offset) << field.name;
        EXPECT_EQ(field.size, field.expected_size) << field.name;
    }
}

// Fields must be listed in order and must not overlap (the TRJERK/pir overlap is not listed as
// two fields: pir is an accessor).
void ExpectOrderedWithin(const std::vector<Field>& fields, std::size_t record_size) {
    // Works on the expected numbers alone, so it catches a slip in the table itself. Gaps are
    // allowed and only an overlap fails: in SysGlobal, specaxis ends at 24 + 4 = 28 and specval
    // starts at 32, which passes. The bound is i + 1 < size() and not i < size() - 1 because for
    // an empty table the unsigned subtraction would wrap round and the loop would index past the
    // end.
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        EXPECT_LE(fields[i].expected_offset + fields[i].expected_size,
                  fields[i + 1].expected_offset)
            << fields[i].name << " runs into " << fields[i + 1].name;
    }
    // back() on an empty vector is undefined, so this check has to come first. ASSERT returns from
    // this helper only, not from the test that called it, and needs the helper to return void.
    ASSERT_FALSE(fields.empty());
    // Neighbours were compared above, so it is enough to hold the last field against the record's
    // end. For SysGlobal, stallmpe ends at 904 + 4 = 908, within 912.
    EXPECT_LE(fields.back().expected_offset + fields.back().expected_size, record_size);
}

// These totals catch what the field tables leave open: bytes behind the last listed field, and the
// distance between records in an array. InitMxiDev also publishes three of them in the mailbox,
// sizeof(GdC), sizeof(SysGlobal) and sizeof(ZmuStatus), so a changed size changes what a reader of
// the directory is told.
TEST(RecordSizes, MatchTheTables) {
    EXPECT_EQ(sizeof(SysGlobal), 912u);
    EXPECT_EQ(sizeof(GdC), 29944u);
    EXPECT_EQ(sizeof(gcncp), 472u);
    EXPECT_EQ(sizeof(ZmuStatus), 240u);
    EXPECT_EQ(sizeof(tosinfos), 48u);
    // The table for MxiDev ends with CD at 145152 + 8000 = 153152, so the last 48768 bytes of the
    // mailbox are pinned by this total alone.
    EXPECT_EQ(sizeof(MxiDev), 201920u);
    EXPECT_EQ(sizeof(ATDescriptor), 28u);
    EXPECT_EQ(sizeof(AxisRecord), 240u);
    // 564 is the span the block covers in SysGlobal, from flashcrc at 184 to the end of hostparams
    // at 508 + 240 = 748. A field added within that span has to be added to both records.
    EXPECT_EQ(sizeof(FlashParamBlock), 564u);
    EXPECT_EQ(sizeof(AXISCOM), 680u);
    EXPECT_EQ(sizeof(unitval), 24u);
    EXPECT_EQ(sizeof(GearRatioEntry), 120u);
}

// Breaks in the offsets are bytes that no row describes, for example 168 to 171 between
// timefactor2 (144 + 24) and sdiboards at 172. A new member placed in such a gap goes unnoticed
// here as long as its neighbours stay put, so it needs a row of its own.
TEST(RecordLayout, SysGlobal) {
    const std::vector<Field> fields{
        FIELD(SysGlobal, cpunr, 0, 4),
        FIELD(SysGlobal, sampletime, 4, 4),
        FIELD(SysGlobal, samplecount, 8, 4),
        FIELD(SysGlobal, msgstr, 12, 4),
        FIELD(SysGlobal, syncbits, 16, 4),
        FIELD(SysGlobal, speccmd, 20, 4),
        FIELD(SysGlobal, specaxis, 24, 4),
        FIELD(SysGlobal, specval, 32, 8),
        FIELD(SysGlobal, unitfactor, 40, 80),
        FIELD(SysGlobal, timefactor, 120, 24),
        FIELD(SysGlobal, timefactor2, 144, 24),
        FIELD(SysGlobal, sdiboards, 172, 4),
        FIELD(SysGlobal, epc, 176, 4),
        FIELD(SysGlobal, ifs, 180, 4),
        FIELD(SysGlobal, flashcrc, 184, 4),
        FIELD(SysGlobal, axcfg, 188, 104),
        FIELD(SysGlobal, defout, 292, 104),
        FIELD(SysGlobal, dinv, 396, 104),
        FIELD(SysGlobal, flashcpu, 500, 4),
        FIELD(SysGlobal, flashcount, 504, 4),
        FIELD(SysGlobal, hostparams, 508, 240),
        FIELD(SysGlobal, axmask, 748, 4),
        FIELD(SysGlobal, timefactor3, 752, 24),
        FIELD(SysGlobal, fdigicgf0, 776, 4),
        FIELD(SysGlobal, fdigicgf1, 780, 4),
        FIELD(SysGlobal, pldrev, 784, 4),
        FIELD(SysGlobal, pldrevopt, 788, 4),
        FIELD(SysGlobal, numdiginp, 792, 2),
        FIELD(SysGlobal, numdigoutp, 794, 2),
        FIELD(SysGlobal, ioflags, 796, 2),
        FIELD(SysGlobal, virtualaxes, 800, 4),
        FIELD(SysGlobal, alarmmask, 804, 20),
        FIELD(SysGlobal, lahoverrun, 824, 4),
        FIELD(SysGlobal, timerreset, 832, 4),
        FIELD(SysGlobal, theta, 840, 8),
        FIELD(SysGlobal, ecdomain, 848, 4),
        FIELD(SysGlobal, ecdomainout, 852, 4),
        FIELD(SysGlobal, ecaxisreq, 856, 4),
        FIELD(SysGlobal, ecfaultresetlimit, 860, 4),
        FIELD(SysGlobal, el5001on, 868, 4),
        FIELD(SysGlobal, el5001val, 872, 4),
        FIELD(SysGlobal, el5001prev, 876, 4),
        FIELD(SysGlobal, el5001before, 880, 4),
        FIELD(SysGlobal, el5001latch, 884, 4),
        FIELD(SysGlobal, spoolinfo0, 888, 4),
        FIELD(SysGlobal, spoolinfo1, 892, 4),
        FIELD(SysGlobal, ainbitred, 896, 4),
        FIELD(SysGlobal, sampledelay, 900, 4),
        FIELD(SysGlobal, stallmpe, 904, 4),
    };
    // The two calls answer different questions: the first ties the table to the compiled struct,
    // the second shows that the table has no overlap and fits the record. The second matters where
    // two members share storage, which the first would accept.
    ExpectFields(fields);
    ExpectOrderedWithin(fields, sizeof(SysGlobal));
}

// InitMxiDev reserves room for kMaxAxes of these records and publishes sizeof(GdC) as gdcsize. In
// an array of them an error of 4 bytes in the size grows with the axis: axis 25 starts at 25 *
// 29944 = 748600 and would be 100 bytes off. Near the end, rectab takes up most of the record and
// ends at 5936 + 24000 = 29936, where spbase begins.
TEST(RecordLayout, GdC) {
    const std::vector<Field> fields{
        FIELD(GdC, mcp, 0, 4),
        FIELD(GdC, digo, 4, 4),
        FIELD(GdC, lsm, 8, 4),
        FIELD(GdC, digi, 12, 4),
        FIELD(GdC, lshwmask, 16, 4),
        FIELD(GdC, lsswmask, 20, 4),
        FIELD(GdC, lsswin, 24, 4),
        FIELD(GdC, refmask, 28, 4),
        FIELD(GdC, emergev, 32, 4),
        FIELD(GdC, axst, 36, 4),
        FIELD(GdC, rp, 40, 8),
        FIELD(GdC, dp, 48, 8),
        FIELD(GdC, tp, 56, 8),
        FIELD(GdC, dv, 64, 8),
        FIELD(GdC, tv, 72, 8),
        FIELD(GdC, posoffs, 80, 8),
        FIELD(GdC, posoffsact, 88, 8),
        FIELD(GdC, posoffsdelta, 96, 8),
        FIELD(GdC, ctrlrflags, 104, 4),
        FIELD(GdC, axcmd, 108, 4),
        FIELD(GdC, an, 112, 4),
        FIELD(GdC, profstate, 116, 4),
        FIELD(GdC, nspooled, 120, 4),
        FIELD(GdC, marknspooled, 124, 4),
        FIELD(GdC, marklsm, 128, 4),
        FIELD(GdC, zoindex, 132, 4),
        FIELD(GdC, lstommask, 136, 24),
        FIELD(GdC, swtom, 160, 24),
        FIELD(GdC, syncbit, 184, 4),
        FIELD(GdC, spwait, 188, 4),
        FIELD(GdC, spwaitin, 192, 4),
        FIELD(GdC, perr, 196, 4),
        FIELD(GdC, sclkhalf, 212, 4),
        FIELD(GdC, isum, 232, 4),
        FIELD(GdC, isumprev, 236, 4),
        FIELD(GdC, mcplo, 272, 4),
        FIELD(GdC, mcphi, 276, 4),
        FIELD(GdC, mcpcpo, 280, 4),
        FIELD(GdC, mcpcno, 284, 4),
        FIELD(GdC, mcpf, 288, 4),
        FIELD(GdC, rpwrapprev, 296, 8),
        FIELD(GdC, rpwrapext, 304, 8),
        FIELD(GdC, encoffs, 312, 8),
        FIELD(GdC, vtol, 328, 8),
        FIELD(GdC, vardbl, 336, 8),
        FIELD(GdC, psegstart, 352, 8),
        FIELD(GdC, pseqbase, 360, 8),
        FIELD(GdC, dir, 368, 8),
        FIELD(GdC, jdist, 376, 8),
        FIELD(GdC, len, 384, 8),
        FIELD(GdC, vend, 392, 8),
        FIELD(GdC, vff, 432, 8),
        FIELD(GdC, povr, 448, 8),
        FIELD(GdC, sllincr, 472, 8),
        FIELD(GdC, slrincr, 480, 8),
        FIELD(GdC, mpeincr, 488, 8),
        FIELD(GdC, ipwincr, 496, 8),
        FIELD(GdC, spwr, 552, 4),
        FIELD(GdC, sprd, 556, 4),
        FIELD(GdC, marksprd, 560, 4),
        FIELD(GdC, spop, 564, 4),
        FIELD(GdC, spmop, 568, 4),
        FIELD(GdC, olsrdelay, 572, 4),
        FIELD(GdC, olsrval, 576, 4),
        FIELD(GdC, spblk, 580, 4),
        FIELD(GdC, pvel, 584, 8),
        FIELD(GdC, ptime, 592, 8),
        FIELD(GdC, tfracseq, 600, 8),
        FIELD(GdC, ppos, 608, 8),
        FIELD(GdC, pstart, 616, 8),
        FIELD(GdC, vstart, 624, 8),
        FIELD(GdC, vmax, 632, 8),
        FIELD(GdC, vpeak, 648, 8),
        FIELD(GdC, acc, 656, 8),
        FIELD(GdC, dec, 664, 8),
        FIELD(GdC, crad, 672, 8),
        FIELD(GdC, cang, 688, 8),
        FIELD(GdC, ccen, 696, 8),
        FIELD(GdC, ccen2, 704, 8),
        FIELD(GdC, plnz, 712, 8),
        FIELD(GdC, pln1, 720, 8),
        FIELD(GdC, pln2, 728, 8),
        FIELD(GdC, pln3, 736, 8),
        FIELD(GdC, pln4, 744, 8),
        FIELD(GdC, dplast, 752, 8),
        FIELD(GdC, brkdist, 760, 8),
        FIELD(GdC, brkover, 768, 8),
        FIELD(GdC, posunit, 776, 24),
        FIELD(GdC, vunit, 800, 24),
        FIELD(GdC, rpfactor, 880, 8),
        FIELD(GdC, rpfactor2, 904, 8),
        FIELD(GdC, dpfactor, 928, 8),
        FIELD(GdC, dpdfactor, 952, 8),
        FIELD(GdC, tpfactor, 976, 8),
        FIELD(GdC, tpdfactor, 1000, 8),
        FIELD(GdC, lpfactor, 1024, 8),
        FIELD(GdC, modrange, 1072, 8),
        FIELD(GdC, jdec, 1112, 24),
        FIELD(GdC, dvfactor, 1144, 8),
        FIELD(GdC, rvfactor, 1168, 8),
        FIELD(GdC, rv, 1184, 8),
        FIELD(GdC, gearon, 1192, 4),
        FIELD(GdC, vjump, 1200, 24),
        FIELD(GdC, npathseg, 1224, 4),
        FIELD(GdC, marknpathseg, 1228, 4),
        FIELD(GdC, spblen, 1232, 4),
        FIELD(GdC, pathvmax, 1240, 24),
        FIELD(GdC, pathamax, 1264, 24),
        FIELD(GdC, spoffs, 1288, 8),
        FIELD(GdC, auxset, 1296, 8),
        FIELD(GdC, auxdelta, 1304, 8),
        FIELD(GdC, syncmask, 1312, 4),
        FIELD(GdC, effcirc, 1328, 8),
        FIELD(GdC, specfunc, 1336, 4),
        FIELD(GdC, jerk, 1352, 8),
        FIELD(GdC, jerkrel, 1368, 8),
        FIELD(GdC, outmode, 1376, 4),
        FIELD(GdC, auxinc, 1384, 8),
        FIELD(GdC, posscale, 1392, 4),
        FIELD(GdC, posscalef, 1400, 8),
        FIELD(GdC, cflags, 1408, 4),
        FIELD(GdC, encoffsclose, 1416, 8),
        FIELD(GdC, sploffs, 1424, 8),
        FIELD(GdC, pend, 1448, 8),
        FIELD(GdC, shortcnt, 1456, 4),
        FIELD(GdC, gfaux, 1464, 8),
        FIELD(GdC, pcapinc, 1472, 4),
        FIELD(GdC, varint, 1476, 4),
        FIELD(GdC, mcpmode, 1480, 4),
        FIELD(GdC, rpcompoffs, 1488, 8),
        FIELD(GdC, ovrramping, 1496, 4),
        FIELD(GdC, filtpos, 1504, 8),
        FIELD(GdC, auxpub, 1512, 8),
        FIELD(GdC, axstpub, 1520, 4),
        FIELD(GdC, sptask, 1524, 4),
        FIELD(GdC, backlash, 1528, 8),
        FIELD(GdC, homeoffset, 1536, 8),
        FIELD(GdC, stppos, 1544, 8),
        FIELD(GdC, auxsync, 1552, 8),
        FIELD(GdC, pcapndx, 1560, 4),
        FIELD(GdC, spoffstgt, 1568, 8),
        FIELD(GdC, spoffsrate, 1576, 8),
        FIELD(GdC, camtarget, 1584, 8),
        FIELD(GdC, camvel, 1592, 8),
        FIELD(GdC, ownerspub, 1600, 96),
        FIELD(GdC, runtree, 1696, 56),
        FIELD(GdC, spflags, 1804, 4),
        FIELD(GdC, tsvel, 1808, 8),
        FIELD(GdC, tsrot, 1816, 8),
        FIELD(GdC, signoutpos, 1824, 4),
        FIELD(GdC, signoutneg, 1828, 4),
        FIELD(GdC, vff2, 1832, 8),
        FIELD(GdC, elendpos, 1848, 8),
        FIELD(GdC, elendvel, 1856, 8),
        FIELD(GdC, elstart, 1864, 4),
        FIELD(GdC, elcursor, 1868, 4),
        FIELD(GdC, ellen, 1872, 4),
        FIELD(GdC, elcount, 1876, 4),
        FIELD(GdC, elsegcount, 1880, 4),
        FIELD(GdC, elvep, 1884, 4),
        FIELD(GdC, elflags, 1888, 1),
        FIELD(GdC, initpos, 1904, 8),
        FIELD(GdC, pathcomp, 1948, 4),
        FIELD(GdC, mpestopcnt, 1956, 4),
        FIELD(GdC, mpecount, 1960, 4),
        FIELD(GdC, mpetrip, 1964, 4),
        FIELD(GdC, lastpcap, 1968, 4),
        FIELD(GdC, pcapout, 1972, 4),
        FIELD(GdC, aoflags, 1976, 4),
        FIELD(GdC, aoheaders, 1984, 576),
        FIELD(GdC, aocount, 2560, 4),
        FIELD(GdC, aokind, 2564, 4),
        FIELD(GdC, aoindex, 2568, 4),
        FIELD(GdC, aovel, 2576, 64),
        FIELD(GdC, cornerdist, 2640, 8),
        FIELD(GdC, blendtime, 2656, 8),
        FIELD(GdC, blendacc, 2664, 8),
        FIELD(GdC, blend2len, 2672, 8),
        FIELD(GdC, blend2time, 2680, 8),
        FIELD(GdC, blend2acc, 2688, 8),
        FIELD(GdC, dphist, 2712, 96),
        FIELD(GdC, bisspos, 2808, 8),
        FIELD(GdC, bissoffs, 2816, 8),
        FIELD(GdC, bissmsb, 2824, 8),
        FIELD(GdC, bissmask, 2832, 8),
        FIELD(GdC, bisssize, 2840, 8),
        FIELD(GdC, bissoorbit, 2848, 8),
        FIELD(GdC, bissoorinv, 2856, 8),
        FIELD(GdC, bissflags, 2864, 1),
        FIELD(GdC, bissframe, 2868, 4),
        FIELD(GdC, bisspoly, 2872, 4),
        FIELD(GdC, bisscrc, 2876, 4),
        FIELD(GdC, stallout, 2880, 8),
        FIELD(GdC, stallref, 2888, 8),
        FIELD(GdC, stallmove, 2896, 8),
        FIELD(GdC, stallsamples, 2904, 4),
        FIELD(GdC, stallcount, 2908, 4),
        FIELD(GdC, servoword, 2912, 4),
        FIELD(GdC, tsptr, 2916, 4),
        FIELD(GdC, spwaitz, 2920, 4),
        FIELD(GdC, spwaitb, 2936, 4),
        FIELD(GdC, ngeo, 2948, 4),
        FIELD(GdC, geoaxes, 2952, 32),
        FIELD(GdC, ecinp, 2984, 4),
        FIELD(GdC, ecout, 2988, 4),
        FIELD(GdC, ecioadd, 2992, 4),
        FIELD(GdC, ecinptype, 2996, 4),
        FIELD(GdC, ecouttype, 3000, 4),
        FIELD(GdC, ecdrivempe, 3004, 4),
        FIELD(GdC, mpedelay, 3008, 4),
        FIELD(GdC, minperpos, 3012, 4),
        FIELD(GdC, minperneg, 3016, 4),
        FIELD(GdC, stpdirpend, 3020, 4),
        FIELD(GdC, syncflags, 3128, 4),
        FIELD(GdC, cradd, 3144, 8),
        FIELD(GdC, vjbudget, 3152, 8),
        FIELD(GdC, sscale, 3160, 8),
        FIELD(GdC, lastseg, 3172, 4),
        FIELD(GdC, splink, 3176, 4),
        FIELD(GdC, scacc, 3208, 8),
        FIELD(GdC, scjerk, 3216, 8),
        FIELD(GdC, scend, 3224, 8),
        FIELD(GdC, scendpos, 3232, 8),
        FIELD(GdC, scendvel, 3240, 8),
        FIELD(GdC, scrise, 3264, 8),
        FIELD(GdC, scconst, 3272, 8),
        FIELD(GdC, scrisepos, 3280, 8),
        FIELD(GdC, scrisevel, 3288, 8),
        FIELD(GdC, enctab, 3296, 4),
        FIELD(GdC, encreg, 3300, 4),
        FIELD(GdC, incdata, 3304, 4),
        FIELD(GdC, ssiregs, 3308, 4),
        FIELD(GdC, ssidata, 3312, 4),
        FIELD(GdC, stpregs, 3316, 4),
        FIELD(GdC, stpdata, 3320, 4),
        FIELD(GdC, pwmregs, 3324, 4),
        FIELD(GdC, motortype, 3340, 4),
        FIELD(GdC, sf, 3344, 4),
        FIELD(GdC, lslmask, 3348, 4),
        FIELD(GdC, lsrmask, 3352, 4),
        FIELD(GdC, homemask, 3356, 4),
        FIELD(GdC, swlmask, 3364, 4),
        FIELD(GdC, swrmask, 3368, 4),
        FIELD(GdC, eomask, 3372, 4),
        FIELD(GdC, drmask, 3376, 4),
        FIELD(GdC, uimask, 3380, 4),
        FIELD(GdC, lpmask, 3388, 4),
        FIELD(GdC, recdelay, 3392, 4),
        FIELD(GdC, recperiod, 3396, 4),
        FIELD(GdC, lpperiod, 3400, 4),
        FIELD(GdC, reccountdown, 3404, 4),
        FIELD(GdC, reccount, 3408, 4),
        FIELD(GdC, olsrcnt, 3412, 4),
        FIELD(GdC, dphigh, 3424, 4),
        FIELD(GdC, digoptr, 3428, 4),
        FIELD(GdC, enccount, 3432, 8),
        FIELD(GdC, cdoffs, 3440, 8),
        FIELD(GdC, cdpos, 3448, 8),
        FIELD(GdC, encraw, 3456, 4),
        FIELD(GdC, stpcount, 3460, 4),
        FIELD(GdC, stpraw, 3464, 4),
        FIELD(GdC, stpstate, 3468, 4),
        FIELD(GdC, ssipos, 3472, 4),
        FIELD(GdC, ssioffs, 3476, 4),
        FIELD(GdC, ssimsb, 3480, 4),
        FIELD(GdC, ssimask, 3484, 4),
        FIELD(GdC, ssisize, 3488, 4),
        FIELD(GdC, ssioormask, 3492, 4),
        FIELD(GdC, ssioorinv, 3496, 4),
        FIELD(GdC, btlpatch, 3500, 4),
        FIELD(GdC, aipos, 3504, 4),
        FIELD(GdC, aioffs, 3508, 4),
        FIELD(GdC, fbch, 3512, 4),
        FIELD(GdC, dacval, 3516, 4),
        FIELD(GdC, outscale, 3528, 8),
        FIELD(GdC, recstart, 3544, 8),
        FIELD(GdC, tsample, 3552, 8),
        FIELD(GdC, jovr, 3560, 8),
        FIELD(GdC, aux, 3576, 8),
        FIELD(GdC, ovrtgt, 3592, 8),
        FIELD(GdC, ovrnew, 3600, 8),
        FIELD(GdC, pvtn, 3648, 4),
        FIELD(GdC, pvtk, 3652, 4),
        FIELD(GdC, pvtp0, 3656, 8),
        FIELD(GdC, pvtp1, 3664, 8),
        FIELD(GdC, pvtv0, 3672, 8),
        FIELD(GdC, pvtv1, 3680, 8),
        FIELD(GdC, pvtT, 3688, 8),
        FIELD(GdC, pvta0, 3696, 8),
        FIELD(GdC, pvtj, 3704, 8),
        FIELD(GdC, lp, 3712, 8),
        FIELD(GdC, ain, 3720, 16),
        FIELD(GdC, lpndx, 3736, 8),
        FIELD(GdC, gearoffs, 3752, 8),
        FIELD(GdC, spadd, 3760, 8),
        FIELD(GdC, splptr, 3776, 4),
        FIELD(GdC, dpdelay, 3928, 8),
        FIELD(GdC, dpdelay1, 3936, 8),
        FIELD(GdC, dpdelay2, 3944, 8),
        FIELD(GdC, rplast, 4008, 8),
        FIELD(GdC, rpprev, 4016, 8),
        FIELD(GdC, recsrc1, 4024, 4),
        FIELD(GdC, recsrc2, 4028, 4),
        FIELD(GdC, pacc, 4052, 4),
        FIELD(GdC, lastvep, 4056, 4),
        FIELD(GdC, ecaxis, 4060, 4),
        FIELD(GdC, ecstatereq, 4064, 4),
        FIELD(GdC, ecfaultresets, 4068, 4),
        FIELD(GdC, ecoffline, 4072, 4),
        FIELD(GdC, drivelink, 4076, 4),
        FIELD(GdC, ecposoffs, 4080, 8),
        FIELD(GdC, ecres16, 4088, 48),
        FIELD(GdC, gearratio, 4136, 1800),
        FIELD(GdC, rectab, 5936, 24000),
        FIELD(GdC, spbase, 29936, 4),
    };
    ExpectFields(fields);
    // spbase ends at 29936 + 4 = 29940, 4 bytes short of the record's 29944, which is the next
    // multiple of 8.
    ExpectOrderedWithin(fields, sizeof(GdC));
}

// TRJERK takes bytes 368 to 375 and pir reads the upper four of them, from 372. A row for pir
// would fail the order check, as 368 + 8 = 376 is greater than 372. Between PN3, which ends at 80,
// and TROVR at 264 lies a stretch of 184 bytes that no row describes; only the offsets behind it
// hold its length in place.
TEST(RecordLayout, gcncp) {
    const std::vector<Field> fields{
        FIELD(gcncp, TRAC, 0, 8),
        FIELD(gcncp, TRVL, 8, 8),
        FIELD(gcncp, TRTVL, 16, 8),
        FIELD(gcncp, PHI, 24, 8),
        FIELD(gcncp, DTCA1, 32, 8),
        FIELD(gcncp, DTCA2, 40, 8),
        FIELD(gcncp, DTCA3, 48, 8),
        FIELD(gcncp, PN1, 56, 8),
        FIELD(gcncp, PN2, 64, 8),
        FIELD(gcncp, PN3, 72, 8),
        FIELD(gcncp, TROVR, 264, 8),
        FIELD(gcncp, LST, 272, 8),
        FIELD(gcncp, LET, 280, 8),
        FIELD(gcncp, pathunit, 288, 4),
        FIELD(gcncp, PU, 292, 4),
        FIELD(gcncp, TU, 296, 4),
        FIELD(gcncp, accunit, 300, 4),
        FIELD(gcncp, acctime, 304, 4),
        FIELD(gcncp, NOA, 308, 4),
        FIELD(gcncp, SSFP, 312, 4),
        FIELD(gcncp, OSVERSION, 316, 4),
        FIELD(gcncp, MODEREG, 320, 4),
        FIELD(gcncp, AXSEL, 324, 4),
        FIELD(gcncp, NFRAX, 328, 4),
        FIELD(gcncp, ERRORREG, 332, 4),
        FIELD(gcncp, maxspooled, 336, 4),
        FIELD(gcncp, splineblocksize, 340, 4),
        FIELD(gcncp, EXPANDSAMPLETIME, 344, 4),
        FIELD(gcncp, lahdepth, 348, 4),
        FIELD(gcncp, RADIUS, 352, 8),
        FIELD(gcncp, NUMPARAM, 360, 4),
        FIELD(gcncp, BOARDTYPE, 364, 4),
        FIELD(gcncp, TRJERK, 368, 8),
        FIELD(gcncp, dtv0, 376, 8),
        FIELD(gcncp, dtv1, 384, 8),
        FIELD(gcncp, TROVRST, 392, 8),
        FIELD(gcncp, CUTVELCFG, 400, 4),
        FIELD(gcncp, IPOLMODE, 404, 4),
        FIELD(gcncp, SHORTPROFILE, 408, 8),
        FIELD(gcncp, eventerr, 440, 28),
        FIELD(gcncp, ecstate, 468, 4),
    };
    ExpectFields(fields);
    // There is no slack at the end: eventerr ends at 440 + 28 = 468, and ecstate takes the last
    // four bytes up to 472, the size of the record. A field appended behind ecstate also changes
    // the total in RecordSizes.
    ExpectOrderedWithin(fields, sizeof(gcncp));
}

// Some names carry their own byte offset: errwords28, errwords72, statusword160 and zero164 sit at
// 28, 72, 160 and 164. Moving one of them makes its name wrong as well as its row. Bytes 128 to
// 159, behind errwords72 (72 + 56), and 212 to 239, behind memtotal, have no row.
TEST(RecordLayout, ZmuStatus) {
    const std::vector<Field> fields{
        FIELD(ZmuStatus, ndxrstatus, 0, 4),       FIELD(ZmuStatus, timeouts, 4, 4),
        FIELD(ZmuStatus, sampleperiod, 8, 4),     FIELD(ZmuStatus, sampleperiodmin, 12, 4),
        FIELD(ZmuStatus, sampleperiodmax, 16, 4), FIELD(ZmuStatus, samples, 20, 4),
        FIELD(ZmuStatus, watchdogresets, 24, 4),  FIELD(ZmuStatus, errwords28, 28, 12),
        FIELD(ZmuStatus, rxdataerr, 40, 4),       FIELD(ZmuStatus, rxcomerr, 44, 4),
        FIELD(ZmuStatus, cycletime, 48, 4),       FIELD(ZmuStatus, cycletimemin, 52, 4),
        FIELD(ZmuStatus, cycletimemax, 56, 4),    FIELD(ZmuStatus, cycletimemean, 60, 4),
        FIELD(ZmuStatus, uptime, 64, 4),          FIELD(ZmuStatus, taskmegasteps, 68, 4),
        FIELD(ZmuStatus, errwords72, 72, 56),     FIELD(ZmuStatus, statusword160, 160, 4),
        FIELD(ZmuStatus, zero164, 164, 8),        FIELD(ZmuStatus, taskmem, 172, 32),
        FIELD(ZmuStatus, clearedby1001, 204, 4),  FIELD(ZmuStatus, memtotal, 208, 4),
    };
    ExpectFields(fields);
    ExpectOrderedWithin(fields, sizeof(ZmuStatus));
}

// The three fields fill the record without a gap, 40 + 4 + 4 = 48, so widening one of them also
// shows in the total.
TEST(RecordLayout, tosinfos) {
    const std::vector<Field> fields{
        FIELD(tosinfos, osid, 0, 40),
        FIELD(tosinfos, count, 40, 4),
        FIELD(tosinfos, sysdataloaded, 44, 4),
    };
    ExpectFields(fields);
    ExpectOrderedWithin(fields, sizeof(tosinfos));
}

// The nested path makes offsetof count from the start of SysGlobal: hostparams begins at 508 and
// outoffs 16 bytes into it, at 524. Counted in 4-byte words from axcfg at 188, that is (524 - 188)
// / 4 = 84, and the last of the 26 entries, at 624, is word 109.
TEST(RecordLayout, ProtectedBlockOutputOffsets) {
    // outoffs lies inside the protected parameter block: SysGlobal words 84 to 109.
    ExpectFields({FIELD(SysGlobal, hostparams.outoffs, 524, 104)});
    SysGlobal sg{};
    sg.hostparams.outoffs[25] = -1234;
    // A read by raw byte offset must find what the member wrote: entry 25 lies at 524 + 4 * 25 =
    // 624. This checks the element width as well as the start of the array.
    EXPECT_EQ(load<std::int32_t>(&sg, 524 + 4 * 25), -1234);
}

TEST(RecordLayout, FlashParamBlockImageInSysGlobal) {
    // The braces zero the whole record, which the final check on ifs relies on. The values set
    // below differ from each other, so a shifted copy cannot pass by chance.
    SysGlobal sg{};
    sg.flashcrc = 0xDEADBEEF;
    sg.axcfg[0] = 1;
    sg.dinv[25] = 0x55;
    sg.flashcount = 7;
    sg.hostparams.outoffs[3] = 99;
    sg.axmask = 0x3FFFFFF;  // just past the block: not part of it

    FlashParamBlock block = LoadFlashParamBlock(sg);
    EXPECT_EQ(block.flashcrc, 0xDEADBEEFu);
    EXPECT_EQ(block.axcfg[0], 1);
    EXPECT_EQ(block.dinv[25], 0x55);
    EXPECT_EQ(block.flashcount, 7);
    EXPECT_EQ(block.hostparams.outoffs[3], 99);

    block.defout[12] = 0x800;
    block.hostparams.tail[29] = 42;
    StoreFlashParamBlock(sg, block);
    EXPECT_EQ(sg.defout[12], 0x800);
    EXPECT_EQ(sg.hostparams.tail[29], 42);
    // The words on both sides of the block guard its bounds: ifs occupies 180 to 183, right below
    // flashcrc at 184, and axmask starts at 748, where the block ends. A store shifted one word
    // down would put 0xDEADBEEF into ifs; one that ran a word too long would write over axmask.
    EXPECT_EQ(sg.axmask, 0x3FFFFFFu);
    EXPECT_EQ(sg.ifs, 0u);
}

// From command on the rows have no gap: command is at 28500, cmddata at 28504, result at 28504 +
// 102400 = 130904, replydata at 130908, CI at 130908 + 10244 = 141152 and CD at 145152. A change
// in one buffer's length thus moves what lies behind it. InitMxiDev clears CI and CD by their
// sizeof, so the widths 4000 and 8000 are also the number of bytes it zeroes.
TEST(RecordLayout, MxiDev) {
    const std::vector<Field> fields{
        FIELD(MxiDev, console.termsema, 0, 4),    FIELD(MxiDev, console.outwritten, 4, 4),
        FIELD(MxiDev, console.incount, 12, 4),    FIELD(MxiDev, console.outtaken, 16, 4),
        FIELD(MxiDev, console.outbuf, 20, 10240), FIELD(MxiDev, console.inbuf, 10260, 10240),
        FIELD(MxiDev, mxisize, 20500, 4),         FIELD(MxiDev, mxivalid, 20504, 4),
        FIELD(MxiDev, busclock, 20508, 4),        FIELD(MxiDev, zmustatuspos, 24500, 4),
        FIELD(MxiDev, zmustatussize, 24504, 4),   FIELD(MxiDev, gdcpos, 24508, 4),
        FIELD(MxiDev, gdcsize, 24512, 4),         FIELD(MxiDev, sysglobalpos, 24516, 4),
        FIELD(MxiDev, sysglobalsize, 24520, 4),   FIELD(MxiDev, ostracepos, 24532, 4),
        FIELD(MxiDev, ostracesize, 24536, 4),     FIELD(MxiDev, handshakepos, 24540, 4),
        FIELD(MxiDev, handshakesize, 24544, 4),   FIELD(MxiDev, pcicfgpos, 24548, 4),
        FIELD(MxiDev, pcicfgsize, 24552, 4),      FIELD(MxiDev, command, 28500, 4),
        FIELD(MxiDev, cmddata, 28504, 102400),    FIELD(MxiDev, result, 130904, 4),
        FIELD(MxiDev, replydata, 130908, 10244),  FIELD(MxiDev, CI, 141152, 4000),
        FIELD(MxiDev, CD, 145152, 8000),
    };
    ExpectFields(fields);
    ExpectOrderedWithin(fields, sizeof(MxiDev));
}

TEST(RecordLayout, HostRecords) {
    // Seven 4-byte fields, each starting where the one before ends, give 7 * 4 = 28, the total
    // that RecordSizes expects.
    const std::vector<Field> descriptor{
        FIELD(ATDescriptor, handle, 0, 4), FIELD(ATDescriptor, AT, 4, 4),
        FIELD(ATDescriptor, DT, 8, 4),     FIELD(ATDescriptor, BN, 12, 4),
        FIELD(ATDescriptor, DN, 16, 4),    FIELD(ATDescriptor, I, 20, 4),
        FIELD(ATDescriptor, SI, 24, 4),
    };
    ExpectFields(descriptor);

    // The 8-byte kp starts at 4, directly behind an, so the layout depends on packing; with 8-byte
    // alignment kp would move to 8 and push the rest along. After an come 24 eight-byte fields up
    // to 196, seven 4-byte words up to 224 and 16 bytes of scratch, which makes 240.
    const std::vector<Field> axis_record{
        FIELD(AxisRecord, an, 0, 4),         FIELD(AxisRecord, kp, 4, 8),
        FIELD(AxisRecord, ki, 12, 8),        FIELD(AxisRecord, kd, 20, 8),
        FIELD(AxisRecord, kpl, 28, 8),       FIELD(AxisRecord, kfca, 36, 8),
        FIELD(AxisRecord, kfcv, 44, 8),      FIELD(AxisRecord, jac, 52, 8),
        FIELD(AxisRecord, jvl, 60, 8),       FIELD(AxisRecord, jtvl, 68, 8),
        FIELD(AxisRecord, jovr, 76, 8),      FIELD(AxisRecord, hac, 84, 8),
        FIELD(AxisRecord, hvl, 92, 8),       FIELD(AxisRecord, rp, 100, 8),
        FIELD(AxisRecord, dp, 108, 8),       FIELD(AxisRecord, tp, 116, 8),
        FIELD(AxisRecord, dv, 124, 8),       FIELD(AxisRecord, lp, 132, 8),
        FIELD(AxisRecord, aux, 140, 8),      FIELD(AxisRecord, sll, 148, 8),
        FIELD(AxisRecord, slr, 156, 8),      FIELD(AxisRecord, ipw, 164, 8),
        FIELD(AxisRecord, mpe, 172, 8),      FIELD(AxisRecord, sdec, 180, 8),
        FIELD(AxisRecord, gf, 188, 8),       FIELD(AxisRecord, mcp, 196, 4),
        FIELD(AxisRecord, axst, 200, 4),     FIELD(AxisRecord, lsm, 204, 4),
        FIELD(AxisRecord, epc, 208, 4),      FIELD(AxisRecord, digi, 212, 4),
        FIELD(AxisRecord, digo, 216, 4),     FIELD(AxisRecord, ifs, 220, 4),
        FIELD(AxisRecord, scratch, 224, 16),
    };
    ExpectFields(axis_record);
    ExpectOrderedWithin(axis_record, sizeof(AxisRecord));
}

TEST(RecordLayout, PackedAxisRecordsInAHostArray) {
    // The host's array of 26 records: doubles at 4-aligned addresses, reached by memcpy.
    std::vector<std::byte> array(kMaxAxes * sizeof(AxisRecord));
    // Each pass writes the first word, a double in the middle and the last word of one record.
    // scratch + 12 covers bytes 236 to 239, so a step that was too small would let the next
    // record's an overwrite it. For axis 1 the double goes to 240 + 100 = 340, a multiple of 4 but
    // not of 8, which is why it goes through store and not a plain double pointer.
    for (int axis = 0; axis < kMaxAxes; ++axis) {
        const std::size_t base = static_cast<std::size_t>(axis) * sizeof(AxisRecord);
        store<std::int32_t>(array.data(), base + offsetof(AxisRecord, an), axis);
        store<double>(array.data(), base + offsetof(AxisRecord, rp), axis * 0.5);
        store<std::int32_t>(array.data(), base + offsetof(AxisRecord, scratch) + 12, -axis);
    }
    // The last record starts at 25 * 240 = 6000 and ends at 6240, the exact length of the array,
    // so its values confirm the step over the full run.
    const AxisRecord last = load<AxisRecord>(array.data(), 25 * sizeof(AxisRecord));
    EXPECT_EQ(last.an, 25);
    const double rp = last.rp;  // by value: a reference to a packed double is misaligned
    EXPECT_EQ(rp, 12.5);
    EXPECT_EQ(last.scratch[3], -25);
}

#undef FIELD

}  // namespace
}  // namespace zmu::wire
