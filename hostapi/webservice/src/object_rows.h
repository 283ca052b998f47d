// The rows of the command families that the library's exports and the test service share: the
// export name (also the PCI library's export that carries the same command), the object code and
// the field of the axis record or the PCI call. A new command of a family is a new row.
#pragma once

// The rows are laid out by hand, a family a block.
// clang-format off

// Axis-record reads of one double: rddblobject, `an` = the record's `an`, the reply into `field`.
#define ZMUT5X_AXIS_DOUBLE_READS(X) \
    X(rddp, exDP, dp) X(rdrp, exRP, rp) X(rddpd, exDPD, dp) X(rdrpd, exRPD, rp) \
    X(rdtp, exTP, tp) X(rdtpd, exTPD, tp) X(rddv, exDV, dv) X(rdlp, exLP, lp) \
    X(rdlpndx, exLPNDX, lp) X(rdaux, exAUX, aux) X(rdhac, exHAC, hac) X(rdhvl, exHVL, hvl) \
    X(rdjac, exJAC, jac) X(rdjvl, exJVL, jvl) X(rdjtvl, exJTVL, jtvl) X(rdjovr, exJOVR, jovr) \
    X(rdsll, exSLL, sll) X(rdslr, exSLR, slr) X(rdipw, exIPW, ipw) X(rdmpe, exMPE, mpe) \
    X(rdsdec, exSDEC, sdec) X(rdgf, exGF, gf)

// Axis-record writes of one double: wrdblobject, `an` = the record's `an`, `val` = `field`.
#define ZMUT5X_AXIS_DOUBLE_WRITES(X) \
    X(wrrp, exRP, rp) X(wrdp, exDP, dp) X(wrlp, exLP, lp) X(wrlpndx, exLPNDX, lp) \
    X(shp, exSHP, tp) X(wraux, exAUX, aux) X(wrjac, exJAC, jac) X(wrjvl, exJVL, jvl) \
    X(wrjtvl, exJTVL, jtvl) X(wrjovr, exJOVR, jovr) X(wrhac, exHAC, hac) X(wrhvl, exHVL, hvl) \
    X(wrsll, exSLL, sll) X(wrslr, exSLR, slr) X(wripw, exIPW, ipw) X(wrmpe, exMPE, mpe) \
    X(wrsdec, exSDEC, sdec) X(wrgf, exGF, gf)

// Axis-record reads of one int32 word: rdintobject, the reply into `field`. Where two exports
// share an object code, the service runs the first row's command (the one that resets no flags).
#define ZMUT5X_AXIS_INT_READS(X) \
    X(rdaxst, exAXST, axst) X(rdlsm, exLSM, lsm) X(rdepc, exEPC, epc) X(rddigi, exDIGI, digi) \
    X(rdigi, exDIGI, digi) X(rddigo, exDIGO, digo) X(rdifs, exIFS, ifs) X(rifs, exIFS, ifs) \
    X(rdmcp, exMCP, mcp)

// Axis-record writes of one int32 word: wrintobject, `val` = `field`.
#define ZMUT5X_AXIS_INT_WRITES(X) X(wrdigo, exDIGO, digo) X(wrmcp, exMCP, mcp)

// Bit reads: rdbitobject with `an` and `bitnr`, the reply's `val` returned.
#define ZMUT5X_BIT_READS(X) \
    X(rdaxstb, exAXSTB) X(rdifsb, exIFSB) X(rddigib, exDIGIB) X(rddigob, exDIGOB) X(rdAin, exAIN)

// Axis-set commands: fAs with the caller's axis list.
#define ZMUT5X_AXIS_SET_COMMANDS(X) \
    X(cl, exCL) X(ol, exOL) X(ra, exRA) X(ssms, exSSMS) X(sstps, exSSTPS) X(sdels, exSDELS) \
    X(jhl, exJHL) X(jhr, exJHR) X(ms, exMS) X(js, exJS) X(utrovr, exUTROVR)

// Axis-set commands with the `tp` of each listed axis's record: fAsBuffer.
#define ZMUT5X_AXIS_SET_TARGETS(X) X(jr, exJR) X(ja, exJA) X(jhi, exJHI)

// Task commands of one int32 (the task) sent as wrintobject `val` with `an` 0.
#define ZMUT5X_TASK_COMMANDS(X) \
    X(startcnct, exSTARTCNCT) X(stopcnct, exSTOPCNCT) X(contcnct, exCONTCNCT) \
    X(stepcnct, exSTEPCNCT) X(azo, exAZO) X(wrledrd, exLEDRD) X(wrledyl, exLEDYL) \
    X(wrledgn, exLEDGN)

