/* example_cli: the command-line manners every example host program shares: --help, a message
 * that names a wrong argument, and a hint when no card with a running controller is found. */
#ifndef EXAMPLE_CLI_H
#define EXAMPLE_CLI_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 1 when the command line holds --help or -h. */
static inline int ExampleWantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return 1;
    return 0;
}

/* The usage and the description on standard output; exit status 0. */
static inline int ExampleHelp(const char* usage, const char* description) {
    fputs(usage, stdout);
    fputs(description, stdout);
    return 0;
}

/* "PROGRAM: PROBLEM 'ARGUMENT'" and the usage on standard error; exit status 2. */
static inline int ExampleBadArgument(const char* program, const char* usage, const char* problem,
                                     const char* argument) {
    if (argument != NULL)
        fprintf(stderr, "%s: %s: '%s'\n", program, problem, argument);
    else
        fprintf(stderr, "%s: %s\n", program, problem);
    fputs(usage, stderr);
    return 2;
}

/* After a failed session start: what the status means for a user of the virtual cards. The
 * session's codes 31 (no controller found) and 32 (operating system not loaded or stopped). */
static inline void ExampleSessionHint(const char* program, int32_t status) {
    const char* cards = getenv("ZMU_VCARDS");
    fprintf(stderr, "%s: the session did not start: status %d\n", program, (int)status);
    if (status == 31 || status == 32)
        fprintf(stderr,
                "%s: no card with a running controller found%s%s%s; start one with "
                "\"zmuboard --card N\" and pick it with ZMU_VCARDS=N\n",
                program, cards ? " (ZMU_VCARDS=" : "", cards ? cards : "", cards ? ")" : "");
}

#endif
