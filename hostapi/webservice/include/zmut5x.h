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
#define ZMUT5X_OPEN_FAILED 500      /* no record or call context, or the service did not answer */
#define ZMUT5X_HANDLE_IN_USE 502    /* the handle variable was not null, or there is none */
#define ZMUT5X_NOT_OPEN 503         /* null handle, or a connection without a remote handle */
#define ZMUT5X_NOT_REACHED 504      /* the service could not be reached or did not answer in time */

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

#ifdef __cplusplus
}
#endif

#endif
