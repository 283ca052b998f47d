// The flash parameter block and the configuration check.
//
// Filled by the flash-block driver; until it is built the block image in `SysGlobal` is left as
// start-up cleared it, reads and writes succeed without touching the flash, and the
// configuration check marks nothing.
#pragma once

// 0, or -1 when the block could not be read.
int ReadFLASHDATA(int check);
// 0, or -1 when the block could not be written.
int WriteFLASHDATA(int keep);
void CheckConfiguration();
