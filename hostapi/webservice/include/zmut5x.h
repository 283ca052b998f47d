/* zmut5x.h: the web-service host library libzmut5x.so.
 *
 * A program opens a connection to the controller's SOAP service with ZmuT5XOpen and passes the
 * handle it receives as the first argument of every export; ZmuT5Close closes it. Every remote
 * call runs under the named mutex of the connection's device file name ("ZmuT5XMutex" and the
 * name), shared by every connection and process that uses that name. A failed call is counted
 * and reported to the connection's error routine with its status and the export's name.
 *
 * Call statuses: 0 success; -1 no input (connection closed, read or write failed or timed out);
 * 1 client fault; 2 server fault; 3 another element than the response; 4 type mismatch; 5 XML
 * not well-formed; 6 no element; 7 array index beyond the array; 8 mustUnderstand; 9 namespace;
 * 12 other fault; 14 HTTP request instead of a response; 15 out of memory, or an array or text of
 * a reply beyond the library's bounds (64 MiB; a whole reply beyond them ends as -1); 16 nil;
 * 17 duplicate id; 18 missing id; 19 href to another type;
 * 20 TCP (host not resolved, refused, connect time-out); 21 HTTP error; 26 version mismatch;
 * 201..599 the HTTP status of a response other than 200, 400 and 500. */
#ifndef ZMUT5X_H
#define ZMUT5X_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The connection handle (opaque). */
typedef struct ZmuT5XConnection ZmuT5XConnection;

/* The caller's error routine: the status of the failed call and the export's name. Its result
 * is ignored. It runs on the calling thread with the connection's mutex held. */
typedef int32_t (*DllErrorRoutine)(int32_t status, const char* name);

/* Results of ZmuT5XOpen and ZmuT5Close besides the service's own. */
#define ZMUT5X_OPEN_FAILED 500   /* no record or call context, or the service did not answer */
#define ZMUT5X_HANDLE_IN_USE 502 /* the handle variable was not null, or there is none */
#define ZMUT5X_NOT_OPEN 503      /* null handle, or a connection without a remote handle */
#define ZMUT5X_NOT_REACHED 504   /* the service could not be reached or did not answer in time */

/* Opens a connection to the service at `url` (null: http://localhost:10001) for the device
 * file `device` on the controller; `connect_timeout` in seconds, or microseconds when negative,
 * none when 0. The record is handed out through `*handle` (which must be null on entry) also when
 * the result is 500 or 504; close it with ZmuT5Close. */
int32_t ZmuT5XOpen(const char* url, int32_t unused, const char* device, int32_t connect_timeout,
                   ZmuT5XConnection** handle);
/* Closes the remote device (when the open gave a remote handle) and frees the record. */
int32_t ZmuT5Close(ZmuT5XConnection* handle);

int32_t ZMUT5_SetDllErrorRoutine(ZmuT5XConnection* handle, DllErrorRoutine routine);
int32_t ZMUT5_ResetDllErrorRoutine(ZmuT5XConnection* handle);

int32_t DllEntryPoint(void* module, int32_t reason, void* reserved);
int32_t WEP(int32_t unused);

/* Message boxes with the texts of a file transfer's, the start-up's and a boot's status codes
 * (code 0 shows nothing). */
void txbfErrorReport(ZmuT5XConnection* handle, const char* file_name, int32_t code);
void InitZmuErrorReport(ZmuT5XConnection* handle, int32_t code);
void BootErrorReport(ZmuT5XConnection* handle, const char* boot_file_name, int32_t code);

/* ---- Commands ----
 * The caller's axis record: 240 bytes, packed to 4; programs keep 26 of them, indexed by axis
 * number. An axis list is a count word (0..26) followed by that many axis numbers (0..25); a list
 * outside those ranges is refused before any call. */
#pragma pack(push, 4)
typedef struct ZmuAxisRecord {
    int32_t an;
    double kp, ki, kd, kpl, kfca, kfcv;
    double jac, jvl, jtvl, jovr, hac, hvl;
    double rp, dp, tp, dv, lp, aux;
    double sll, slr, ipw, mpe, sdec, gf;
    int32_t mcp, axst, lsm, epc, digi, digo, ifs;
    int32_t scratch[4];
} ZmuAxisRecord;
#pragma pack(pop)

