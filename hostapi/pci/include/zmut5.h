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
    char revision[40];       /* "OS ZMU-7100 V2.60", NUL-terminated */
    int32_t axes;            /* number of axes configured on the controller */
    int32_t sysdata_loaded;  /* 0: the controller has no system data */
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

/* ---- Files and command lines on the controller ----
 * Controller file names are plain names of the controller's file folder: 1 to 255 characters
 * of [A-Za-z0-9._-], not "." or ".."; anything else is refused with 52 (the controller refuses
 * it too). Local paths give their name part (after the last '/' or '\\'). Statuses: 0; 33 the
 * controller offers no such functions; 38 no mailbox; 52 bad name; 53 the local file cannot be
 * opened; 54 the local file is empty (or too large) or no memory; -1, -4 and the controller's
 * own answers. The exports that return a count or size give a status with bit 31 set. */
int32_t wrFilename(const char* name);
int32_t ecFileToRead(const char* name);        /* size of the file, or status | 0x80000000 */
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

#ifdef __cplusplus
}
#endif

#endif /* ZMUT5_H */
