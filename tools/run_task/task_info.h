/* task_info: what a host program learns about a task from its task code file and from the
 * controller's task status: the axes the program moves, the source line of an error, and a text
 * for each task error code (the controller reports the codes as numbers only). */
#ifndef TASK_INFO_H
#define TASK_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The axes that the motion instructions of the task code file list, in rising order, into
 * axes[26]: their count, or -1 when the file is no task code file. */
int TaskAxesOfFile(const char* task_file, int32_t axes[26]);

/* An axis that the program makes an object drive: it writes the object's field that names the
 * axis (a cam's slave axis). axis is -1 when the value written is computed, not a constant. */
typedef struct DrivenAxis {
    int32_t axis;
    int32_t index;      /* the object's number (a cam's I) */
    const char* object; /* "cam" */
} DrivenAxis;

/* The axes that the task code file's object writes name as driven (each write once, at most 26),
 * into driven[26]: their count, or -1 when the file is no task code file. */
int TaskDrivenAxesOfFile(const char* task_file, DrivenAxis driven[26]);

/* 1 when the task code writes the system variable `name` ("TRTVL", "TU", ...), 0 when it never
 * does, -1 when the file is no task code file or the name no system variable. */
int TaskWritesSystemVariable(const char* task_file, const char* name);

/* The common variables CI[0..count-1] and CD[0..count-1] that the task code can store into:
 * writes_ci[k] and writes_cd[k] are 1 when an instruction of the code may write CI[k] or CD[k]
 * (a store by constant index names its variable; a store by computed index, and the axis values
 * a DIN part program hands over, may write any), else 0. 0, or -1 when the file is no task code
 * file (then every entry is 1: nothing is known not to be written). */
int TaskCommonWrites(const char* task_file, int count, int* writes_ci, int* writes_cd);

/* The task's number from the task code file's header, or -1 when it cannot be read. */
int32_t TaskNumberOfFile(const char* task_file);

/* Line `line` (from 1) of the source file that the task code file names in its header, looked
 * for beside the task code file, into text[size] without its line end: 0, or -1 when the
 * source or the line is not there. */
int TaskSourceLine(const char* task_file, int32_t line, char* text, size_t size);

/* What the task's code holds at source line `line`, where a task without an error has stopped:
 * kTaskEnded when no STOP or hand-over stands there (the program ended there, its END or the
 * first line after a program end that reset the task, when its run has ended; a stop from outside
 * the program, by the host or another task, when it has not), kTaskHandedOver when it stopped after
 * starting another task that is to continue it (STARTCNCT n, STOP: a DIN part program hands its M,
 * S, T, D and other G codes over to task 0 this way), kTaskStopped for a plain STOP, -1 when the
 * file cannot be read. *other receives the task that was started (hand-over only). */
enum { kTaskEnded = 0, kTaskHandedOver = 1, kTaskStopped = 2 };
int TaskStopKind(const char* task_file, int32_t line, int32_t* other);

/* The name of axis `axis` ("A1", "X", ...) and its distance unit ("mm", "deg", ...) from the
 * system-data file, into name[name_size] and unit[unit_size]: 0, or -1 (both then "axis N" and
 * "units") when the file cannot be read. */
int AxisLabel(const char* system_file, int axis, char* name, size_t name_size, char* unit,
              size_t unit_size);

/* The causes of a task error word, "; "-separated, into text[size] (always NUL-terminated). */
void TaskErrorText(int32_t error, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
