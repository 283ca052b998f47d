// Virtual cards for the tests, made through the board's vcard library.
//
// Each test process keeps to six consecutive card numbers of its own, claimed
// machine-wide with the other tests' (zmu/testing/cards.h).
#pragma once

#include "zmu/simboard/vcard.h"
#include "zmu/testing/cards.h"

#include <map>
#include <unistd.h>

namespace zmu::rtkit::test {

inline constexpr unsigned kTestCards = 6;
inline unsigned first_test_card() {
    static const zmu::testcards::ClaimedCards cards(kTestCards);
    return cards.first();
}

// Board side: creates cards (1 MiB of RAM) and removes them at the end.
class Boards {
  public:
    ~Boards() {
        for (auto& [n, card] : cards_) board::vcard::Card::unlink(n);
    }
    // The k-th card of this test (0..kTestCards-1).
    board::vcard::Card& create(unsigned k) {
        unsigned n = first_test_card() + k;
        auto [it, fresh] = cards_.emplace(n, board::vcard::Card::create(n, 1u << 20));
        return it->second;
    }

  private:
    std::map<unsigned, board::vcard::Card> cards_;
};

}  // namespace zmu::rtkit::test
