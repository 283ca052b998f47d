#include "drivers/sdi.h"

#include "records.h"

int FullSDI = 0;
namespace {
int failing_receives = 0;
}
std::int32_t SdiAxisUsed = 0;

void SDIInit() {
    SdiAxisUsed = FullSDI ? 4 : 0;
    SysGlobal->ioflags &= ~zmu::wire::kIoflagStarted;
}
void sdi_reset() {}
void SDIReset() {}
void SendSdiResetData(int) {}
void FetchResetData() {
    SysGlobal->pldrev = 0;
    SysGlobal->pldrevopt = 0;
}
void SendSdiTxData() {}
int FetchSdiRxData() {
    if (failing_receives <= 0) return 0;
    failing_receives -= 1;
    return -1;
}
void SdiFailNextReceives(int count) {
    failing_receives = count;
}
void SdiSetDefOutputs(int) {}
