// The user reference of the language: the names the compiler knows, collected from its own
// tables (keywords, instruction words, predefined symbols, event names, DIN 66025 address words)
// and from how it translates each DIN 66025 G and M number; the descriptions a user needs that
// the tables do not hold (unit, what a name does), one row per name; and the pages made of both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::reference {

// The kind of a name; each kind is one table of a page.
enum class Section : std::uint8_t {
    Statement,       // a statement keyword that compiles to one instruction
    Keyword,         // any other keyword: declarations, control structures, operators
    Builtin,         // a predefined function or procedure
    Event,           // an event name (a procedure of that name handles the event)
    SystemVariable,  // a controller-wide system variable of the task's common parameters
    Predefined,      // the other predefined variables and constants
    Qualifier,       // an axis qualifier (A1.rp)
    Family,          // a numbered family of names (CI0 to CI999)
    DinWord,         // a DIN 66025 address word
    DinVariable,     // a letter a DIN 66025 block assigns (F, I, J, ...)
    GCode,           // a DIN 66025 G number
    MCode,           // a DIN 66025 M number
};

// What the compiler does with a G or M number.
enum class Handling : std::uint8_t {
    None,        // no code
    Own,         // the translation carries it out
    HandedOver,  // handed to the handler program in task 0
};

// One name with what the compiler's tables say of it; `facts` are the table columns of its
// section, in the order the section's page prints them.
struct Name {
    Section section;
    std::string name;
    std::vector<std::string> facts;
    Handling handling = Handling::None;
    std::string unit{};  // a system variable's or qualifier's, from the system-variable table
};

// What the tables lack: unit and description of a name, keyed by section and name (the unit of a
// system variable or qualifier is the system-variable table's and stays empty here). For G and M
// numbers `handling` says what the row claims the translation does.
struct Description {
    Section section;
    std::string_view name;
    std::string_view unit;
    std::string_view text;
    Handling handling = Handling::None;
};

// The G and M numbers whose handling the collection probes (every higher number is handed
// over as well: the translation knows none above).
inline constexpr std::int32_t kProbedCodes = 400;

// Every name, in the order of the pages.
std::vector<Name> CollectNames();

// The description table.
std::span<const Description> Descriptions();

// Names without a description, descriptions without a name, names described twice, and G and M
// rows whose handling differs from the translation's; empty when the table fits.
std::vector<std::string> CoverageProblems(const std::vector<Name>& names,
                                          std::span<const Description> descriptions);

struct Page {
    std::string file;  // file name within the reference folder
    std::string text;
};

// The pages of the reference.
std::vector<Page> RenderPages(const std::vector<Name>& names,
                              std::span<const Description> descriptions);

std::string_view SectionName(Section section);

}  // namespace zmu::reference
