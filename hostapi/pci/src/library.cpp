#include "library.h"

#include <atomic>
#include <mutex>

#include "kit.h"
#include "selected.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

// Exported (zmut5.h): the number of cards the latest search matched.
std::int32_t PciCardsFound = 0;

namespace zmu::zmut5 {

namespace {

// The library's state. It is never destroyed, so that the library's detach (which closes the
// cards) finds it intact whatever order the process tears its objects down in.
struct State {
    std::mutex cards_lock;                      // the slots and the kit flag
    std::shared_ptr<PciCard> cards[kMaxCards];  // ZmuT5Card
    bool kit_open = false;                      // the kit's driver is open
    bool cards_created = false;                 // MiniPortDriverOpened: the eight objects exist
};

State& S() {
    static State* state = new State;
    return *state;
}

std::atomic<std::int32_t> g_selected{0};        // GLBCARDNR
std::atomic<std::int32_t> g_cards_found{0};     // NrZmus
std::atomic<std::uint32_t> g_library_calls{0};  // DllAufrufe

}  // namespace

std::shared_ptr<PciCard> CardAt(std::int32_t index) {
    if (index < 0 || index >= kMaxCards) return nullptr;
    std::lock_guard<std::mutex> g(S().cards_lock);
    return S().cards[index];
}

namespace {

// The card's position on the whole bus (slot order: 32 slots per bus), whatever part of the bus
// this process sees: the card mutex is named after it. -1 when no card is at the index.
std::int64_t CardBusPosition(std::int32_t index) {
    const std::shared_ptr<PciCard> card = CardAt(index);
    if (!card || !card->windows().found()) return -1;
    const PciBusData& at = card->windows().GetBusDataSelectedCard();
    return static_cast<std::int64_t>(at.bus) * 32 + at.slot;
}

[[maybe_unused]] const bool g_position_installed = (host::SetCardPosition(CardBusPosition), true);

// A card mutex taken over from an owner that died holding it: the command that owner may have
// posted without ringing is rung for.
void RingForTheDeadOwner(std::int32_t index) {
    const std::shared_ptr<PciCard> card = CardAt(index);
    if (card && card->link().mxidev() != nullptr) card->link().mailbox().ring_posted();
}

[[maybe_unused]] const bool g_taken_over_installed =
    (host::SetCardTakenOver(RingForTheDeadOwner), true);

}  // namespace

std::int32_t OpenKit() {
    std::lock_guard<std::mutex> g(S().cards_lock);
    S().kit_open = true;  // the virtual bus needs no driver
    return 1;
}

bool KitOpen() {
    std::lock_guard<std::mutex> g(S().cards_lock);
    return S().kit_open;
}

namespace {

// The card object of slot `index` over the functions of the bus: found or not.
std::shared_ptr<PciCard> NewCard(int index, std::span<const rtkit::PciFunction> functions,
                                 std::span<const std::uint32_t> ids) {
    auto card = std::make_shared<PciCard>(index);
    if (card->windows().FindCard(functions, ids)) card->windows().SetupDevices();
    return card;
}

bool BoardReplaced(const std::shared_ptr<PciCard>& card) {
    return card && card->windows().KitCard() != nullptr && card->windows().KitCard()->replaced();
}

// A card whose board program was started again after its windows were mapped gets a new object
// at the same place (its windows are mapped anew by the next session start); calls that still
// hold the old object finish on it. Called with the cards' lock held.
void RenewReplacedCards(std::span<const std::uint32_t> ids) {
    std::vector<rtkit::PciFunction> functions;
    bool scanned = false;
    for (int i = 0; i < kMaxCards; ++i) {
        std::shared_ptr<PciCard>& slot = S().cards[i];
        if (!BoardReplaced(slot)) continue;
        if (!scanned) functions = ScanBus();
        scanned = true;
        auto card = NewCard(i, functions, ids);
        const PciBusData& was = slot->windows().GetBusDataSelectedCard();
        const PciBusData& now = card->windows().GetBusDataSelectedCard();
        if (card->windows().found() && was.bus == now.bus && was.slot == now.slot)
            slot = std::move(card);
    }
}

}  // namespace

std::int32_t FindCards(std::span<const std::uint32_t> ids, std::int32_t* found) {
    std::int32_t count = 0;
    {
        std::lock_guard<std::mutex> g(S().cards_lock);
        S().kit_open = true;  // the virtual bus needs no driver
        if (!S().cards_created) {
            S().cards_created = true;
            const std::vector<rtkit::PciFunction> functions = ScanBus();
            for (int i = 0; i < kMaxCards; ++i) {
                S().cards[i] = NewCard(i, functions, ids);
                if (S().cards[i]->windows().found()) ++count;
            }
            PciCardsFound = count;
        } else {
            RenewReplacedCards(ids);
            count = PciCardsFound;
        }
    }
    if (found != nullptr) *found = count;
    const std::int32_t status = count == 0 ? wire::kInitNoController : 0;
    if (status != 0) host::Messages().beep(win::MsgIcon::warning);
    return status;
}

void CloseCards(std::int32_t card) {
    std::shared_ptr<PciCard> closed[kMaxCards];
    {
        std::lock_guard<std::mutex> g(S().cards_lock);
        if (!S().kit_open) return;
        if (card == -1) {
            for (int i = 0; i < kMaxCards; ++i) closed[i] = std::move(S().cards[i]);
            S().kit_open = false;
            S().cards_created = false;
        } else if (card >= 0 && card < kMaxCards) {
            closed[card] = std::move(S().cards[card]);
        }
    }
    // Each object goes (its windows unmapped) in index order, or later, when the last call that
    // holds it returns.
    for (auto& c : closed) c.reset();
}

std::int32_t SelectedCardIndex() {
    return g_selected.load(std::memory_order_relaxed);
}

void SetSelectedCardIndex(std::int32_t index) {
    g_selected.store(index, std::memory_order_relaxed);
}
std::int32_t NumberOfCards() {
    return g_cards_found.load(std::memory_order_relaxed);
}
void SetNumberOfCards(std::int32_t n) {
    g_cards_found.store(n, std::memory_order_relaxed);
}
void CountLibraryCall() {
    g_library_calls.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<mxi::Mailbox> MailboxOf(std::int32_t index) {
    std::shared_ptr<PciCard> card = CardAt(index);
    if (!card || card->link().mxidev() == nullptr) return nullptr;
    return std::shared_ptr<mxi::Mailbox>(card, &card->link().mailbox());
}

}  // namespace zmu::zmut5
