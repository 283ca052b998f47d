/* A host library for the binding tests: exports every entry name of the IDE's table; a
   definition OMIT_<name> leaves that name out. The functions do nothing. */
#ifndef OMIT_InitZmuSystem3
void InitZmuSystem3(void) {}
#endif
#ifndef OMIT_InitZmuSystem
/* The guard asks only whether the macro is defined, so -DOMIT_InitZmuSystem=0 removes this
   function just as =1 does. Macro names are compared whole: that option leaves InitZmuSystem3 in
   place. */
void InitZmuSystem(void) {}
#endif
#ifndef OMIT_ZmuClose
void ZmuClose(void) {}
#endif
#ifndef OMIT_ZmuT5Close
/* ZmuClose and ZmuT5Close have a guard each, so a test can take away one and still find the other. */
void ZmuT5Close(void) {}
#endif
#ifndef OMIT_ZmuT5XOpen
void ZmuT5XOpen(void) {}
#endif
#ifndef OMIT_ReadLinkStatus
void ReadLinkStatus(void) {}
#endif
#ifndef OMIT_CardSelect
void CardSelect(void) {}
#endif
#ifndef OMIT_txbf2
void txbf2(void) {}
#endif
#ifndef OMIT_txbf
/* Leaving out txbf does not touch txbf2, because OMIT_txbf2 is a different macro although it
   begins with the same letters. */
void txbf(void) {}
#endif
#ifndef OMIT_ZMUT5_SetDllErrorRoutine
/* Case counts in both the symbol and the macro. This entry is spelled ZMUT5_ while its neighbours
   use ZmuT5, so defining OMIT_ZmuT5_SetDllErrorRoutine would leave out nothing, and the compiler
   would not complain. */
void ZMUT5_SetDllErrorRoutine(void) {}
#endif
#ifndef OMIT_ZMUT5_ResetDllErrorRoutine
/* The setter above stores nothing, so there is no routine to undo here and the two may be called
   in either order. */
void ZMUT5_ResetDllErrorRoutine(void) {}
#endif
#ifndef OMIT_ZmuT5CheckOSRunning
void ZmuT5CheckOSRunning(void) {}
#endif
#ifndef OMIT_ZmuT5CpuSoftReset
void ZmuT5CpuSoftReset(void) {}
#endif
#ifndef OMIT_ZmuT5StopOS
/* No state is shared between the entries: a call here changes nothing that ZmuT5CheckOSRunning
   could report, and that function returns no value anyway. */
void ZmuT5StopOS(void) {}
#endif
#ifndef OMIT_fopenX
/* The trailing X is part of the exported name and keeps it apart from the C library's fopen.
   Without it this empty body would clash with the standard function of that name. */
void fopenX(void) {}
#endif
#ifndef OMIT_fcloseX
void fcloseX(void) {}
#endif
#ifndef OMIT_fremoveX
void fremoveX(void) {}
#endif
#ifndef OMIT_freadX
/* With no parameters and no result, this definition serves a lookup by name, not a real read: no
   buffer is filled and no count comes back. C leaves a call through a pointer of an incompatible
   function type undefined. */
void freadX(void) {}
#endif
#ifndef OMIT_fwriteX
void fwriteX(void) {}
#endif
#ifndef OMIT_readdirX
void readdirX(void) {}
#endif
#ifndef OMIT_fgetsX
void fgetsX(void) {}
#endif
#ifndef OMIT_ftellX
void ftellX(void) {}
#endif
#ifndef OMIT_fseekX
void fseekX(void) {}
#endif
#ifndef OMIT_TransferFileToRemoteSystem
void TransferFileToRemoteSystem(void) {}
#endif
#ifndef OMIT_lstatX
void lstatX(void) {}
#endif
#ifndef OMIT_zrMXI_GetpOSTRACE
void zrMXI_GetpOSTRACE(void) {}
#endif
#ifndef OMIT_rdOsTraceBuffer
void rdOsTraceBuffer(void) {}
#endif
#ifndef OMIT_rdAsmSecureParams
void rdAsmSecureParams(void) {}
#endif
#ifndef OMIT_rdtrjerk
void rdtrjerk(void) {}
#endif
#ifndef OMIT_BootFile
void BootFile(void) {}
#endif
#ifndef OMIT_burnaplpar
void burnaplpar(void) {}
#endif
#ifndef OMIT_cl
/* Even the shortest names here are global symbols with external linkage. Another source linked
   into the same library must not define one of them again, or the link has a duplicate symbol. */
