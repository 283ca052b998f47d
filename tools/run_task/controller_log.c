/* The controller's log of one run, and the lines run_task judges it by. */
#include "controller_log.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "../common/example_cli.h"
#include "zmut5.h"
#include "../common/wall_clock.h"

/* The log into `path` (read and cleared there): 0, or -1. The library first probes for the
 * controller's file functions and waits only a few milliseconds for that answer, so a busy
 * controller is asked again. */
static int Fetch(const char* path) {
    for (int i = 0; i < 50; ++i) {
        if (rdDmesg(path) >= 0) return 0;
        Nap(2 * 1000);
    }
    return -1;
}

void ControllerLogClear(const char* path) {
    if (Fetch(path) == 0) remove(path);
}

/* One read of the log into *log: 1 when it could be read. */
static int ReadOnce(const char* path, ControllerLog* log) {
    FILE* f = Fetch(path) == 0 ? ExampleOpenRegular(path) : NULL;
    if (f == NULL) return 0;
    char line[kLogLineSize];
    while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0' || log->count == kLogLines) continue;
        snprintf(log->lines[log->count], kLogLineSize, "%s", line);
        log->shown[log->count++] = 0;
    }
    fclose(f);
    remove(path);
    return 1;
}

void ControllerLogRead(const char* path, int want_text, ControllerLog* log) {
    memset(log, 0, sizeof *log);
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (attempt > 0) Nap(50 * 1000);
        log->read |= ReadOnce(path, log);
        if (!want_text || log->count > 0) break;
    }
}

/* The text of a line after its time stamp ("[    3.197097] A1: ..." gives "A1: ..."). */
static const char* Body(const char* line) {
    if (line[0] != '[') return line;
    const char* end = strstr(line, "] ");
    return end != NULL ? end + 2 : line;
}

int ControllerLogAxis(const char* line) {
    line = Body(line);
    if (line[0] != 'A' || line[1] < '1' || line[1] > '9') return -1;
    char* end = NULL;
    const long n = strtol(line + 1, &end, 10);
    return end != NULL && *end == ':' && n >= 1 && n <= 26 ? (int)n - 1 : -1;
}

int ControllerLogOfTask(const char* line, int task) {
    char head[32];
    snprintf(head, sizeof head, "Task %d,", task);
    return strncmp(Body(line), head, strlen(head)) == 0;
}

int ControllerLogRefused(const char* line, int task) {
    return ControllerLogOfTask(line, task) && strstr(Body(line), " refused") != NULL;
}

int ControllerLogNeverStarted(const char* line) {
    return strstr(line, "never started") != NULL ||
           strstr(line, "waited behind a spooler wait") != NULL;
}

int ControllerLogShowTask(ControllerLog* log, int task, FILE* to, const char* prefix) {
    int shown = 0;
    for (int i = 0; i < log->count; ++i) {
        if (log->shown[i] || !ControllerLogOfTask(log->lines[i], task)) continue;
        fprintf(to, "%s%s\n", prefix, log->lines[i]);
        log->shown[i] = 1;
        ++shown;
    }
    return shown;
}

int ControllerLogShowOthers(ControllerLog* log, FILE* to, const char* prefix) {
    int shown = 0;
    for (int i = 0; i < log->count; ++i) {
        const char* body = Body(log->lines[i]);
        if (log->shown[i] || ControllerLogAxis(body) >= 0 || strncmp(body, "Task ", 5) == 0)
            continue;
        fprintf(to, "%s%s\n", prefix, log->lines[i]);
        log->shown[i] = 1;
        ++shown;
    }
    return shown;
}
