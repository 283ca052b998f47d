/* zmut5.h: the PCI host library libzmut5.so.
 *
 * Every command export acts on the selected card (CardSelect); the link-layer
 * exports (zr_, zrMXI_) take the card index 0..7 first. Integers are 32 bits
 * wide. Status codes: 0 success; -1 the controller refused the command (or the
 * library refused a caller's argument, as the controller would); -3 the
 * mailbox did not become idle; -4 no answer in time, the card mutex could not
 * be had within 5000 ms, or the card failed an earlier wait and stays failed
 * until its session is started again; 20..24 file transfer; 31..39 start-up.
 *
 * Command exports whose result carries no information about the command
 * return 1 once the transaction has run, or the failing status. */
#ifndef ZMUT5_H
#define ZMUT5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's axis record: 240 bytes, packed to 4 (the doubles are not
 * 8-aligned). Programs keep 26 of them, indexed by axis number. */
#pragma pack(push, 4)
typedef struct ZmuAxisRecord {
    int32_t an; /* axis number 0..25 */
    double kp, ki, kd, kpl, kfca, kfcv;
    double jac, jvl, jtvl, jovr, hac, hvl;
    double rp, dp, tp, dv, lp, aux;
    double sll, slr, ipw, mpe, sdec, gf;
    int32_t mcp, axst, lsm, epc, digi, digo, ifs;
    int32_t scratch[4];
} ZmuAxisRecord;
#pragma pack(pop)

/* The OS information block that the start-up fills (48 bytes). */
typedef struct ZmuOsInfo {
    char revision[40];      /* "OS ZMU-7100 V2.60", NUL-terminated */
    int32_t axes;           /* number of axes configured on the controller */
    int32_t sysdata_loaded; /* 0: the controller has no system data */
} ZmuOsInfo;

/* A card's PCI configuration header and position (272 bytes). */
typedef struct PCIBUSDATA {
    uint8_t config[256];
    int32_t bus, slot, function, interrupt_line;
} PCIBUSDATA;

#ifdef __cplusplus
#define ZMUT5_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZMUT5_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
ZMUT5_STATIC_ASSERT(sizeof(ZmuAxisRecord) == 240, "axis record is 240 bytes");
ZMUT5_STATIC_ASSERT(offsetof(ZmuAxisRecord, kp) == 4, "kp at 4");
ZMUT5_STATIC_ASSERT(offsetof(ZmuAxisRecord, gf) == 188, "gf at 188");
ZMUT5_STATIC_ASSERT(offsetof(ZmuAxisRecord, mcp) == 196, "mcp at 196");
ZMUT5_STATIC_ASSERT(offsetof(ZmuAxisRecord, scratch) == 224, "scratch at 224");
ZMUT5_STATIC_ASSERT(sizeof(ZmuOsInfo) == 48, "OS information block is 48 bytes");
ZMUT5_STATIC_ASSERT(sizeof(PCIBUSDATA) == 272, "PCI bus data are 272 bytes");
#undef ZMUT5_STATIC_ASSERT

/* Room a caller gives zr_GetBusDataSelectedCardText; the text never exceeds it. */
#define ZR_BUS_DATA_TEXT_SIZE 4096

/* Number of cards the latest card search matched. */
extern int32_t PciCardsFound;