void cl(void) {}
#endif
#ifndef OMIT_contcnct
void contcnct(void) {}
#endif
#ifndef OMIT_getcnctfh
void getcnctfh(void) {}
#endif
#ifndef OMIT_getcnctsrclinenr
void getcnctsrclinenr(void) {}
#endif
#ifndef OMIT_ja
void ja(void) {}
#endif
#ifndef OMIT_jr
void jr(void) {}
#endif
#ifndef OMIT_js
void js(void) {}
#endif
#ifndef OMIT_lpr
void lpr(void) {}
#endif
#ifndef OMIT_ol
void ol(void) {}
#endif
#ifndef OMIT_olsr
void olsr(void) {}
#endif
#ifndef OMIT_ra
void ra(void) {}
#endif
#ifndef OMIT_rdasmecs
void rdasmecs(void) {}
#endif
#ifndef OMIT_rdaxst
void rdaxst(void) {}
#endif
#ifndef OMIT_rdcd
void rdcd(void) {}
#endif
#ifndef OMIT_rdci
void rdci(void) {}
#endif
#ifndef OMIT_rdcncts
void rdcncts(void) {}
#endif
#ifndef OMIT_rddigi
/* The digital names differ by single letters: rddigi, rddigib and rdigi are three separate
   entries, each with its own guard. Merging two that look alike would take a name out of the
   exports. */
