/*
 * Defines the converter flag as 0 and leaves both converter calls empty.
 */
#include "adc_seam.h"

int RxOptionData = 0;

void AD7606SetupEnvironment() {}
void AD7606Read() {}
