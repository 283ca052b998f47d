/* The folder of run_task's own into which the controller's log is fetched: made fresh under
 * $TMPDIR (or /tmp) before the run, removed with the log at its end. */
#include "log_folder.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int MakeLogFolder(char* path, size_t size) {
    const char* tmp = getenv("TMPDIR");
    if (tmp == NULL || tmp[0] == '\0') tmp = "/tmp";
    const int n = snprintf(path, size, "%s/run_task-XXXXXX", tmp);
    if (n < 0 || (size_t)n + sizeof "/controller.log" > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (mkdtemp(path) == NULL) return -1;
    strcat(path, "/controller.log");
    return 0;
}

void RemoveLogFolder(char* path) {
    remove(path);
    char* slash = strrchr(path, '/');
    if (slash == NULL) return;
    *slash = '\0';
    rmdir(path);
}
