// Virtual cards for the tests, made through the board's vcard library.
//
// Each test process keeps to card numbers of its own: six numbers from
// 4004 + 10 k, all ending in 4..9, so that they never meet the numbers of
// the simulated board's tests (ending in 0..3) or a real board program's.
#pragma once

#include "zmu/board/vcard.h"

#include <map>
#include <unistd.h>

namespace zmu::rtkit::test {

inline unsigned first_test_card() { return 4004 + 10 * (static_cast<unsigned>(getpid()) % 400); }
inline constexpr unsigned kTestCards = 6;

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
