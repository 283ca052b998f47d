#include "card.h"

#include "interrupt.h"

namespace zmu::zmut5 {

PciCard::PciCard(std::int32_t index) : index_(index), windows_(index) {}

PciCard::~PciCard() {
    UnMapPhysMem();
}  // also the teardown of ZMUT5_ResetBoardIntRoutine

InterruptHandler& PciCard::interrupts() {
    if (!interrupts_) interrupts_ = std::make_unique<InterruptHandler>(*this);
    return *interrupts_;
}

void PciCard::ClearMemspacePointers() {
    interrupts_.reset();  // its routine is not called once the windows are gone
    windows_.ClearWindows();
    link_.mailbox().detach();
    directory_.Clear();
}

void PciCard::UnMapPhysMem() {
    ClearMemspacePointers();
    windows_.CloseBoard();
}

void PciCard::LocalCpuSoftReset(std::int32_t mode) {
    if (control_.LocalCpuSoftReset(mode)) directory_.GetpMxiDev();
}

}  // namespace zmu::zmut5
