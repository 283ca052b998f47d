// The check that the description table fits the names the compiler knows: one row per name, no
// row without a name, and the G and M rows saying what the translation does with the number.
#include <map>
#include <utility>

#include "zmu/reference/reference.h"

namespace zmu::reference {

namespace {

// Collects the mismatches between names and description rows as text lines, without stopping at
// the first. CoverageProblems indexes both lists by section and name, so the same name in two
// sections counts as two entries. Its three passes fix the order of the result: repeated rows,
// then missing or contradicting rows in name order, then rows without a name.
constexpr const char* kSectionNames[] = {
    "statement", "keyword", "builtin",  "event",      "system variable", "predefined",
    "qualifier", "family",  "DIN word", "DIN letter", "G code",          "M code",
};

bool IsCode(Section s) {
    return s == Section::GCode || s == Section::MCode;
}

std::string HandlingText(Handling h) {
    return h == Handling::Own ? "carried out" : h == Handling::HandedOver ? "handed over" : "none";
}

std::string Label(Section s, std::string_view name) {
    return std::string(SectionName(s)) + " " + std::string(name);
}

}  // namespace

std::string_view SectionName(Section section) {
    // The enum value is the index, so the texts must stay in the order of Section, with one entry
    // per enumerator.
    return kSectionNames[static_cast<std::size_t>(section)];
}

std::vector<std::string> CoverageProblems(const std::vector<Name>& names,
                                          std::span<const Description> descriptions) {
    std::vector<std::string> problems;
    std::map<std::pair<Section, std::string>, const Description*> rows;
    // emplace keeps the first row of a key; later ones are reported, and their handling is never
    // compared.
    for (const Description& d : descriptions)
        if (!rows.emplace(std::pair{d.section, std::string(d.name)}, &d).second)
            problems.push_back(Label(d.section, d.name) + ": described twice");
    std::map<std::pair<Section, std::string>, const Name*> known;
    for (const Name& n : names) {
        known.emplace(std::pair{n.section, n.name}, &n);
        const auto it = rows.find({n.section, n.name});
        // A G or M number needs a row only when the translation carries it out; a row given for
        // another number must still match its handling.
        const bool needed = !IsCode(n.section) || n.handling == Handling::Own;
        if (it == rows.end()) {
            if (needed) problems.push_back(Label(n.section, n.name) + ": no description");
        } else if (IsCode(n.section) && it->second->handling != n.handling) {
            problems.push_back(Label(n.section, n.name) + ": the row says " +
                               HandlingText(it->second->handling) + ", the translation " +
                               HandlingText(n.handling));
        }
    }
    // Runs over the list, not the map: an unknown name described twice gives three problems, one
    // above and two here.
    for (const Description& d : descriptions)
        if (!known.count({d.section, std::string(d.name)}))
            problems.push_back(Label(d.section, d.name) +
                               ": described, but the compiler has no such name");
    return problems;
}

}  // namespace zmu::reference
