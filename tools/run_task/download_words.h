/* download_words: why the library refused the download of a file, in words for run_task's line
 * "run_task: TASKFILE t16.CNC not downloaded: ...": the file's length against its header (a file
 * cut short), the other controller model it is of, or the words of the library's status. */
#ifndef DOWNLOAD_WORDS_H
#define DOWNLOAD_WORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The reason `status` (a download status of txbf2) has for the file at `path`, into `words`
 * (`size` bytes, cut to fit). */
void DownloadRefusalWords(const char* path, int32_t status, char* words, size_t size);

#ifdef __cplusplus
}
#endif

#endif