/* ---- Library entry, message boxes, card selection ---- */
int32_t DllEntryPoint(void* instance, int32_t reason);
int32_t WEP(void);
void MsgToScreen(int32_t on);
int32_t v_PrintInformation(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t CardSelect(int32_t index);
int32_t rdDriverVersion(void); /* the kit driver's version; 0 on the virtual cards */
int32_t SelectedCard(void);

/* ---- Card search, windows, board services ---- */
int32_t zr_OpenMiniPortDriver(void);
int32_t zr_FindPciCards(const uint32_t* ids, int32_t count, int32_t* found);
int32_t zr_SelectPciCard(int32_t card);
void zr_CloseMiniPortDriver(int32_t card);
int32_t zrMXI_Open(int32_t card);
int32_t zr_GetHwBoardType(int32_t card);
int32_t zr_GetBoardSubSysDev(int32_t card);
int32_t zr_GetPciBridgeType(int32_t card);
int32_t zr_GetRegBank16m(int32_t card);
int32_t zr_GetDevSizeRAM(int32_t card);
int32_t zr_GetOffsetDpramMask(int32_t card);
void* zrMXI_GetpMxiDev(int32_t card, void** mailbox);
int32_t* zrMXI_GetpCI(int32_t card, int32_t** ci);
double* zrMXI_GetpCD(int32_t card, double** cd);
void* zrMXI_GetpSysGlobal(int32_t card, void** sysglobal);
void* zrMXI_GetpGDC(int32_t card, int32_t axis, void** gdc);
int32_t zrMXI_GetpOSTRACE(void** area);
int32_t zrMXI_GetpHANDSHAKE(void** area);
void zr_GetBusDataSelectedCard(int32_t card, PCIBUSDATA* data);
void zr_GetBusDataSelectedCardText(int32_t card, char* text);
int32_t zr_MapPhysMem(int32_t card, int32_t device, void** address);
void* GetAppPointerSCS0(int32_t card);
void* zr_GetAppPointerSCS0(int32_t card);
void zr_Delay(int32_t card, double seconds);
int32_t zr_ReadTimer(int32_t card);
void zr_LocalCpuWarmReset(int32_t card);
void zr_LocalCpuSoftReset(int32_t card);
void zr_LocalCpuSoftReset2(int32_t card, int32_t mode);
void zr_FlexReset(int32_t card);
int32_t allocPhysMem(void** block, uint32_t* bus_address, uint32_t size);
int32_t freePhysMem(void* block);

/* ---- Mailbox link layer (no card mutex unless stated) ---- */
int32_t zr_ClearFatalAccessErrors(int32_t card);
int32_t zrMXI_TxWaitCommand(int32_t card);
int32_t zrMXI_TxWaitCommandShort(int32_t card);
int32_t zrMXI_RxWaitResult(int32_t card, int32_t op);
void zrMXI_RstMxiPtrs(int32_t card);
void zrMXI_RstMxiPtrsShort(int32_t card);
void zrMXI_OpCodeToLink(int32_t card, int32_t op);
void zrMXI_OpCodeToLinkMTX(int32_t card, int32_t op); /* under the card mutex */
int32_t zrMXI_OpCodeToLinkC(int32_t card, int32_t op);
int32_t zrMXI_OpCodeToLinkW(int32_t card, int32_t op);
int32_t zrMXI_OpCodeToLinkZ(int32_t card, int32_t op);
int32_t zrMXI_CheckZrmosBusy(int32_t card);
int32_t CheckZrmosBusy(void);
void zrMXI_ByteToLink(int32_t card, const char* value);
void zrMXI_LongToLink(int32_t card, const int32_t* value);
void zrMXI_DoubleToLink(int32_t card, const double* value);
void zrMXI_WriteLink(int32_t card, const void* data, int32_t length, int32_t alignment);
int32_t zrMXI_ByteFromLink(int32_t card, char* value);
int32_t zrMXI_ByteFromLinkVoid(int32_t card);
int32_t zrMXI_LongFromLink(int32_t card, int32_t* value);
int32_t zrMXI_DoubleFromLink(int32_t card, double* value);
int32_t zrMXI_ReadLink(int32_t card, void* buffer, int32_t length, int32_t alignment);
void zrMXI_SendAchsTab(int32_t card, int32_t* list);
void zrMXI_MonitorWriteData(int32_t card, const void* data, int32_t count);
int32_t zrMXI_MonitorReadData(int32_t card, void* buffer); /* buffer of 10240 bytes */
int32_t zrMXI_CheckZrMosRunning(int32_t card, double seconds);

/* ---- Session start and downloads ---- */
int32_t zmuinit(void* info);
int32_t zmuinit2(void* info);
int32_t zmuinit3(void* info, int32_t ignored, int32_t* board_type);
int32_t InitZmuSystem(void* axis_records);
int32_t InitZmuSystem2(void* axis_records, int32_t ignored, const char* system_file);
int32_t InitZmuSystem3(void* axis_records, void* info, int32_t ignored, const char* system_file,
                       int32_t* model);
int32_t InitZmuSystem4(void* axis_records, void* info, int32_t ignored, const char* system_file,
                       int32_t* model, int32_t* cards);
void ZmuClose(void);
int32_t txbf(const char* file_name);
int32_t txbf2(const char* path);
int32_t txbfErrorReport(const char* name, int32_t code);
int32_t InitZmuErrorReport(int32_t code);
int32_t BootErrorReport(const char* name, int32_t code);

/* ---- One field of the axis record ---- */
int32_t wrjac(ZmuAxisRecord* r);
int32_t wrjvl(ZmuAxisRecord* r);
int32_t wrjtvl(ZmuAxisRecord* r);
int32_t wrhac(ZmuAxisRecord* r);
int32_t wrhvl(ZmuAxisRecord* r);
int32_t wrrp(ZmuAxisRecord* r);
int32_t wrdp(ZmuAxisRecord* r);
int32_t wrdigo(ZmuAxisRecord* r);
int32_t rdepc(ZmuAxisRecord* r);
int32_t rddigo(ZmuAxisRecord* r);
int32_t rdaxst(ZmuAxisRecord* r);
int32_t rdjac(ZmuAxisRecord* r);
int32_t rdjvl(ZmuAxisRecord* r);
int32_t rdjtvl(ZmuAxisRecord* r);
int32_t rdhac(ZmuAxisRecord* r);
int32_t rdhvl(ZmuAxisRecord* r);
int32_t rdmcp(ZmuAxisRecord* r);
int32_t wrmcp(ZmuAxisRecord* r);
int32_t wrjovr(ZmuAxisRecord* r);
int32_t rdjovr(ZmuAxisRecord* r);
int32_t rdsll(ZmuAxisRecord* r);
int32_t wrsll(ZmuAxisRecord* r);
int32_t rdslr(ZmuAxisRecord* r);
int32_t wrslr(ZmuAxisRecord* r);
int32_t rdipw(ZmuAxisRecord* r);
int32_t wripw(ZmuAxisRecord* r);
int32_t rdmpe(ZmuAxisRecord* r);
int32_t wrmpe(ZmuAxisRecord* r);
int32_t rdsdec(ZmuAxisRecord* r);
int32_t wrsdec(ZmuAxisRecord* r);
int32_t wrgf(ZmuAxisRecord* r);
int32_t rdgf(ZmuAxisRecord* r);
int32_t rdlp(ZmuAxisRecord* r);
int32_t wrlp(ZmuAxisRecord* r);
int32_t rdaux(ZmuAxisRecord* r);
int32_t wraux(ZmuAxisRecord* r);
int32_t rifs(ZmuAxisRecord* r);
int32_t rdigi(ZmuAxisRecord* r);
int32_t rdlpndx(ZmuAxisRecord* r);
int32_t wrlpndx(ZmuAxisRecord* r);
int32_t wrtp(ZmuAxisRecord* r);
int32_t rdtpd(ZmuAxisRecord* r);
int32_t rdrpsync(ZmuAxisRecord* r);
int32_t rdauxsync(ZmuAxisRecord* r);
int32_t rdifs(ZmuAxisRecord* r); /* 0, or the failed wait's status with ifs = 0 */

/* ---- Several fields or the whole record ---- */
int32_t rdf(ZmuAxisRecord* r);
int32_t uf(ZmuAxisRecord* r);
int32_t rdap(ZmuAxisRecord* r);

/* ---- One bit (the result is the bit read, 0 after a failed wait) ---- */
int32_t wrdigob(int32_t axis, int32_t bit, int32_t value);
int32_t rddigib(int32_t axis, int32_t bit);
int32_t rdifsb(int32_t axis, int32_t bit);
int32_t rddigob(int32_t axis, int32_t bit);
int32_t rdaxstb(int32_t axis, int32_t bit);

/* ---- Direct reads from the controller's per-axis record (no mailbox command) ---- */
int32_t rdrp(ZmuAxisRecord* r);
int32_t rdrpd(ZmuAxisRecord* r);
int32_t rddp(ZmuAxisRecord* r);
int32_t rddpd(ZmuAxisRecord* r);
int32_t rdtp(ZmuAxisRecord* r);
int32_t rddv(ZmuAxisRecord* r);
int32_t rdauxf(ZmuAxisRecord* r);
int32_t rdaxstf(ZmuAxisRecord* r);
int32_t rdlsm(ZmuAxisRecord* r);
int32_t rddigi(ZmuAxisRecord* r);
int32_t rddigof(ZmuAxisRecord* r);
int32_t rdpeaux(int32_t axis, double* value);

/* ---- Second names ---- */
int32_t rasms(ZmuAxisRecord* r);
int32_t wrasmo(ZmuAxisRecord* r);
int32_t wrasmob(int32_t axis, int32_t bit, int32_t value);
int32_t rdasmi(ZmuAxisRecord* r);
int32_t rdasmib(int32_t axis, int32_t bit);
int32_t rdasms(ZmuAxisRecord* r);
int32_t rdasmsb(int32_t axis, int32_t bit);
int32_t rdasmepc(ZmuAxisRecord* r);
int32_t rdasmo(ZmuAxisRecord* r);
int32_t rdasmob(int32_t axis, int32_t bit);

/* ---- Boot loader and board flash ----
 * Message texts go into the caller's buffer of ZR_LOADER_TEXT_SIZE characters
 * (or none when it is null); they never exceed it. Boot statuses: 0 booted;
 * 10 no file name, 11 file not opened, 12 not ELF, 13 invalid ELF (also a
 * segment outside the card's window), 14 invalid platform, 15 no valid entry
 * address (also when the running software rebooted itself and no image was
 * loaded), 16 verify errors, 32 the kernel did not answer after the start,
 * 100 unknown option, 200 no flash, 201 invalid flash size, 202 the windows
 * cannot be mapped. The flash erases return the driver's status: 0, -1 not
 * possible (no known flash), -2 protected, -5 chip error or time-out; or 202. */
#define ZR_LOADER_TEXT_SIZE 16384
int32_t zrMXI_BootFile(int32_t card, const char* file, char* text, int32_t skipCheck);
int32_t BootFile(const char* file);
int32_t BootFileNPC(const char* file); /* without the check of the image's platform */
int32_t zr_ElfFileLoad(int32_t card, int32_t argc, char** argv, char* text, int32_t skipCheck);
uint32_t zrMXI_GetElfEp(void);
int32_t zr_FlashEraseDevice(int32_t card, char* text);
int32_t zr_FlashEraseSector(int32_t card, int32_t sector, char* text);

/* ---- Board interrupts (selected card, no card mutex) ----
 * The routine runs on a thread of the library, once per interrupt of the board
 * (interrupts that arrive while it runs count as one), with the argument 0. */
int32_t ZMUT5_SetBoardIntRoutine(void (*routine)(int));
void ZMUT5_ResetBoardIntRoutine(void);
int32_t ZMUT5_SetIntMask(int32_t on);
int32_t ZMUT5_SimulateInterrupt(void);

/* ---- Scanner buffer service (selected card) ----
 * SendReqScannerBuffer copies what the controller placed into the 16 MiB host
 * block into destination (which must hold it): the byte count, 0, or a result
 * word with bit 31 set. */
int32_t SendReqScannerBuffer(void* destination, int32_t scanner);
void CleanServiceData(void);
int32_t CleanServiceUsers(void);
/* ==== Task and variable commands ==== */

/* Task status (reply of rdcncts): five int32 of the controller's task record. */
typedef struct ZmuTaskStatus {
    int32_t error;      /* error word */
    int32_t error_line; /* source line of the error */
    int32_t stack_free; /* free stack bytes */
    int32_t run_state;  /* 1 running, 0 stopped, 3 halted by a single step */
    int32_t line;       /* current source line */
} ZmuTaskStatus;

/* Request of rdcbcnct and wrcbcnct: the task, the byte count and the caller's bytes. */
typedef struct ZmuCommonBufferRequest {
    int32_t task;
    int32_t count;
    void* data;
} ZmuCommonBufferRequest;

/* Bytes of the task code file header that getcnctfh returns. */
#define ZMUT5_TASK_FILE_HEADER 588
/* Size of the controller's message buffer: getmsgstr copies at most this many bytes. */
#define ZMUT5_MSGSTR_SIZE 10001
/* The largest common-buffer transfer through the mailbox; larger ones go through the window. */
#define ZMUT5_CBUF_MAILBOX_MAX 1000
/* Entries of the CI and CD areas; rdci and rdcd also take 100 and 1000 as counts. */
#define ZMUT5_COMMON_VARIABLES 1000

int32_t startcnct(int32_t task);
int32_t stopcnct(int32_t task);
int32_t contcnct(int32_t task);
int32_t stepcnct(int32_t task);
int32_t rdcncts(int32_t task, void* status); /* 20 bytes: ZmuTaskStatus */
int32_t getcnctsrclinenr(int32_t task, int32_t* line);
int32_t getcnctfh(int32_t task, char* header); /* ZMUT5_TASK_FILE_HEADER bytes */
/* The task's text, at most size bytes with its NUL: the bytes copied (0 when none). */
int32_t gettskstr(int32_t task, char* text, int32_t size);
/* The controller's message text into a buffer of ZMUT5_MSGSTR_SIZE bytes: the bytes copied. */
int32_t getmsgstr(int32_t index, char* text);
/* The status: 0, 1 task not 0..3, 2 count above the buffer, 3 both, 4 no window or offset;
 * a failed command gives its (negative) status, 39 without a session. */
int32_t rdcbcnct(ZmuCommonBufferRequest* request);
int32_t wrcbcnct(ZmuCommonBufferRequest* request);
/* Common variables: index 0..999; rdci and rdcd with 100 or 1000 copy that many from 0.
 * Another index is refused (-1); 39 when the card has no CI or CD area mapped.
 * `values` is the caller's whole array, not one cell: for a single index the call reads or
 * writes values[index], so the array holds at least index + 1 entries (100 or 1000 for a block). */
int32_t rdci(int32_t index, int32_t* values);
int32_t rdcd(int32_t index, double* values);
int32_t wrci(int32_t index, int32_t* values);
int32_t wrcd(int32_t index, double* values);
int32_t wrci_(int32_t index, int32_t* values);
int32_t ClearCI(int32_t index);
int32_t ClearCI99(void);
/* Stores the application parameters in the board flash when value is 0; sends nothing else. */
int32_t burnaplpar(int32_t value);

/* ==== Recording, timers and further commands ==== */

/* Position recording record (28 bytes, packed to 4). */
#pragma pack(push, 4)
typedef struct LatchParams {
    int32_t axis;
    double start;          /* start time */
    double end;            /* end time */
    int32_t position_unit; /* position unit index */
    int32_t time_unit;     /* time unit index */
} LatchParams;
#pragma pack(pop)

/* Points of a recording table (doubles). */
#define ZMUT5_RECORDING_POINTS 1000
/* The longest block wrBlk sends (length word included). */
#define ZMUT5_BLOCK_MAX 8196
/* The most bytes a block reply (rdBlk, rdIbsActCfg, rdIbsActDiag) can carry: caller buffers
 * hold this many; a longer length from the controller is refused. */
#define ZMUT5_BLOCK_REPLY_MAX 10240
/* Bytes of the correction table of scp, of the point record of spd2d, of the open-loop record
 * of olsr and of the parameter pair of ctru. */
#define ZMUT5_CORRECTION_TABLE 1800
#define ZMUT5_POINT_RECORD 172
#define ZMUT5_OPEN_LOOP_RECORD 20
#define ZMUT5_PARAMETER_PAIR 8

int32_t lpr(LatchParams* record);
int32_t lprs(int32_t* axes, LatchParams* record);
int32_t lps(int32_t axis, int32_t state);
int32_t rdlrpr(LatchParams* record, double* table); /* ZMUT5_RECORDING_POINTS doubles */
int32_t rdldpr(LatchParams* record, double* table);
int32_t gettimers(ZmuAxisRecord* r, int32_t index);
int32_t rdSampleTime(int32_t* us); /* 1, or 0 with *us = 0 after a failed wait */
int32_t rdasmecs(ZmuAxisRecord* r);
int32_t rdrv(int32_t axis, double* value);
int32_t wrledrd(int32_t state);
int32_t wrledyl(int32_t state);
int32_t wrledgn(int32_t state);
int32_t rdledrd(void); /* the state read, 0 after a failed wait */
int32_t rdledyl(void);
int32_t rdledgn(void);
int32_t rdirqpc(void);
int32_t wrBlk(
    const void* block);    /* uint16 length (at most ZMUT5_BLOCK_MAX), uint16 sub-code, data */
int32_t rdBlk(void* data); /* the bytes copied; data holds ZMUT5_BLOCK_REPLY_MAX bytes */
int32_t rdAin(int32_t axis, int32_t channel);
int32_t ctru(const void* pair);
int32_t scp(int32_t axis, const void* table);
int32_t spd2d(const void* record);
int32_t cm(int32_t axis, int32_t* value);
int32_t olsr(const void* record);
int32_t Dummy(void);
int32_t TerminateZrmos(void);
void CpuSoftReset(void);
int32_t SelectIrq(int32_t ignored);
int32_t SelectQpramAddress(int32_t ignored);
void ReadLinkStatus(int32_t* a, int32_t* b);
/* Addresses stay whole: the argument comes back unchanged, 64 bits wide. */
intptr_t IntToPointer(intptr_t value);
intptr_t DblToPointer(const double* address);
intptr_t CharToPointer(const char* address);

/* ==== Controller status, option and value commands ==== */

/* Bytes of the controller status record, of a protected parameter block and of an
 * analog-output table header. */
#define ZMUT5_STATUS_RECORD 240
#define ZMUT5_SECURE_PARAMS 96
#define ZMUT5_AOUT_HEADER 72
/* The longest controller environment name or value, its NUL included (buffer of getEnvStr). */
#define ZMUT5_ENVSTR_SIZE 512
/* The most velocity points of VelToAOut. */
#define ZMUT5_AOUT_POINTS_MAX 8

int32_t rdZmuStatus(void* buffer, int32_t length); /* at most ZMUT5_STATUS_RECORD bytes */
int32_t rdAsmSecureParams(int32_t module, void* block);
int32_t wrAsmSecureParams(int32_t module, const void* block);
int32_t LdSSplineA(int32_t* axes, double* values);
int32_t LdSSplineR(int32_t* axes, double* values);
int32_t ExeSSpline(int32_t* axes, double* values);
int32_t chkIbsOption(void);
int32_t rdIbsActCfg(void* buffer); /* the bytes copied; ZMUT5_BLOCK_REPLY_MAX at most */
int32_t rdIbsActDiag(void* buffer);
int32_t wrModeReg(int32_t value);
int32_t rdModeReg(int32_t* value);
int32_t rdnfrax(int32_t* value);
int32_t wrnfrax(int32_t value);
int32_t wrErrorReg(int32_t value);
int32_t rdErrorReg(int32_t* value);
int32_t rdPosErr(int32_t axis, double* value);
int32_t rdPE(int32_t axis, double* value);
int32_t rdGCR(int32_t axis, int32_t* value);
int32_t wrGCR(int32_t axis, int32_t value);
int32_t rdSpecFunc(int32_t axis, int32_t* value);
int32_t wrSpecFunc(int32_t axis, int32_t value);
int32_t wrMDVel(int32_t axis, double value);
int32_t rdMDVel(int32_t axis, double* value);
int32_t rdMCiS(int32_t axis, int32_t* value);
int32_t wrMaxVel(int32_t axis, double value);
int32_t rdMaxVel(int32_t axis, double* value);
int32_t rdPldVersion(int32_t* value);
int32_t wrMaxAcc(int32_t axis, double value);
int32_t rdMaxAcc(int32_t axis, double* value);
int32_t rdEffRadius(int32_t axis, double* value);
int32_t wrEffRadius(int32_t axis, double value);
int32_t rdOsVersion(int32_t* value);
int32_t rdControllerFlags(int32_t axis, int32_t* value);
int32_t wrControllerFlags(int32_t axis, int32_t value);
int32_t rdlmcpr(LatchParams* record, double* table);
int32_t rdZeroOffset(int32_t axis, double* value);
int32_t wrslsp(int32_t axis, double value);
int32_t rdslsp(int32_t axis, double* value); /* 1, or 0 with *value = 0 after a failed wait */
int32_t accstop(int32_t* axes);
/* name: a NUL-terminated name of at most 511 bytes, in a buffer of ZMUT5_ENVSTR_SIZE bytes that
 * receives the value; the value's length, or a negative status (name untouched). */
int32_t getEnvStr(char* name);
int32_t gettskinfo(int32_t task, int32_t* info);
int32_t rdNumDigIO(int32_t* value);
int32_t rdptp(int32_t axis, double* value);
int32_t rdpir(int32_t* value);
int32_t rddtv(double* values); /* two doubles */
int32_t rdgfaux(int32_t axis, double* value);
int32_t wrgfaux(int32_t axis, double value);
int32_t wrSplineBlockSize(int32_t value);
int32_t rdSplineBlockSize(int32_t* value);
int32_t rdSampleTimeExpansion(int32_t* value);
int32_t wrSampleTimeExpansion(int32_t value);
int32_t wrVBError(int32_t axis, double value);
int32_t rdVBError(int32_t axis, double* value);
/* points: 0..ZMUT5_AOUT_POINTS_MAX velocities; data: channels x points int32 values. */
int32_t VelToAOut(int32_t table, int32_t channels, int32_t points, const double* velocities,
                  const void* data);
int32_t SelectTable(int32_t table, int32_t value);
int32_t rdPcapIndex(int32_t index, int32_t* value);
int32_t rdAxVarInt(int32_t axis, int32_t index, int32_t* value);
int32_t wrAxVarInt(int32_t axis, int32_t index, int32_t value);
int32_t rdAxVarDbl(int32_t axis, int32_t index, double* value);
int32_t wrAxVarDbl(int32_t axis, int32_t index, double value);
int32_t rdSysVarInt(int32_t index, int32_t* value);
int32_t wrSysVarInt(int32_t index, int32_t value);
int32_t rdSysVarDbl(int32_t index, double* value);
int32_t wrSysVarDbl(int32_t index, double value);
int32_t HeaderToAOut(int32_t table, int32_t count, int32_t size, const void* headers);
int32_t rdUsTimer24b(void);

/* ==== Object interface, cam tables and scanner reads ==== */

/* Object access descriptor (28 bytes): handle, access type (1 read, 2 write, 3 through the
 * handle), data type, object type, device number, index, sub-index (buffer calls: the length). */
typedef struct ATDescriptor {
    int32_t handle;
    int32_t AT;
    int32_t DT;
    int32_t BN;
    int32_t DN;
    int32_t I;
    int32_t SI;
} ATDescriptor;

/* The longest buffer wrOptionBuf sends and rdOptionBuf reads. */
#define ZMUT5_OPTION_WRITE_MAX 101400
#define ZMUT5_OPTION_READ_MAX 10140

int32_t freeOptionHandle(int32_t* handle);
int32_t wrOptionInt(ATDescriptor* d, int32_t* value);
int32_t rdOptionInt(ATDescriptor* d, int32_t* value); /* 8 bytes for data type 9 */
int32_t wrOptionDbl(ATDescriptor* d, double* value);
int32_t rdOptionDbl(ATDescriptor* d, double* value);
int32_t wrOptionBuf(ATDescriptor* d, const void* data);
int32_t rdOptionBuf(ATDescriptor* d, void* data);
int32_t wrElCamTable32(const void* table, int32_t length, int32_t cam);
int32_t wrElCamTable64(const void* table, int32_t length, int32_t cam);
int32_t rdScannerStatus(void);
int32_t rdScannerBufferSize(void);
int32_t rdScannerLsm(void);
int32_t rdScannerBuffer(void* destination, int32_t maximum);

#ifdef __cplusplus
#define ZMUT5_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZMUT5_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
ZMUT5_STATIC_ASSERT(sizeof(ZmuTaskStatus) == 20, "task status is 20 bytes");
ZMUT5_STATIC_ASSERT(sizeof(LatchParams) == 28, "recording record is 28 bytes");
ZMUT5_STATIC_ASSERT(offsetof(LatchParams, start) == 4, "start at 4");
ZMUT5_STATIC_ASSERT(offsetof(LatchParams, end) == 12, "end at 12");
ZMUT5_STATIC_ASSERT(offsetof(LatchParams, position_unit) == 20, "position unit at 20");
ZMUT5_STATIC_ASSERT(offsetof(LatchParams, time_unit) == 24, "time unit at 24");
ZMUT5_STATIC_ASSERT(offsetof(ZmuCommonBufferRequest, data) == 8, "caller's bytes at 8");
ZMUT5_STATIC_ASSERT(sizeof(ATDescriptor) == 28, "descriptor is 28 bytes");
ZMUT5_STATIC_ASSERT(offsetof(ATDescriptor, SI) == 24, "sub-index at 24");
#undef ZMUT5_STATIC_ASSERT
/* ---- Files and command lines on the controller ----
 * Controller file names are plain names of the controller's file folder: 1 to 255 characters
 * of [A-Za-z0-9._-], not "." or ".."; anything else is refused with 52 (the controller refuses
 * it too). Local paths give their name part (after the last '/' or '\\'). Statuses: 0; 33 the
 * controller offers no such functions; 38 no mailbox; 52 bad name; 53 the local file cannot be
 * opened; 54 the local file is empty (or too large) or no memory; -1, -4 and the controller's
 * own answers. The exports that return a count or size give a status with bit 31 set. */
int32_t wrFilename(const char* name);
int32_t ecFileToRead(const char* name);           /* size of the file, or status | 0x80000000 */
int32_t ReqSendFileBlock(const char* local_path); /* bytes received, or status | 0x80000000 */
int32_t wrFile(const char* local_path);
/* Command lines: the controller runs only its built-in forms (the kernel log and the EtherCAT
 * diagnosis into a file) and answers -1 for any other line. */
int32_t wrCmdLine(const char* text);
int32_t wrCmdLineX(const char* text);
/* The kernel log (read and cleared) and the EtherCAT diagnosis into the local file: the bytes
 * received, or a negative status. */
int32_t rdDmesg(const char* local_path);
int32_t rdECdiag(const char* local_path);

/* ---- Kernel trace and handshake areas (selected card, no mailbox command, no mutex) ----
 * -1 the area is absent, -2 it has not its size (OSTRACE 204 bytes, HANDSHAKE 8), -4 the trace
 * ring is inconsistent (not a multiple of 4, or not inside the card's window). */
int32_t SetOfflineTrace(void);
int32_t StopTrace(void);
int32_t rdOsTraceBuffer(void* buffer, int32_t maximum);
int32_t wrZmut5Handshake(const int32_t* value);

/* ---- Motion commands (selected card) ----
 * Axis lists: word 0 counts the axes in bits 0..23 (bit 31: one extra word follows the axes,
 * bit 29: two more words follow), then one axis 0..25 per word in bits 0..23. A list of more than
 * 26 axes, an axis outside 0..25, a null array or a point count below 0 is refused with -1
 * before anything is sent. Most motion commands are sent without waiting: 1 once the command
 * was posted, else the failing status; the controller's status words tell the outcome.
 * Path arrays hold a head of k doubles followed by one double per axis number (the value of axis
 * a is element k + a): k = 3 for the linear moves, 6 for the helical ones; circles use the six
 * head doubles, 3-D circles elements 0..9. The axes' values are sent in list order.
 * The head: element 0 the path acceleration, 1 the path velocity, 2 the path end velocity (the
 * velocity the move ends at, into the next queued move; 0 ends it at rest). Circles and
 * helices go on with 3 the arc angle in degrees
 * (its sign the direction), 4 and 5 the centre coordinates of the first and the second listed
 * axis (absolute for mca and mha, relative to the start point for mcr and mhr); 3-D circles
 * with 3 the angle, 4..6 the centre (x, y, z) and 7..9 the plane's normal.
 * Units: every value is in the axes' user units of the system data, as the programs write them
 * (mm with parmake's data): positions and distances in units (absolute targets for mla, mca,
 * mha, distances from the start point for mlr, mcr, mhr), velocities in units per second and
 * accelerations in units per second squared (the axes' time unit of the system data, seconds
 * with parmake's). rddp and rdrp read positions in the same units. */
#define ZMUT5_LINEAR_HEAD 3
#define ZMUT5_CIRCLE_HEAD 6
#define ZMUT5_CIRCLE3D_VALUES 10
#define ZMUT5_LIST_EXTRA_WORD 0x80000000u /* count-word bit: one extra word behind the axes */

int32_t rs(void);          /* reset of the motion system; waits for the echo */
int32_t ra(int32_t* axes); /* reset of the listed axes; waits, then 10 ms */
int32_t azo(int32_t value);
int32_t cl(int32_t* axes); /* close the position loops */
int32_t ol(int32_t* axes); /* open the position loops */
int32_t clv(int32_t* axes);
int32_t jhl(int32_t* axes);
int32_t jhr(int32_t* axes);
int32_t ssms(int32_t* axes); /* start, stop, delete the spooled motion */
int32_t sstps(int32_t* axes);
int32_t sdels(int32_t* axes);
int32_t utrovr(int32_t* axes);
int32_t ms(int32_t* axes);
int32_t js(int32_t* axes); /* stop the jogs */
int32_t RPtoDP(int32_t* axes);
int32_t sstvl(int32_t* axes, double value);
/* Jogs and the home search with index: `tp` of records[axis] for each listed axis. */
int32_t jr(int32_t* axes, ZmuAxisRecord* records);
int32_t ja(int32_t* axes, ZmuAxisRecord* records);
int32_t jhi(int32_t* axes, ZmuAxisRecord* records);

/* Path moves. */
int32_t mlr(int32_t* axes, double* path);
int32_t mla(int32_t* axes, double* path);
int32_t mcr(int32_t* axes, double* path);
int32_t mca(int32_t* axes, double* path);
int32_t mhr(int32_t* axes, double* path);
int32_t mha(int32_t* axes, double* path);
int32_t smlr(int32_t* axes, double* path);
int32_t smla(int32_t* axes, double* path);
int32_t smcr(int32_t* axes, double* path);
int32_t smca(int32_t* axes, double* path);
int32_t smhr(int32_t* axes, double* path);
int32_t smha(int32_t* axes, double* path);
int32_t mca3d(int32_t* axes, double* path);
int32_t mcr3d(int32_t* axes, double* path);
int32_t smca3d(int32_t* axes, double* path);
int32_t smcr3d(int32_t* axes, double* path);
/* As smla and smlr with `extra` stored behind the caller's axes (the list needs room for it). */
int32_t smlai(int32_t* axes, double* path, int32_t extra);
int32_t smlri(int32_t* axes, double* path, int32_t extra);

/* Point tables: n positions, or n triples of position, velocity and time (spvtd). */
int32_t spd(int32_t axis, int32_t n, double* points);
int32_t spda(int32_t axis, int32_t n, double* points, int32_t value);
int32_t spdr(int32_t axis, int32_t n, double* points, int32_t value);
int32_t spvtd(int32_t axis, int32_t n, double* triples);

/* Spooler functions: a function code and its value, queued for one axis or an axis list. */
int32_t ssf(int32_t axis, int32_t code, double value);
int32_t ssfi(int32_t axis, int32_t code, double value, int32_t extra);
int32_t ssfn(int32_t* axes, int32_t code, double value);
int32_t ssfni(int32_t* axes, int32_t code, double value, int32_t extra);

/* Home and zero point. */
int32_t shp(ZmuAxisRecord* r); /* home position of axis `an` := `tp` */
int32_t szp(int32_t axis, double value);
int32_t szpa(int32_t axis, double value);
int32_t szpr(int32_t axis, double value);

/* Per-axis jerk and offsets. The rd... of jerk store the value read (0 after a failed wait);
 * the offsets return the wait's status, and their reads store 0 when it is not 0. */
int32_t wrJerkRel(int32_t axis, double* value);
int32_t rdJerkRel(int32_t axis, double* value);
int32_t wrJerk(int32_t axis, double* value);
int32_t rdJerk(int32_t axis, double* value);
int32_t wrdpoffset(int32_t axis, double* value);
int32_t rddpoffset(int32_t axis, double* value);
int32_t wrdvoffset(int32_t axis, double* value);
int32_t rddvoffset(int32_t axis, double* value);

/* Path values of the controller (override, TROVRST, jerk, acceleration, velocity, target
 * velocity, SHORTPROFILE). wrtrovr, rdtrovr and rdShortProfile return 1 or the failing status;
 * the others the wait's status. A read stores 0 after a failed command. */
int32_t wrtrovr(double* value);
int32_t rdtrovr(double* value);
int32_t rdtrovrst(double* value);
int32_t wrtrovrst(double* value);
int32_t wrtrjerk(double* value);
int32_t rdtrjerk(double* value);
int32_t wrtrac(double* value);
int32_t rdtrac(double* value);
int32_t wrtrvl(double* value);
int32_t rdtrvl(double* value);
int32_t wrtrtvl(double* value);
int32_t rdtrtvl(double* value);
int32_t wrShortProfile(double* value);
int32_t rdShortProfile(double* value);

/* EtherCAT pass-through: the controller's master records, copied byte for byte (master 240,
   slave 416, sync manager 16, PDO 80, PDO entry 84, domain 20, FMMU 28 bytes); 2500 when the
   controller sends a record of another size (the buffer then stays untouched). */
int32_t ec_chk_option(void);
int32_t ec_mxi_attach_master(int32_t master);
int32_t ec_mxi_ioctl_master(int32_t handle, void* data);
int32_t ec_mxi_ioctl_slave(int32_t handle, int32_t slave, void* data);
int32_t ec_mxi_ioctl_slave_sync(int32_t handle, int32_t slave, int32_t sync, void* data);
int32_t ec_mxi_ioctl_slave_sync_pdo(int32_t handle, int32_t slave, int32_t sync, int32_t pdo,
                                    void* data);
int32_t ec_mxi_ioctl_slave_sync_pdo_entry(int32_t handle, int32_t slave, int32_t sync, int32_t pdo,
                                          int32_t entry, void* data);
int32_t ec_mxi_ioctl_domain(int32_t handle, int32_t domain, void* data);
int32_t ec_mxi_ioctl_domain_fmmu(int32_t handle, int32_t domain, int32_t fmmu, void* data);
int32_t ec_mxi_ioctl_domain_data(int32_t handle, int32_t domain, int32_t length, void* data);
int32_t ec_mxi_ioctl_slave_state(int32_t handle, int32_t slave, int32_t state);
int32_t ec_mxi_ioctl_salve_state(int32_t handle, int32_t slave, int32_t state);

#ifdef __cplusplus
}
#endif

#endif /* ZMUT5_H */