void rddigi(void) {}
#endif
#ifndef OMIT_rddigo
void rddigo(void) {}
#endif
#ifndef OMIT_rddigob
void rddigob(void) {}
#endif
#ifndef OMIT_rddp
void rddp(void) {}
#endif
#ifndef OMIT_rddpd
void rddpd(void) {}
#endif
#ifndef OMIT_rdtp
void rdtp(void) {}
#endif
#ifndef OMIT_rdtpd
void rdtpd(void) {}
#endif
#ifndef OMIT_rdepc
void rdepc(void) {}
#endif
#ifndef OMIT_rddv
void rddv(void) {}
#endif
#ifndef OMIT_rdifs
void rdifs(void) {}
#endif
#ifndef OMIT_rdldpr
void rdldpr(void) {}
#endif
#ifndef OMIT_rdlrpr
void rdlrpr(void) {}
#endif
#ifndef OMIT_rdlmcpr
void rdlmcpr(void) {}
#endif
#ifndef OMIT_rdlsm
void rdlsm(void) {}
#endif
#ifndef OMIT_rdrpd
void rdrpd(void) {}
#endif
#ifndef OMIT_rs
void rs(void) {}
#endif
#ifndef OMIT_startcnct
void startcnct(void) {}
#endif
#ifndef OMIT_stopcnct
void stopcnct(void) {}
#endif
#ifndef OMIT_stepcnct
void stepcnct(void) {}
#endif
#ifndef OMIT_uf
void uf(void) {}
#endif
#ifndef OMIT_wrcd
void wrcd(void) {}
#endif
#ifndef OMIT_wrci
void wrci(void) {}
#endif
#ifndef OMIT_wrdigo
void wrdigo(void) {}
#endif
#ifndef OMIT_wrdigob
void wrdigob(void) {}
#endif
#ifndef OMIT_wrdp
/* Nothing is stored, so a value passed to a writer such as this cannot be read back through rddp. */
void wrdp(void) {}
#endif
#ifndef OMIT_wrjac
void wrjac(void) {}
#endif
#ifndef OMIT_wrjtvl
void wrjtvl(void) {}
#endif
#ifndef OMIT_wrjvl
void wrjvl(void) {}
#endif
#ifndef OMIT_wrrp
void wrrp(void) {}
#endif
#ifndef OMIT_rdjovr
void rdjovr(void) {}
#endif
#ifndef OMIT_rdtrovr
void rdtrovr(void) {}
#endif
#ifndef OMIT_rdsdec
void rdsdec(void) {}
#endif
#ifndef OMIT_ssf
/* OMIT_ssf drops this entry alone; ssfn stays exported until OMIT_ssfn is defined too. */
void ssf(void) {}
#endif
#ifndef OMIT_ssfn
void ssfn(void) {}
#endif
#ifndef OMIT_ssms
void ssms(void) {}
#endif
#ifndef OMIT_wrOptionInt
void wrOptionInt(void) {}
#endif
#ifndef OMIT_wrjovr
void wrjovr(void) {}
#endif
#ifndef OMIT_wrsdec
void wrsdec(void) {}
#endif
#ifndef OMIT_wrtrovr
void wrtrovr(void) {}
#endif
#ifndef OMIT_utrovr
void utrovr(void) {}
#endif
#ifndef OMIT_wrcbcnct
void wrcbcnct(void) {}
#endif
#ifndef OMIT_wrOptionDbl
void wrOptionDbl(void) {}
#endif
#ifndef OMIT_rdaxstb
void rdaxstb(void) {}
#endif
#ifndef OMIT_rdrp
void rdrp(void) {}
#endif
#ifndef OMIT_rdrv
void rdrv(void) {}
#endif
#ifndef OMIT_scp
void scp(void) {}
#endif
#ifndef OMIT_rdjac
void rdjac(void) {}
#endif
#ifndef OMIT_rdjvl
void rdjvl(void) {}
#endif
#ifndef OMIT_rdhvl
void rdhvl(void) {}
#endif
#ifndef OMIT_szpa
void szpa(void) {}
#endif
#ifndef OMIT_wrJerkRel
void wrJerkRel(void) {}
#endif
#ifndef OMIT_rdJerkRel
void rdJerkRel(void) {}
#endif
#ifndef OMIT_wrModeReg
void wrModeReg(void) {}
#endif
#ifndef OMIT_rdModeReg
void rdModeReg(void) {}
#endif
#ifndef OMIT_wrErrorReg
void wrErrorReg(void) {}
#endif
#ifndef OMIT_rdErrorReg
void rdErrorReg(void) {}
#endif
#ifndef OMIT_ctru
void ctru(void) {}
#endif
#ifndef OMIT_rdSampleTime
void rdSampleTime(void) {}
#endif
#ifndef OMIT_gettskstr
void gettskstr(void) {}
#endif
#ifndef OMIT_gettskinfo
void gettskinfo(void) {}
#endif
#ifndef OMIT_rdOsVersion
void rdOsVersion(void) {}
#endif
#ifndef OMIT_rdPldVersion
void rdPldVersion(void) {}
#endif
#ifndef OMIT_rdNumDigIO
void rdNumDigIO(void) {}
#endif
#ifndef OMIT_getEnvStr
void getEnvStr(void) {}
#endif
#ifndef OMIT_zrMXI_OpCodeToLinkMTX
void zrMXI_OpCodeToLinkMTX(void) {}
#endif
#ifndef OMIT_rdmpe
void rdmpe(void) {}
#endif
#ifndef OMIT_rdDriverVersion
void rdDriverVersion(void) {}
#endif
#ifndef OMIT_rdZmuStatus
void rdZmuStatus(void) {}
#endif
#ifndef OMIT_rdOptionInt
void rdOptionInt(void) {}
#endif
#ifndef OMIT_rdasms
void rdasms(void) {}
#endif
#ifndef OMIT_rddigib
void rddigib(void) {}
#endif
#ifndef OMIT_rdigi
void rdigi(void) {}
#endif
#ifndef OMIT_rdmcp
void rdmcp(void) {}
#endif
#ifndef OMIT_wrmcp
void wrmcp(void) {}
#endif
#ifndef OMIT_wrMDVel
void wrMDVel(void) {}
#endif
#ifndef OMIT_rdMDVel
void rdMDVel(void) {}
#endif
#ifndef OMIT_wrEffRadius
void wrEffRadius(void) {}
#endif
#ifndef OMIT_rdEffRadius
void rdEffRadius(void) {}
#endif
#ifndef OMIT_rdPosErr
void rdPosErr(void) {}
#endif
#ifndef OMIT_rdslsp
void rdslsp(void) {}
#endif
#ifndef OMIT_wrslsp
void wrslsp(void) {}
#endif
#ifndef OMIT_wrdpoffset
void wrdpoffset(void) {}
#endif
#ifndef OMIT_rddpoffset
void rddpoffset(void) {}
#endif
#ifndef OMIT_wrdvoffset
void wrdvoffset(void) {}
#endif
#ifndef OMIT_rddvoffset
void rddvoffset(void) {}
#endif
#ifndef OMIT_wrgfaux
void wrgfaux(void) {}
#endif
#ifndef OMIT_rdgfaux
void rdgfaux(void) {}
#endif
#ifndef OMIT_rdZeroOffset
void rdZeroOffset(void) {}
#endif
#ifndef OMIT_rdSysVarInt
/* C has no overloading, so the Int and Dbl forms need a symbol each. That gives four guards for
   the SysVar group, two readers and two writers, which can be left out one by one. */
