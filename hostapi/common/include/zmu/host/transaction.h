// The frame of every host command of the PCI libraries, and their card mutexes.
//
// A command is one transaction on a card's mailbox transport (hostapi/mxi) under the card's
// named mutex: the mutex is taken, the mailbox is waited for until the controller has finished
// the last command, the parameters go into the command data, the command number is posted and
// waited for as its kind says, and the replies are read. The single-card and the multi-card
// library run every command export in this frame; the web-service library shares the mutex
// frame (its mutex has a name of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zmu/mxi/mailbox.h"

namespace zmu::win {
class NamedMutex;
}

namespace zmu::host {

// Card indexes of the PCI libraries: 0..7.
inline constexpr std::int32_t kMaxCards = 8;

// A caller's argument refused, as the controller would refuse it.
inline constexpr std::int32_t kStatusRefused = -1;

// Holds a named mutex for its lifetime; the wait is 5000 ms, and a mutex whose owner died while
// holding it is taken over. Every frame that gets its mutex counts one transaction.
class MutexFrame {
  public:
    explicit MutexFrame(win::NamedMutex* mutex);  // null: nothing is held
    ~MutexFrame();
    MutexFrame(const MutexFrame&) = delete;
    MutexFrame& operator=(const MutexFrame&) = delete;
    bool held() const { return mutex_ != nullptr; }
    // Held, and taken over from an owner that died holding it.
    bool taken_over() const { return taken_over_; }

  private:
    win::NamedMutex* mutex_ = nullptr;
    bool taken_over_ = false;
};

// The transactions counted so far in this library (MutexAbfragen).
std::uint32_t TransactionsCounted();

// The named mutex of the card at an index of this process's card list: "ZmuT5Mutex" and, in
// upper-case hexadecimal, the card's position in the full order of the bus, which is the same
// for every process on the machine whatever part of the bus it sees (on a real bus every process
// sees the whole bus, so that is the index). Every process that drives the card shares it, and
// two cards never share one. Opened on first use and never closed. Null for an index outside
// 0..7 or when the name cannot be opened.
win::NamedMutex* CardMutex(std::int32_t index);

// The position in the full bus order of the card at an index of this process's list, or -1 when
// no card is there (its mutex is then named after the index). The library that owns the card
// objects installs it; without one the index is the position.
using CardPosition = std::int64_t (*)(std::int32_t index);
void SetCardPosition(CardPosition position);

// What the library that owns the card objects does with a card whose mutex a frame took over
// from an owner that died holding it: that owner may have died between posting its command and
// ringing the doorbell (the PCI libraries ring for it). Without one nothing is done.
using CardTakenOver = void (*)(std::int32_t index);
void SetCardTakenOver(CardTakenOver taken_over);

// The mutex frame of a card index.
class CardLock : public MutexFrame {
  public:
    explicit CardLock(std::int32_t index);
};

// One command. A mutex taken over from an owner that died holding it first has the controller
// finish the command that owner may have left posted (its doorbell is rung once more). While the
// status is not 0 nothing is written to the mailbox and nothing is read from it:
//   39 the card has no mailbox (no session), -4 the mutex could not be had or the card failed an
//   earlier wait, -3 the mailbox did not become idle, -1 the parameters did not fit.
class Transaction {
  public:
    // A command on `mailbox` (null: the card has none) under `mutex`. The shared pointer keeps
    // the card's transport alive while the command runs.
    Transaction(std::shared_ptr<mxi::Mailbox> mailbox, win::NamedMutex* mutex);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    std::int32_t status() const { return status_; }
    bool ok() const { return status_ == 0; }

    void Put(std::int32_t value);
    void Put(double value);
    void PutBlock(const void* data, std::size_t length, std::size_t alignment);
    // The axis list; the flag bits of the caller's count word are cleared once it is sent.
    void PutAxisList(std::int32_t* list);

    // Posts the command (when the status is 0) and waits as the kind says; the wait's status (a
    // Z answer other than the echo is returned as it stands).
    std::int32_t Send(mxi::SendKind kind, std::int32_t op);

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

    std::shared_ptr<mxi::Mailbox> mailbox_;
    MutexFrame lock_;
    std::int32_t status_ = 0;
    bool replies_ = false;
};

}  // namespace zmu::host
