/* example_cli: the command-line manners every example host program and run_task share: --help, a
 * message that names a wrong argument, and a hint when no card with a running controller is found.
 */
#ifndef EXAMPLE_CLI_H
#define EXAMPLE_CLI_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

/* 0, or 2 after naming the first word that looks like an option ("-x", "--x"): the program
 * takes none besides --help. */
static inline int ExampleNoOptions(const char* program, const char* usage, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && (argv[i][1] == '-' || (argv[i][1] >= 'a' && argv[i][1] <= 'z') ||
                                  (argv[i][1] >= 'A' && argv[i][1] <= 'Z')))
            return ExampleBadArgument(program, usage, "unknown option", argv[i]);
    return 0;
}

/* The command line of a program that takes `count` arguments and no option: -1 to go on, else
 * the exit status after --help (0) or after naming what is wrong (2: an option, the arguments
 * missing as `needed` says, one too many). */
static inline int ExampleArguments(const char* program, const char* usage, const char* help,
                                   int argc, char** argv, int count, const char* needed) {
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(usage, help);
    if (ExampleNoOptions(program, usage, argc, argv) != 0) return 2;
    if (argc < count + 1) return ExampleBadArgument(program, usage, needed, NULL);
    if (argc > count + 1)
        return ExampleBadArgument(program, usage, "one argument too many", argv[count + 1]);
    return -1;
}

/* `path` opened for reading ("rb") when it is a regular file (a link to one is followed), else
 * NULL: a FIFO or a device is refused before it is opened, and the open never waits (a FIFO put
 * there meanwhile would hold it), so that no example blocks on a FIFO or reads an endless device.
 */
static inline FILE* ExampleOpenRegular(const char* path) {
    struct stat st;
    if (path == NULL || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return NULL;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return NULL;
    const int flags = fcntl(fd, F_GETFL);
    FILE* f = NULL;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        f = fdopen(fd, "rb");
    if (f == NULL) close(fd);
    return f;
}

/* The task a task file is compiled for: the int32 at its start; -1 when the file is no readable
 * regular file or too short. */
static inline int32_t ExampleTaskOfFile(const char* path) {
    FILE* f = ExampleOpenRegular(path);
    int32_t task = -1;
    if (f) {
        if (fread(&task, sizeof task, 1, f) != 1) task = -1;
        fclose(f);
    }
    return task;
}

/* 0, or 2 after a message when `path` (a system-data file the program names) is no readable
 * regular file: the session would otherwise go on with what the controller holds. */
static inline int ExampleReadableFile(const char* program, const char* usage, const char* path) {
    FILE* f = ExampleOpenRegular(path);
    if (f != NULL) fclose(f);
    return f != NULL ? 0 : ExampleBadArgument(program, usage, "cannot read the file", path);
}

/* A number from the whole of `text` into *value: 0, or 2 after naming the word. */
static inline int ExampleNumber(const char* program, const char* usage, const char* what,
                                const char* text, double* value) {
    char* end = NULL;
    *value = strtod(text, &end);
    if (end == text || *end != '\0' || *value != *value)
        return ExampleBadArgument(program, usage, what, text);
    return 0;
}

/* Once a wait has lasted two seconds: what the program waits for, on standard error. */
static inline void ExampleNoteWait(const char* program, double waited, int* noted, const char* what,
                                   int axis, int32_t status) {
    if (*noted || waited < 2.0) return;
    *noted = 1;
    fprintf(stderr, "%s: still waiting for %s of axis %d (axis status 0x%X)\n", program, what, axis,
            (unsigned)status);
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
