/*
 * Gives the mailbox transport the names of the link layer and adds a uniform answer for a card
 * without a mailbox. A transaction usually starts with RstMxiPtrs, which waits and rewinds the
 * data pointers, then packs its arguments, sends an operation code and unpacks the reply. Waits
 * and sends pass through Wait and Send, which differ by condition, operation code and poll limit.
 */
#include "card_link.h"

#include "zmu/wire/status.h"

namespace zmu::zmut5 {

namespace wire = zmu::wire;

// ---- Waits and sends (the transport's, with the card's step counter) -------------------------

std::int32_t CardLink::Wait(mxi::Until until, std::int32_t op, std::int32_t limit) {
    // Without a mailbox the status is kInitNoMailbox, and the transport is not called.
    return mailbox_.attached() ? mailbox_.wait(until, op, limit) : wire::kInitNoMailbox;
}

std::int32_t CardLink::Send(mxi::SendKind kind, std::int32_t op) {
    return mailbox_.attached() ? mailbox_.send(kind, op) : wire::kInitNoMailbox;
}

std::int32_t CardLink::TxWaitCommand() {
    return Wait(mxi::Until::not_busy, 0, mxi::kLongPolls);
}
std::int32_t CardLink::TxWaitCommandShort() {
    return Wait(mxi::Until::idle, 0, mxi::kShortPolls);
}

// Unlike TxWaitCommand this goes through start(), since the data pointers must be reset as well as
// the command word waited for.
std::int32_t CardLink::RstMxiPtrs() {
    return mailbox_.attached() ? mailbox_.start(mxi::Until::not_busy, mxi::kLongPolls)
                               : wire::kInitNoMailbox;
}

std::int32_t CardLink::RstMxiPtrsShort() {
    return mailbox_.attached() ? mailbox_.start(mxi::Until::idle, mxi::kShortPolls)
                               : wire::kInitNoMailbox;
}

void CardLink::RingDoorbell(std::int32_t value) {
    mailbox_.ring(static_cast<std::uint32_t>(value));
}

// Drops the status of the send; a caller that needs the outcome has to wait for it separately, for
// instance with RxWaitResult.
void CardLink::OpCodeToLink(std::int32_t op) {
    Send(mxi::SendKind::N, op);
}
std::int32_t CardLink::OpCodeToLinkC(std::int32_t op) {
    return Send(mxi::SendKind::C, op);
}
std::int32_t CardLink::OpCodeToLinkW(std::int32_t op) {
    return Send(mxi::SendKind::W, op);
}
std::int32_t CardLink::OpCodeToLinkZ(std::int32_t op) {
    return Send(mxi::SendKind::Z, op);
}

std::int32_t CardLink::RxWaitResult(std::int32_t op) {
    // The poll limit depends on the operation code, whereas the other two receive waits use the
    // fixed long limit.
    return Wait(mxi::Until::echo, op, mxi::EchoLimit(op));
}

std::int32_t CardLink::RxWaitCommand(std::int32_t op) {
    return Wait(mxi::Until::taken, op, mxi::kLongPolls);
}

std::int32_t CardLink::RxWaitResultZ(std::int32_t op) {
    return Wait(mxi::Until::answer, op, mxi::kLongPolls);
}

std::int32_t CardLink::CheckZrmosBusy() const {
    // A card without a mailbox gives 0, the same as an idle command word.
    return mailbox_.attached() ? mailbox_.command_word() : 0;
}

// ---- Packing (the transport's, by the alignment rule) -----------------------------------------

bool CardLink::WriteLink(const void* data, std::size_t length, std::size_t alignment) {
    return mailbox_.put_block(data, length, alignment);
}

bool CardLink::ByteToLink(char value) {
    return WriteLink(&value, 1, 1);
}
bool CardLink::LongToLink(std::int32_t value) {
    return mailbox_.put_int(value);
}
bool CardLink::DoubleToLink(double value) {
    return mailbox_.put_double(value);
}

std::int32_t CardLink::ReadLink(void* buffer, std::size_t length, std::size_t alignment) {
    // Turns the transport's yes or no into a byte count: the full length or 0, never a part.
    return mailbox_.get_block(buffer, length, alignment) ? static_cast<std::int32_t>(length) : 0;
}

std::int32_t CardLink::ByteFromLink(char* value) {
    // Null is refused here because ReadLink with a null buffer is what ByteFromLinkVoid uses on
    // purpose; a caller's null must not be taken for that request.
    return value ? ReadLink(value, 1, 1) : 0;
}
std::int32_t CardLink::ByteFromLinkVoid() {
    return ReadLink(nullptr, 1, 1);
}
std::int32_t CardLink::LongFromLink(std::int32_t* value) {
    return value ? ReadLink(value, 4, 4) : 0;
}
std::int32_t CardLink::DoubleFromLink(double* value) {
    return value ? ReadLink(value, 8, 8) : 0;
}

// The list is not const because its count word is changed once the list has been sent.
bool CardLink::SendAchsTab(std::int32_t* list) {
    return mailbox_.put_axis_list(list);
}

}  // namespace zmu::zmut5
