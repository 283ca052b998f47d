/* example_session: the session opening of the example programs on libzmut5.so (C, header only):
 * the session with the first card that runs a controller (ZMU_VCARDS=N narrows the search), the
 * system-data file sent when the controller holds none, and a failed start reported. */
#ifndef EXAMPLE_SESSION_H
#define EXAMPLE_SESSION_H

#include <stdint.h>

#include "example_cli.h"
#include "zmut5.h"

/* 0 once the session runs with the axis records in `records` (26) and the controller's data in
 * *info; else 1 after the library's report of the status and the hint of example_cli.h. */
static inline int ExampleOpenSession(const char* program, const char* system_file,
                                     ZmuAxisRecord* records, ZmuOsInfo* info) {
    int32_t model = 0, cards = 0;
    const int32_t status = InitZmuSystem4(records, info, 0, system_file, &model, &cards);
    if (status == 0) return 0;
    InitZmuErrorReport(status);
    ExampleSessionHint(program, status);
    return 1;
}

#endif
