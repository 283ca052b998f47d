#include "drivers/adc.h"

int RxOptionData = 0;

void AD7606SetupEnvironment() {}
void AD7606Read() {}
