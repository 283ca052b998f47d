// Process-wide state of the PCI library, and the frame of its commands on its cards.
//
// The card objects live in eight slots (ZmuT5Card); a caller holds a slot's object through a
// shared pointer for the length of one call, so a close from another thread never pulls the
// card away under a running transaction. The card mutexes, the mutex frame and the frame of a
// command (Transaction) are the host libraries' common ones (hostapi/common).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "api.h"
#include "card.h"
#include "zmu/host/reports.h"
#include "zmu/host/transaction.h"

namespace zmu::zmut5 {

using host::BootErrorText;
using host::CardLock;
using host::InitErrorText;
using host::kErrorCaption;
using host::KitError;
using host::kMaxCards;
using host::kStatusRefused;
using host::Messages;
using host::ShowReport;
using host::TransferErrorText;
using mxi::SendKind;

// ---- Cards (ZmuT5Card, PciCardsFound, MiniPortDriverOpened, NrZmus) ----
std::shared_ptr<PciCard> CardAt(std::int32_t index);
// zrKS_Open: 1 when the kit is open (now or already), 0 when it cannot be opened.
std::int32_t OpenKit();
bool KitOpen();
// The card search: the first one after the kit's opening creates the eight card objects, later
// ones report the count; 0, 31 (no card) or 34 (kit not open); `found` receives PciCardsFound.
std::int32_t FindCards(std::span<const std::uint32_t> ids, std::int32_t* found);
// Nothing while the kit is closed; -1: all eight objects and the kit; another index: that
// object only.
void CloseCards(std::int32_t card);
std::int32_t NumberOfCards();  // NrZmus
void SetNumberOfCards(std::int32_t n);
void CountLibraryCall();  // DllAufrufe

// Library unload: the scanner service's own block is freed and its view given back.
void ReleaseScannerService();

// The mailbox transport of a card index while the card has a mailbox (it keeps the card object
// alive); null otherwise.
std::shared_ptr<mxi::Mailbox> MailboxOf(std::int32_t index);

// One command on `card` (see host::Transaction for the statuses).
class Transaction : public host::Transaction {
  public:
    explicit Transaction(CardRef card)
        : host::Transaction(MailboxOf(card.index), host::CardMutex(card.index)) {}
};

}  // namespace zmu::zmut5
