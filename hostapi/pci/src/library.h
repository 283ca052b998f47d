// Process-wide state of the PCI library and the frame of every host transaction.
//
// The card objects live in eight slots (ZmuT5Card); a caller holds a slot's object through a
// shared pointer for the length of one call, so a close from another thread never pulls the
// card away under a running transaction. Each card index has its named mutex "ZmuT5Mutex<n>"
// (ZmuMutex), shared by every process that drives that card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "card.h"

namespace zmu::win {
class NamedMutex;
}

namespace zmu::zmut5 {

inline constexpr std::int32_t kStatusRefused = -1;  // a caller's argument refused, as the controller would

// ---- Cards (ZmuT5Card, PciCardsFound, MiniPortDriverOpened, GLBCARDNR, NrZmus) ----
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
std::int32_t SelectedCardIndex();
void SetSelectedCardIndex(std::int32_t index);
std::int32_t NumberOfCards();  // NrZmus
void SetNumberOfCards(std::int32_t n);
void CountLibraryCall();  // DllAufrufe

// ---- The card mutex ----
// The named mutex of a card index (opened on first use); null for an index outside 0..7 or
// when the name cannot be opened.
win::NamedMutex* CardMutex(std::int32_t index);

// Holds a card's mutex for its lifetime; the wait is 5000 ms. An abandoned mutex (its owner
// died) is taken over.
class CardLock {
public:
    explicit CardLock(std::int32_t index);
    ~CardLock();
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;
    bool held() const { return mutex_ != nullptr; }

private:
    win::NamedMutex* mutex_ = nullptr;
};

// ---- One host transaction ----
enum class SendKind {
    N,  // post, no wait
    C,  // until the controller has taken the command
    W,  // until the echo (-1 an error answer)
    Z,  // until the echo or another answer, which is returned
};

// The frame of every command: the card mutex, the checks, an idle mailbox and both data
// pointers at the start of their areas. While the status is not 0 nothing is written to the
// mailbox and nothing is read from it:
//   39 the card has no mailbox (no session), -4 the mutex could not be had or the card failed
//   an earlier wait, -3 the mailbox did not become idle, -1 the parameters did not fit.
class Transaction {
public:
    explicit Transaction(std::int32_t card);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    std::int32_t status() const { return status_; }
    bool ok() const { return status_ == 0; }
    PciCard& card() { return *card_; }

    void Put(std::int32_t value);
    void Put(double value);
    void PutBlock(const void* data, std::size_t length, std::size_t alignment);
    void PutAxisList(std::int32_t* list);

    // Posts the command (when the status is 0) and waits as the kind says; the wait's status
    // (a Z answer other than the echo is returned as it stands).
    std::int32_t Send(SendKind kind, std::int32_t op);

    // Replies, only after a successful wait; false (nothing copied) otherwise.
    bool Get(std::int32_t& value);
    bool Get(double& value);
    bool GetBlock(void* data, std::size_t length, std::size_t alignment);

    // The int a command export returns: 1 once the transaction ran (the mutex was released),
    // else the failing status.
    std::int32_t Result() const { return status_ == 0 ? 1 : status_; }

private:
    void Refuse() {
        if (status_ == 0) status_ = kStatusRefused;
    }

    std::shared_ptr<PciCard> card_;
    CardLock lock_;
    std::int32_t status_ = 0;
    bool replies_ = false;
};

}  // namespace zmu::zmut5
