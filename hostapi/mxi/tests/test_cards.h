// Card numbers for the mailbox tests: four consecutive numbers of this test process, claimed
// machine-wide with the other tests' (zmu/testing/cards.h).
#pragma once

#include "zmu/testing/cards.h"

namespace zmu::mxi::test {

class ClaimedCards : public zmu::testcards::ClaimedCards {
  public:
    ClaimedCards() : zmu::testcards::ClaimedCards(4) {}

    // Card k of this test (0 to 3).
    unsigned card(unsigned k = 0) const { return (*this)[k]; }
};

}  // namespace zmu::mxi::test
