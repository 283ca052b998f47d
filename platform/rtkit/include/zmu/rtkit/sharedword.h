// Waits on a 32-bit word of memory that the host shares with a card (a word of the mailbox): the
// host's side of the board's zmu::board::wake_shared_word_waiters (zmu/board/sync.h), with which
// the controller wakes every host thread that sleeps on the word once it has changed it.
#pragma once

#include <cstdint>

namespace zmu::rtkit {

// Sleeps while `*word` holds `expected`, until a wake on the word or at most `timeout_ns`
// (negative: no limit). Returns false when the time ran out; true otherwise (woken, the word no
// longer held `expected`, or a signal came first): the caller looks at the word again.
bool wait_shared_word(std::uint32_t* word, std::uint32_t expected, std::int64_t timeout_ns);

}  // namespace zmu::rtkit