void rdSysVarInt(void) {}
#endif
#ifndef OMIT_rdSysVarDbl
void rdSysVarDbl(void) {}
#endif
#ifndef OMIT_wrSysVarInt
void wrSysVarInt(void) {}
#endif
#ifndef OMIT_wrSysVarDbl
void wrSysVarDbl(void) {}
#endif
#ifndef OMIT_rdAxVarInt
void rdAxVarInt(void) {}
#endif
#ifndef OMIT_rdAxVarDbl
void rdAxVarDbl(void) {}
#endif
#ifndef OMIT_wrAxVarInt
void wrAxVarInt(void) {}
#endif
#ifndef OMIT_wrAxVarDbl
void wrAxVarDbl(void) {}
#endif
#ifndef OMIT_rdtrovrst
/* This name extends rdtrovr by two letters and is looked up separately. Defining OMIT_rdtrovr
   therefore still leaves rdtrovrst to be found. */
void rdtrovrst(void) {}
#endif
#ifndef OMIT_wrtrovrst
void wrtrovrst(void) {}
#endif
#ifndef OMIT_zrMXI_GetpCI
void zrMXI_GetpCI(void) {}
#endif
#ifndef OMIT_rdMCiS
void rdMCiS(void) {}
#endif
#ifndef OMIT_wrJerk
void wrJerk(void) {}
#endif
#ifndef OMIT_rdJerk
void rdJerk(void) {}
#endif
#ifndef OMIT_wrtrjerk
void wrtrjerk(void) {}
#endif
#ifndef OMIT_rdptp
void rdptp(void) {}
#endif
#ifndef OMIT_rdpir
void rdpir(void) {}
#endif
#ifndef OMIT_rddtv
void rddtv(void) {}
#endif
#ifndef OMIT_rdcbcnct
/* A further entry needs the same three lines, with the text after OMIT_ spelled exactly like the
   function. A mismatch still compiles, but the option meant to leave the name out then has no
   effect. */
void rdcbcnct(void) {}
#endif
