// Seam: the flash parameter block and the configuration check.
//
// The flash-block issue replaces this file. Until then the block image in `SysGlobal` is left as
// start-up cleared it, reads and writes succeed without touching the flash, and the
// configuration check marks nothing.
#pragma once

// 0, or -1 when the block could not be read.
int ReadFLASHDATA(int check);
// 0, or -1 when the block could not be written.
int WriteFLASHDATA(int keep);
void CheckConfiguration();
