// Seam: the analog-input converter (AD7606).
//
// The analog-input issue replaces this file. Until then the converter interface is reported
// absent (`RxOptionData` 0), so the sample cycle never reads it.
#pragma once

extern int RxOptionData;

void AD7606SetupEnvironment();
void AD7606Read();
