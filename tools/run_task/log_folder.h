/* log_folder: where the files of a run's controller log go: a folder of run_task's own, made fresh
 * under $TMPDIR (or /tmp) and removed at the run's end, so that nothing stays behind (a second
 * signal removes it too, interrupt.h). */
#ifndef LOG_FOLDER_H
#define LOG_FOLDER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the folder: `path` (`size` bytes) receives FOLDER/controller.log, the file through which
 * the controller's log is fetched. 0, or -1 with errno (ENAMETOOLONG when the name does not fit).
 */
int MakeLogFolder(char* path, size_t size);

/* Removes the log and its folder (`path` as MakeLogFolder made it; `path` is cut to the folder's
 * name). */
void RemoveLogFolder(char* path);

#ifdef __cplusplus
}
#endif

#endif
