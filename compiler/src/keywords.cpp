// The exported keyword, address-word and event tables and their look-ups by text.
#include "scanner_tables.h"

namespace zmu::compiler {

constexpr std::array<KeywordEntry, 122> kQplKeywords = kQplKeywordRows;
constexpr std::array<KeywordEntry, 15> kDinWords = kDinWordRows;

// Several names may share one number, and the row with 255 ends the search.
constexpr std::array<EventEntry, 15> kEventNames = {{
    {"EVTOASM", 0},
    {"EVTOKVU", 0},
    {"EVEO", 1},
    {"EVDNR", 2},
    {"EVLSH", 3},
    {"EVLSS", 4},
    {"EVMPE", 5},
    {"EVUI", 6},
    {"EVIBS", 7},
    {"EVCAN", 7},
    {"EVENDAT", 7},
    {"EVEC", 7},
    {"EVSSI", 7},
    {"EVBUSERR", 7},
    {"", 255},
}};

int FindDinWord(std::string_view word, bool ignoreCase) {
    return kDinIndex.Find(word, ignoreCase);
}

// An exact match and the first match without regard to case are kept apart, and the loop runs on
// after either, so an exact name further down is still found. "eveo" sets only `ignoreCase`, to 1.
EventMatch FindEvent(std::string_view name, bool withEvtoasm) {
    EventMatch match;
    for (const EventEntry& e : kEventNames) {
        if (e.event == 255) break;
        const std::string_view entry(e.name);
        // Skipped for both comparisons, so the name counts as unknown.
        if (!withEvtoasm && entry == "EVTOASM") continue;
        if (entry == name) {
            match.exact = e.event;
        } else if (match.ignoreCase < 0 && CompareWords(entry, name, true) == 0) {
            match.ignoreCase = e.event;
        }
    }
    return match;
}

}  // namespace zmu::compiler
