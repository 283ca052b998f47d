// PciCard: one controller card of the PCI library, made of the parts that each own one concern:
//
//   windows()    the card search, the device table, the windows through the real-time kit and the
//                board's identity (card_windows.h);
//   link()       the mailbox transaction: waits, sends and packing of the card's mailbox
//                transport (card_link.h);
//   directory()  the mailbox's location and its directory: GDC records, common variables, trace
//                and handshake areas, the controller's PCI-configuration table (card_directory.h);
//   console()    the console exchange through the mailbox (card_console.h);
//   control()    the board timer, delays and resets (card_control.h);
//   interrupts() the board interrupts (interrupt.h).
//
// The card itself only ties them together: it builds them in their order, and where a step
// touches several of them (closing the windows, the soft reset) it runs the step across them.
#pragma once

#include <cstdint>
#include <memory>

#include "card_console.h"
#include "card_control.h"
#include "card_directory.h"
#include "card_link.h"
#include "card_windows.h"

namespace zmu::zmut5 {

class InterruptHandler;

class PciCard {
  public:
    explicit PciCard(std::int32_t index);
    ~PciCard();
    PciCard(const PciCard&) = delete;
    PciCard& operator=(const PciCard&) = delete;

    std::int32_t index() const { return index_; }

    CardWindows& windows() { return windows_; }
    const CardWindows& windows() const { return windows_; }
    CardLink& link() { return link_; }
    CardDirectory& directory() { return directory_; }
    const CardDirectory& directory() const { return directory_; }
    CardConsole& console() { return console_; }
    BoardControl& control() { return control_; }
    InterruptHandler& interrupts();

    // Forgets the windows and everything found through them (the interrupts, the mailbox, the
    // directory); UnMapPhysMem also closes the board.
    void ClearMemspacePointers();
    void UnMapPhysMem();
    // The soft reset with boot value `mode`, after which the mailbox is located anew.
    void LocalCpuSoftReset(std::int32_t mode);

  private:
    std::int32_t index_;
    CardWindows windows_;
    CardLink link_;
    BoardControl control_{windows_};
    CardConsole console_{link_};
    CardDirectory directory_{windows_, link_, control_, console_};
    std::unique_ptr<InterruptHandler> interrupts_;
};

}  // namespace zmu::zmut5
