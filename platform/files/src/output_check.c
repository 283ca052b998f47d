/* The end-of-program check of standard output and standard error (output_check.h). */
#define _GNU_SOURCE
#include "zmu/files/output_check.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* g_program = "program";
static int g_registered = 0;
static int g_failed = 0;   /* a write of the program's output failed */
static int g_reported = 0; /* and standard error was told */
static int g_error = 0;    /* its errno, when known */

static void Report(const char* what, int error) {
    if (g_reported) return;
    g_reported = 1;
    if (error != 0)
        fprintf(stderr, "%s: %s cannot be written: %s\n", g_program, what, strerror(error));
    else
        fprintf(stderr, "%s: %s cannot be written: a write failed\n", g_program, what);
    fflush(stderr);
}

void zmu_output_failed(const char* what, int error) {
    g_failed = 1;
    if (g_error == 0) g_error = error;
    Report(what, error);
}

/* The errno of a stream's lost output: from its last flush, else from an earlier failure. */
static int LostOutput(FILE* stream) {
    errno = 0;
    if (fflush(stream) != 0) return errno != 0 ? errno : EIO;
    return ferror(stream) ? -1 : 0;
}

static void CheckAtExit(int status, void* unused) {
    (void)unused;
    const int out = LostOutput(stdout);
    if (out != 0) zmu_output_failed("standard output", out > 0 ? out : g_error);
    const int err = LostOutput(stderr);
    if (err != 0) g_failed = 1;
    if (!g_failed) return;
    fflush(NULL); /* the program's other streams, which _exit would not flush */
    _exit(status != 0 ? status : ZMU_EXIT_OUTPUT_LOST);
}

void zmu_check_output_at_exit(const char* program) {
    g_program = program != NULL ? program : program_invocation_short_name;
    if (g_registered) return;
    g_registered = 1;
    on_exit(CheckAtExit, NULL);
}