/* The OS information block of the start-up (48 bytes). */
typedef struct ZmuOsInfo {
    char revision[40];
    int32_t axes;
    int32_t sysdata_loaded;
} ZmuOsInfo;

#ifdef __cplusplus
static_assert(sizeof(ZmuAxisRecord) == 240, "axis record is 240 bytes");
static_assert(offsetof(ZmuAxisRecord, gf) == 188, "gf at 188");
static_assert(offsetof(ZmuAxisRecord, mcp) == 196, "mcp at 196");
static_assert(sizeof(ZmuOsInfo) == 48, "OS information block is 48 bytes");
#endif

/* One field of the record of axis `r->an`: read into the field, or the field written. */
// The declarations as a list, laid out by hand.
// clang-format off
#define ZMUT5X_DECLARE_RECORD(name) void name(ZmuT5XConnection* handle, ZmuAxisRecord* r);
ZMUT5X_DECLARE_RECORD(rddp) ZMUT5X_DECLARE_RECORD(rdrp) ZMUT5X_DECLARE_RECORD(rddpd)
ZMUT5X_DECLARE_RECORD(rdrpd) ZMUT5X_DECLARE_RECORD(rdtp) ZMUT5X_DECLARE_RECORD(rdtpd)
ZMUT5X_DECLARE_RECORD(rddv) ZMUT5X_DECLARE_RECORD(rdlp) ZMUT5X_DECLARE_RECORD(rdlpndx)
ZMUT5X_DECLARE_RECORD(rdaux) ZMUT5X_DECLARE_RECORD(rdhac) ZMUT5X_DECLARE_RECORD(rdhvl)
ZMUT5X_DECLARE_RECORD(rdjac) ZMUT5X_DECLARE_RECORD(rdjvl) ZMUT5X_DECLARE_RECORD(rdjtvl)
ZMUT5X_DECLARE_RECORD(rdjovr) ZMUT5X_DECLARE_RECORD(rdsll) ZMUT5X_DECLARE_RECORD(rdslr)
ZMUT5X_DECLARE_RECORD(rdipw) ZMUT5X_DECLARE_RECORD(rdmpe) ZMUT5X_DECLARE_RECORD(rdsdec)
ZMUT5X_DECLARE_RECORD(rdgf)
ZMUT5X_DECLARE_RECORD(wrrp) ZMUT5X_DECLARE_RECORD(wrdp) ZMUT5X_DECLARE_RECORD(wrlp)
ZMUT5X_DECLARE_RECORD(wrlpndx) ZMUT5X_DECLARE_RECORD(shp) ZMUT5X_DECLARE_RECORD(wraux)
ZMUT5X_DECLARE_RECORD(wrjac) ZMUT5X_DECLARE_RECORD(wrjvl) ZMUT5X_DECLARE_RECORD(wrjtvl)
ZMUT5X_DECLARE_RECORD(wrjovr) ZMUT5X_DECLARE_RECORD(wrhac) ZMUT5X_DECLARE_RECORD(wrhvl)
ZMUT5X_DECLARE_RECORD(wrsll) ZMUT5X_DECLARE_RECORD(wrslr) ZMUT5X_DECLARE_RECORD(wripw)
ZMUT5X_DECLARE_RECORD(wrmpe) ZMUT5X_DECLARE_RECORD(wrsdec) ZMUT5X_DECLARE_RECORD(wrgf)
ZMUT5X_DECLARE_RECORD(rdaxst) ZMUT5X_DECLARE_RECORD(rdlsm) ZMUT5X_DECLARE_RECORD(rdepc)
ZMUT5X_DECLARE_RECORD(rddigi) ZMUT5X_DECLARE_RECORD(rdigi) ZMUT5X_DECLARE_RECORD(rddigo)
ZMUT5X_DECLARE_RECORD(rdifs) ZMUT5X_DECLARE_RECORD(rifs) ZMUT5X_DECLARE_RECORD(rdmcp)
ZMUT5X_DECLARE_RECORD(wrdigo) ZMUT5X_DECLARE_RECORD(wrmcp)
ZMUT5X_DECLARE_RECORD(rasms) ZMUT5X_DECLARE_RECORD(rdasms) ZMUT5X_DECLARE_RECORD(rdasmi)
ZMUT5X_DECLARE_RECORD(rdasmo) ZMUT5X_DECLARE_RECORD(rdasmepc) ZMUT5X_DECLARE_RECORD(wrasmo)
// clang-format on
#undef ZMUT5X_DECLARE_RECORD

    /* Bits: the bit read (0 when the call failed); wrdigob writes one. */
    int32_t rdaxstb(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rdifsb(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rddigib(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rddigob(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rdAin(ZmuT5XConnection* handle, int32_t axis, int32_t channel);
int32_t rdasmsb(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rdasmib(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
int32_t rdasmob(ZmuT5XConnection* handle, int32_t axis, int32_t bit);
void wrdigob(ZmuT5XConnection* handle, int32_t axis, int32_t bit, int32_t value);
void wrasmob(ZmuT5XConnection* handle, int32_t axis, int32_t bit, int32_t value);

/* Axis-set commands on an axis list; jr, ja and jhi send the tp of each listed axis's record. */
void cl(ZmuT5XConnection* handle, int32_t* axes);
void ol(ZmuT5XConnection* handle, int32_t* axes);
void ra(ZmuT5XConnection* handle, int32_t* axes);
void ssms(ZmuT5XConnection* handle, int32_t* axes);
void sstps(ZmuT5XConnection* handle, int32_t* axes);
void sdels(ZmuT5XConnection* handle, int32_t* axes);
void jhl(ZmuT5XConnection* handle, int32_t* axes);
void jhr(ZmuT5XConnection* handle, int32_t* axes);
void ms(ZmuT5XConnection* handle, int32_t* axes);
void js(ZmuT5XConnection* handle, int32_t* axes);
void utrovr(ZmuT5XConnection* handle, int32_t* axes);
void jr(ZmuT5XConnection* handle, int32_t* axes, ZmuAxisRecord* records);
void ja(ZmuT5XConnection* handle, int32_t* axes, ZmuAxisRecord* records);
void jhi(ZmuT5XConnection* handle, int32_t* axes, ZmuAxisRecord* records);

/* Commands of one value, and reads of one value (0 when the call failed). */
void rs(ZmuT5XConnection* handle);
void azo(ZmuT5XConnection* handle, int32_t value);
void startcnct(ZmuT5XConnection* handle, int32_t task);
void stopcnct(ZmuT5XConnection* handle, int32_t task);
void contcnct(ZmuT5XConnection* handle, int32_t task);
void stepcnct(ZmuT5XConnection* handle, int32_t task);
void wrledrd(ZmuT5XConnection* handle, int32_t state);
void wrledyl(ZmuT5XConnection* handle, int32_t state);
void wrledgn(ZmuT5XConnection* handle, int32_t state);
void lps(ZmuT5XConnection* handle, int32_t axis, int32_t value);
int32_t rdledrd(ZmuT5XConnection* handle);
int32_t rdledyl(ZmuT5XConnection* handle);
int32_t rdledgn(ZmuT5XConnection* handle);

/* Task variables: element [index] of the caller's array written or read (rdci and rdcd read the
 * whole block into the array for index 100 or 1000: 4 or 8 bytes times the index). */
void wrci(ZmuT5XConnection* handle, int32_t index, int32_t* values);
void wrcd(ZmuT5XConnection* handle, int32_t index, double* values);
void rdci(ZmuT5XConnection* handle, int32_t index, int32_t* values);
void rdcd(ZmuT5XConnection* handle, int32_t index, double* values);

/* Tasks: status (20 bytes), text (returns the controller's count after the text, 0 when the call
 * failed), load of a file already on the controller (the service's result; 0 without a call). */
void rdcncts(ZmuT5XConnection* handle, int32_t task, void* status);
int32_t gettskstr(ZmuT5XConnection* handle, int32_t task, char* text, int32_t length);
int32_t txbf(ZmuT5XConnection* handle, const char* file_name);

/* Session start by the service with a system-data file on the controller: at most 26 axis
 * records and a 40-character revision text with its NUL are copied. The reply's result. */
int32_t InitZmuSystem(ZmuT5XConnection* handle, ZmuAxisRecord* records, ZmuOsInfo* info,
                      const char* system_file, int32_t* board_type);

/* Further value reads and writes. Results where the call's outcome shows: rdPldVersion,
 * rdOsVersion, gettskinfo, rddpoffset, rddvoffset, rdgfaux, rdZeroOffset, wrdpoffset, wrdvoffset,
 * wrgfaux 0 on success and 1 on failure; rdSampleTime and rdslsp 1 on success and 0 on failure;
 * rdNumDigIO 0 or 1 (a failure is neither counted nor reported); rdptp always 0; the others 0. */
int32_t rdirqpc(ZmuT5XConnection* handle);
int32_t rdScannerBufferSize(ZmuT5XConnection* handle);
int32_t rdScannerStatus(ZmuT5XConnection* handle);
int32_t rdScannerLsm(ZmuT5XConnection* handle);
int32_t ZmuT5GetSigUrgError(ZmuT5XConnection* handle);
int32_t rdModeReg(ZmuT5XConnection* handle, int32_t* value);
int32_t rdErrorReg(ZmuT5XConnection* handle, int32_t* value);
int32_t rdPldVersion(ZmuT5XConnection* handle, int32_t* value);
int32_t rdOsVersion(ZmuT5XConnection* handle, int32_t* value);
int32_t rdSampleTime(ZmuT5XConnection* handle, int32_t* value);
int32_t rdNumDigIO(ZmuT5XConnection* handle, int32_t* value);
int32_t getcnctsrclinenr(ZmuT5XConnection* handle, int32_t task, int32_t* value);
int32_t gettskinfo(ZmuT5XConnection* handle, int32_t task, int32_t* value);
int32_t wrModeReg(ZmuT5XConnection* handle, int32_t* value);
int32_t wrErrorReg(ZmuT5XConnection* handle, int32_t* value);
int32_t burnaplpar(ZmuT5XConnection* handle, int32_t value);
int32_t zrMXI_OpCodeToLinkMTX(ZmuT5XConnection* handle, int32_t number);
int32_t ZmuT5CpuSoftReset(ZmuT5XConnection* handle);
int32_t ZmuT5StopOS(ZmuT5XConnection* handle);
int32_t rdptp(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdJerkRel(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdrv(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdMDVel(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdEffRadius(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdslsp(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rddpoffset(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rddvoffset(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdgfaux(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdZeroOffset(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrJerkRel(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrMDVel(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrEffRadius(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrslsp(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrdpoffset(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrdvoffset(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t wrgfaux(ZmuT5XConnection* handle, int32_t axis, double* value);
int32_t rdtrovr(ZmuT5XConnection* handle, double* value);
int32_t wrtrovr(ZmuT5XConnection* handle, double* value);
int32_t szp(ZmuT5XConnection* handle, int32_t axis, double value);
int32_t szpa(ZmuT5XConnection* handle, int32_t axis, double value);
int32_t szpr(ZmuT5XConnection* handle, int32_t axis, double value);

/* Axis-set commands with the caller's block (168 bytes for the linear, 48 for the circular, 192
 * for the helical moves, 28 for lprs), block writes (ctru 8, lpr 28, olsr 20 bytes). */
// clang-format off
#define ZMUT5X_DECLARE_BLOCK(name) void name(ZmuT5XConnection* handle, int32_t* axes, const void* block);
ZMUT5X_DECLARE_BLOCK(mlr) ZMUT5X_DECLARE_BLOCK(mla) ZMUT5X_DECLARE_BLOCK(smlr) ZMUT5X_DECLARE_BLOCK(smla)
ZMUT5X_DECLARE_BLOCK(mcr) ZMUT5X_DECLARE_BLOCK(mca) ZMUT5X_DECLARE_BLOCK(smcr) ZMUT5X_DECLARE_BLOCK(smca)
ZMUT5X_DECLARE_BLOCK(mhr) ZMUT5X_DECLARE_BLOCK(mha) ZMUT5X_DECLARE_BLOCK(smhr) ZMUT5X_DECLARE_BLOCK(smha)
ZMUT5X_DECLARE_BLOCK(lprs)
// clang-format on
#undef ZMUT5X_DECLARE_BLOCK
                void ctru(ZmuT5XConnection* handle, const void* block);
void lpr(ZmuT5XConnection* handle, const void* block);
void olsr(ZmuT5XConnection* handle, const void* block);

/* Block reads and exchanges. A reply shorter than the length an export copies (or longer than
 * the caller's area where the reply's own length is copied) fails the call: it is counted and
 * reported, and nothing is copied. */
/* The transfer record of a task's common buffer: its 32-bit pointer word goes to the controller
 * as 0 (a host address means nothing there); the data stay in `data`. */
typedef struct ZmuT5XTransferRecord {
    int32_t start;
    int32_t count;
    void* data;
} ZmuT5XTransferRecord;
/* The 28-byte object descriptor: handle, then six int32 words. */
typedef struct ZmuT5XDescriptor {
    int32_t words[7];
} ZmuT5XDescriptor;
/* The caller's buffer of getEnvStr holds at least this many bytes; longer values fail the call. */
#define ZMUT5X_ENVSTR_MAX 256
void getcnctfh(ZmuT5XConnection* handle, int32_t task, void* header); /* 588 bytes */
void rdap(ZmuT5XConnection* handle, ZmuAxisRecord* r);
void rdlrpr(ZmuT5XConnection* handle, void* header, void* area); /* 28 and 8000 bytes */
void rdldpr(ZmuT5XConnection* handle, void* header, void* area);
void rdlmcpr(ZmuT5XConnection* handle, void* header, void* area);
int32_t rdScannerBuffer(ZmuT5XConnection* handle, void* buffer, int32_t length);
void rdZmuStatus(ZmuT5XConnection* handle, void* buffer, int32_t length);
void rdAsmSecureParams(ZmuT5XConnection* handle, int32_t value, void* area); /* 96 bytes */
int32_t rdcbcnct(ZmuT5XConnection* handle, ZmuT5XTransferRecord* record);
int32_t wrcbcnct(ZmuT5XConnection* handle, ZmuT5XTransferRecord* record);
int32_t rdOptionInt(ZmuT5XConnection* handle, ZmuT5XDescriptor* d, int32_t* value);
int32_t wrOptionInt(ZmuT5XConnection* handle, ZmuT5XDescriptor* d, int32_t* value);
int32_t rdOptionDbl(ZmuT5XConnection* handle, ZmuT5XDescriptor* d, double* value);
int32_t wrOptionDbl(ZmuT5XConnection* handle, ZmuT5XDescriptor* d, double* value);
int32_t getEnvStr(ZmuT5XConnection* handle, char* text);
void scp(ZmuT5XConnection* handle, int32_t axis, const void* table); /* 1800 bytes */
int32_t wrElCamTable64(ZmuT5XConnection* handle, const void* table, int32_t length, int32_t cam);
int32_t wrElCamTable32(ZmuT5XConnection* handle, const void* table, int32_t length, int32_t cam);

/* Filter and the service's own start-up steps. */
void uf(ZmuT5XConnection* handle, ZmuAxisRecord* r);
void rdf(ZmuT5XConnection* handle, ZmuAxisRecord* r);
void ssf(ZmuT5XConnection* handle, int32_t axis, int32_t command, double value);
int32_t BootFile(ZmuT5XConnection* handle, const char* boot_file_name);
int32_t ZmuT5CheckOSRunning(ZmuT5XConnection* handle, double timeout_seconds);

/* Entries that do nothing on this transport (the first nine run the call frame). */
void spd(ZmuT5XConnection* handle, int32_t a, int32_t b, int32_t c);
void spvtd(ZmuT5XConnection* handle, int32_t a, int32_t b, int32_t c);
void ssfn(ZmuT5XConnection* handle, int32_t a, int32_t b, int32_t c, int32_t d);
void wrBlk(ZmuT5XConnection* handle, void* a);
int32_t getmsgstr(ZmuT5XConnection* handle, void* a, int32_t b);
int32_t rdBlk(ZmuT5XConnection* handle, void* a);
int32_t zmuinit(ZmuT5XConnection* handle, int32_t a);
int32_t FlashFile(ZmuT5XConnection* handle, const char* a);
void rdPosErr(ZmuT5XConnection* handle, int32_t axis, double* value);
void rdasmecs(ZmuT5XConnection* handle, void* a);
int32_t rdDriverVersion(ZmuT5XConnection* handle);
int32_t rdSysVarInt(ZmuT5XConnection* handle, int32_t a, void* b);
int32_t rdSysVarDbl(ZmuT5XConnection* handle, int32_t a, void* b);
int32_t wrSysVarInt(ZmuT5XConnection* handle, int32_t a, void* b);
int32_t wrSysVarDbl(ZmuT5XConnection* handle, int32_t a, void* b);
int32_t rdAxVarInt(ZmuT5XConnection* handle, int32_t a, int32_t b, void* c);
int32_t rdAxVarDbl(ZmuT5XConnection* handle, int32_t a, int32_t b, void* c);
int32_t wrAxVarInt(ZmuT5XConnection* handle, int32_t a, int32_t b, void* c);
int32_t wrAxVarDbl(ZmuT5XConnection* handle, int32_t a, int32_t b, void* c);

/* ---- Files on the controller ----
 * Streams are 64-bit ids of the service (0: nothing opened). */
int64_t fopenX(ZmuT5XConnection* handle, const char* name, const char* mode);
int32_t fcloseX(ZmuT5XConnection* handle, int64_t stream);
int32_t fremoveX(ZmuT5XConnection* handle, const char* name);
/* size x count bytes, computed in 64 bits; an overflow or a negative value sends nothing, 0. */
int64_t fwriteX(ZmuT5XConnection* handle, const void* data, int32_t size, int32_t count,
                int64_t stream);
/* At most size x count bytes of the reply reach the buffer. */
int32_t freadX(ZmuT5XConnection* handle, void* buffer, int32_t size, int32_t count, int64_t stream);
/* At most size - 1 bytes and a NUL reach the buffer; *text gets the buffer, or null at the end. */
void fgetsX(ZmuT5XConnection* handle, char* buffer, int32_t size, int64_t stream, char** text);
int64_t ftellX(ZmuT5XConnection* handle, int64_t stream);
int32_t fseekX(ZmuT5XConnection* handle, int64_t stream, int64_t offset, int32_t whence);
/* Directory lists: the library's own types of the service (the same declarations). */
#ifndef ZMUT5X_GENERATED_TYPES
struct zmut5api__DirEntryDetails {
    int32_t st_dev_, st_ino_, st_mode_, st_nlink_, st_uid_, st_gid_, st_rdev_, st_size_,
        st_blksize_, st_blocks_, st_atime_, st_mtime_, st_ctime_;
};
typedef struct zmut5api__DirNode_ {
    char* FileName;
    struct zmut5api__DirEntryDetails* EntryDetails;
    struct zmut5api__DirNode_* next;
} zmut5api__DirNode;
typedef struct ResultDirectoryList_ {
    int32_t error;
    zmut5api__DirNode* dirnode;
} ResultDirectoryList;
#endif
/* Two calls make one use: with a list, the call fills it (valid until the connection's next
 * call); then with a null list, the first call's failure is reported and the list freed. 0. */
int32_t readdirX(ZmuT5XConnection* handle, const char* dirname, ResultDirectoryList* list);
int32_t lstatX(ZmuT5XConnection* handle, const char* filename, ResultDirectoryList* list);
/* Copies a local file to the controller: 0 copied whole, 1 local file not opened, 2 remote file
 * not opened, 3 a write or the close failed or wrote short. */
int32_t TransferFileToRemoteSystem(ZmuT5XConnection* handle, const char* local_name,
                                   const char* remote_name);

#ifdef __cplusplus
}
#endif

#endif