// Reads of one int32 value with `an` 0, returned.
#define ZMUT5X_VALUE_READS(X) X(rdledrd, exLEDRD) X(rdledyl, exLEDYL) X(rdledgn, exLEDGN)

// ---- Families only the library sends (the test service does not carry them out) ----

// Reads of one int32 value with `an` 0, returned (0 when the call failed).
#define ZMUT5X_REMOTE_VALUE_READS(X) \
    X(rdirqpc, exIRQPC) X(rdScannerBufferSize, exSCANNERBUFFERSIZE) X(rdScannerStatus, exSCANNERSTATUS) \
    X(rdScannerLsm, exSCANNERLSM) X(ZmuT5GetSigUrgError, exSIGURG)

// Reads of one int32 value with `an` 0 (or the task argument) stored at the caller's pointer;
// the result says how the call went (Outcome).
#define ZMUT5X_POINTER_INT_READS(X) \
    X(rdModeReg, exMODEREG, kNone) X(rdErrorReg, exERRORREG, kNone) \
    X(rdPldVersion, exRDPLDVERSION, kZeroWhenOk) X(rdOsVersion, exRDOSVERSION, kZeroWhenOk) \
    X(rdSampleTime, exRDTSAMPLE, kOneWhenOk)
#define ZMUT5X_TASK_POINTER_INT_READS(X) \
    X(getcnctsrclinenr, exCNCTSRCLINENR, kNone) X(gettskinfo, exGETTSKINFO, kZeroWhenOk)

// Writes of the pointed int32 with `an` 0.
#define ZMUT5X_POINTER_INT_WRITES(X) X(wrModeReg, exMODEREG) X(wrErrorReg, exERRORREG)

// Commands without arguments: wrintobject with `an` 0 and `val` 0.
#define ZMUT5X_PLAIN_COMMANDS(X) X(ZmuT5CpuSoftReset, exSOFTRESET) X(ZmuT5StopOS, exSTOPOS)

// Reads of one double by axis (`an` = the axis) stored at the pointer; the result (Outcome).
#define ZMUT5X_AXIS_DOUBLE_VALUE_READS(X) \
    X(rdptp, exRDPTP, kAlwaysZero) X(rdJerkRel, exJERKREL, kNone) X(rdrv, exRV, kNone) \
    X(rdMDVel, exMDVEL, kNone) X(rdEffRadius, exEFFRADIUS, kNone) X(rdslsp, exSLSP, kOneWhenOk) \
    X(rddpoffset, exDPOFFSET, kZeroWhenOk) X(rddvoffset, exDVOFFSET, kZeroWhenOk) \
    X(rdgfaux, exGFAUX, kZeroWhenOk) X(rdZeroOffset, exZEROOFFSET, kZeroWhenOk)

// Writes of the pointed double by axis (`an` = the axis); the result (Outcome).
#define ZMUT5X_AXIS_DOUBLE_VALUE_WRITES(X) \
    X(wrJerkRel, exJERKREL, kNone) X(wrMDVel, exMDVEL, kNone) X(wrEffRadius, exEFFRADIUS, kNone) \
    X(wrslsp, exSLSP, kNone) X(wrdpoffset, exDPOFFSET, kZeroWhenOk) X(wrdvoffset, exDVOFFSET, kZeroWhenOk) \
    X(wrgfaux, exGFAUX, kZeroWhenOk)

// Zero points: wrdblobject with `an` = the axis and `val` = the double argument.
#define ZMUT5X_ZERO_POINTS(X) X(szp, exSZP) X(szpa, exSZPA) X(szpr, exSZPR)

// Axis-set commands with a fixed-length block of the caller: fAsBuffer with the list and the
// block's first `bytes` bytes.
#define ZMUT5X_AXIS_SET_BLOCKS(X) \
    X(mlr, exMLR, 168) X(mla, exMLA, 168) X(smlr, exSMLR, 168) X(smla, exSMLA, 168) \
    X(mcr, exMCR, 48) X(mca, exMCA, 48) X(smcr, exSMCR, 48) X(smca, exSMCA, 48) \
    X(mhr, exMHR, 192) X(mha, exMHA, 192) X(smhr, exSMHR, 192) X(smha, exSMHA, 192) \
    X(lprs, exLPRS, 28)

// Block writes of a fixed length: writeBuffer with the caller's bytes (none sent for a null block).
#define ZMUT5X_BLOCK_WRITES(X) X(ctru, exTRU, 8) X(lpr, exLPR, 28) X(olsr, exOLSR, 20)
// clang-format on
