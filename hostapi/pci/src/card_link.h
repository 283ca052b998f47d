// CardLink: the mailbox transaction of a card of the PCI library, under the names of the
// library's link layer.
//
// The exchange itself (the waits with their poll limits and the fatal-access state, the sends
// with the doorbell, the packing by the alignment rule) is the mailbox transport of hostapi/mxi
// with its steps counted per card; the card's directory attaches it to the mailbox in the RAM
// window. Everything a caller hands in (lengths, alignments, axis numbers, axis-list counts) is
// checked before a byte is copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/mxi/mailbox.h"

namespace zmu::zmut5 {

class CardLink {
  public:
    // The card's mailbox transport (attached while the card has a mailbox).
    mxi::Mailbox& mailbox() { return mailbox_; }
    std::byte* mxidev() const { return mailbox_.area().data(); }

    // ---- Waits and sends (each wait step is 3 µs) ----
    std::int32_t TxWaitCommand();       // while the command word > 0: 0 / -3
    std::int32_t TxWaitCommandShort();  // while the command word != 0, short limit: 0 / -3
    // Waits as TxWaitCommand (or the short variant) and puts both data pointers at the start of
    // their areas in any case; returns the wait's status.
    std::int32_t RstMxiPtrs();
    std::int32_t RstMxiPtrsShort();
    // The sends write nothing while the card fails its waits at once (fatal-access state).
    void OpCodeToLink(std::int32_t op);
    std::int32_t OpCodeToLinkC(std::int32_t op);  // until the command word changes: 0 / -4
    std::int32_t OpCodeToLinkW(std::int32_t op);  // until the echo: 0 / -1 / -4
    std::int32_t OpCodeToLinkZ(std::int32_t op);  // echo 0, another answer as it stands, -4
    std::int32_t RxWaitResult(std::int32_t op);
    std::int32_t RxWaitCommand(std::int32_t op);
    std::int32_t RxWaitResultZ(std::int32_t op);
    std::int32_t CheckZrmosBusy() const;
    void ClearFatalAccessErrors() { mailbox_.reset_steps(); }
    // True while every wait with the long limit fails at once.
    bool Failed() const { return mailbox_.failed(); }
    void RingDoorbell(std::int32_t value);

    // ---- Packing; false or 0 (nothing copied) when the item would leave its area ----
    bool ByteToLink(char value);
    bool LongToLink(std::int32_t value);
    bool DoubleToLink(double value);
    bool WriteLink(const void* data, std::size_t length, std::size_t alignment);
    std::int32_t ByteFromLink(char* value);
    std::int32_t ByteFromLinkVoid();
    std::int32_t LongFromLink(std::int32_t* value);
    std::int32_t DoubleFromLink(double* value);
    std::int32_t ReadLink(void* buffer, std::size_t length, std::size_t alignment);
    // The axis list: count word, (count & 0xFFFFFF) axes, the extra words of bits 31 and 29,
    // which are cleared in the caller's count word once sent. Nothing is written (false) when
    // the list does not fit into the command data.
    bool SendAchsTab(std::int32_t* list);

  private:
    std::int32_t Wait(mxi::Until until, std::int32_t op, std::int32_t limit);
    std::int32_t Send(mxi::SendKind kind, std::int32_t op);

    mxi::Mailbox mailbox_{mxi::StepCount::per_card};
};

}  // namespace zmu::zmut5
