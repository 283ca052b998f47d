#include "drivers/flashblk.h"

int ReadFLASHDATA(int) {
    return 0;
}
int WriteFLASHDATA(int) {
    return 0;
}
void CheckConfiguration() {}
