/* What a program wrote to its standard output and standard error must have arrived: a program
 * whose output is lost (a full disk under "program > log 2>&1", a closed pipe) says so on standard
 * error where it can and ends with a status other than 0. For every program of the system, C and
 * C++ alike (zmu_output_check, a C library without dependencies). */
#ifndef ZMU_FILES_OUTPUT_CHECK_H
#define ZMU_FILES_OUTPUT_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The status a program ends with when its output was lost and it would otherwise end with 0. */
enum { ZMU_EXIT_OUTPUT_LOST = 1 };

/* Called first in main: at the program's end (a return from main or exit()), standard output and
 * standard error are flushed; when a write to either failed, "PROGRAM: standard output cannot be
 * written: REASON" goes to standard error (when that still works) and the program ends with its
 * own status, or ZMU_EXIT_OUTPUT_LOST in place of 0. A null `program` is the name the program
 * was started by. */
void zmu_check_output_at_exit(const char* program);

/* For writers that flush standard output themselves or write to it by descriptor (a log sink): a
 * write of `what` ("standard output", "the log") failed with the errno `error`. Says so on
 * standard error at once (once per program), and the program's end is then not 0. */
void zmu_output_failed(const char* what, int error);

#ifdef __cplusplus
}
#endif

#endif
