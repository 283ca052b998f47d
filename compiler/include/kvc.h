/* The compiler library kvc: compiles QPL programs and DIN 66025 part programs into task code
 * files and hands back the messages of the last compile.
 *
 * Settings made by the setter functions stay in force for every later compile of the process;
 * the messages of the last compile stay readable until the next one. Calls are serialised: one
 * compile runs at a time. Texts are NUL-terminated 8-bit strings. */
#ifndef KVC_H
#define KVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compile (or only check) a QPL source for `axes` axes (1 to 26): 0 on success (warnings
 * allowed), else the code of the first message. The task number is that of SetTaskNum. */
int32_t QplCompile(const char* source, int32_t axes);
int32_t QplSyntaxCheck(const char* source, int32_t axes);
/* The same for a DIN 66025 part program; its task number is always 3. */
int32_t CncCompile(const char* source, int32_t axes);
int32_t CncSyntaxCheck(const char* source, int32_t axes);

/* Interpolation axes of DIN 66025 programs: bit n = axis n; 0 = all axes. Returns 0. */
int32_t DefIpolAxis(int32_t mask);

/* Messages of the last compile: their number (0 to 100), and per index the line, the text (at
 * least 257 bytes) and the file name (at least 261 bytes). An index out of range gives line 0
 * and empty texts. */
int32_t GetErrNum(void);
int32_t GetErrLine(void);
int32_t GetErrLineX(int32_t index);
int32_t GetErrText(char* text);
int32_t GetErrTextX(char* text, int32_t index);
int32_t GetErrFileName(char* name);
int32_t GetErrFileNameX(char* name, int32_t index);

/* Paths: the system-data file (below 256 characters), the DIN 66025 pre- and post-include
 * files and the output file (at most 250 characters; an empty output path returns to the name
 * derived from the source). A path that is too long returns 1 and keeps the old value. */
int32_t SetSystemDatName(const char* path);
int32_t SetPreIncFileName(const char* path);
int32_t SetPostIncFileName(const char* path);
int32_t SetCncFileName(const char* path);

/* Stored for the caller; no compile depends on them. */
int32_t SetUnits(void* table, int32_t code);
int32_t SetUserSpecCode(void* table);
/* A double passed as its low and high 32-bit halves. */
int32_t SetTRVL(int32_t low, int32_t high);
int32_t SetTRAC(int32_t low, int32_t high);

/* Task number of QPL compiles; returns it. */
int32_t SetTaskNum(int32_t task);
/* Nonzero: every DIN 66025 block needs its N word; returns the inverted flag. */
int32_t UseLineNumbers(int32_t flag);
/* Nonzero: DIN 66025 address words in any case; returns 1 or 0. */
int32_t SetCaseInsensitive(int32_t flag);

/* Name of axis 0 to 25 from the system-data file, read anew (at least 12 bytes): the axis
 * number, -1 out of range (empty text), -2 when the file cannot be read (text untouched). */
int32_t GetSymAxisName(int32_t axis, char* name);

#ifdef __cplusplus
}
#endif

#endif
