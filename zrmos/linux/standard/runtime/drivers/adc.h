// The analog-input converter (AD7606) as start-up and the sample cycle use it.
//
// Filled by the analog-input driver; until it is built the converter interface is reported
// absent (`RxOptionData` 0), so the sample cycle never reads it.
#pragma once

extern int RxOptionData;

void AD7606SetupEnvironment();
void AD7606Read();
