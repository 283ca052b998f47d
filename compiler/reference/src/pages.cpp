// The reference pages: one table per section, its columns the facts the compiler's tables give
// and the unit and description of the description table; and the check that the description
// table fits the names.
#include <map>
#include <utility>

#include "zmu/reference/reference.h"

namespace zmu::reference {

namespace {

// Describes one section's table: the page it goes to, its heading, its opening text and its
// columns. Header and Row both work from the same Layout, which keeps the heading and the rows at
// the same number of columns.
struct Layout {
    Section section;
    const char* page;
    const char* title;
    const char* intro;
    // Must match the facts of this section's names in number and order, because Row writes those
    // facts out without checking. A fact added in names.cpp or din_probe.cpp needs a header here.
    std::vector<const char*> facts;  // headers of the fact columns
    bool unit;
};

// Sections appear on their page in the order of this list. The list is built on the first call and
// shared by later ones.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {Section::Statement,
         "statements.md",
         "Statements that compile to one instruction",
         "Each is one instruction of the task code (its code in the second column; `cncdump` "
         "shows it). `A1`, `A2` stand for any axis names of the system data; a motion statement "
         "takes `axis := value` for each axis it moves, in the axis's unit, and may store system "
         "variables in the same list (`MCA(A1 := 10, A2 := 0, PHI := 90)`). The `W` forms wait "
         "until the move has ended; the others go on at once.",
         {"form", "code"},
         false},
        {Section::Keyword,
         "statements.md",
         "Other keywords",
         "Declarations, control structures, operators and the statements the compiler builds "
         "itself. Keywords may be written in any case.",
         {},
         false},
        {Section::Builtin,
         "statements.md",
         "Predefined functions and procedures",
         "Called like declared ones: `x := SQRT(2.0);`, `WT(1000);`.",
         {"parameters", "result"},
         true},
        {Section::Event,
         "statements.md",
         "Events",
         "A procedure named like an event (exactly in this case) is that event's handler: "
         "`ENEV(name)` enables the event, `DISEV(name)` disables it, and when it occurs the task "
         "runs the handler and returns to where it was. Names with the same number share one "
         "handler slot (the last declared wins).",
         {"number"},
         false},
        {Section::SystemVariable,
         "sysvars.md",
         "System variables",
         "Controller-wide words of the task's common parameters: the four tasks and the host "
         "share them, and they stay as written until written again (see `compiler/README.md`, "
         "\"Settings a part program leaves behind\"). \"read\" means the compiler refuses an "
         "assignment.",
         {"type", "access"},
         true},
        {Section::Predefined,
         "sysvars.md",
         "Other predefined variables and constants",
         "",
         {"type", "access"},
         true},
        {Section::Qualifier,
         "sysvars.md",
         "Axis qualifiers",
         "Written after an axis name and a point: `A1.rp`, `X.jtvl := 20;`. Positions are in the "
         "axis's unit (mm for parmake's data), velocities in that unit per second and "
         "accelerations per second squared; \"models\" says which controller family predefines "
         "the name (the system data's model decides).",
         {"type", "access", "models"},
         true},
        {Section::Family,
         "sysvars.md",
         "Numbered names",
         "Names followed by a number in plain decimal (`CI7`, any case); `CI[7]` is the same "
         "variable.",
         {"names", "type", "models"},
         false},
        {Section::DinWord,
         "din.md",
         "Address words",
         "The words a block is made of besides axis words (an axis name of the system data and "
         "its value: `X10`) and the letters below.",
         {},
         false},
        {Section::DinVariable,
         "din.md",
         "Letters that set system variables",
         "A DIN block writes these like an assignment (`F100`, `I15 J0`). They are the system "
         "variables named in the second column, shared by all tasks and kept from one program to "
         "the next: a letter a block does not write keeps the value an earlier program left.",
         {"type", "system variable"},
         true},
        {Section::GCode,
         "din.md",
         "G codes",
         "The codes the translation carries out itself; every other G number is handed to the "
         "handler program in task 0 (below).",
         {},
         false},
        {Section::MCode,
         "din.md",
         "M codes",
         "The M functions the translation carries out itself; every other M number (M2 and M30 "
         "included) is handed to the handler program in task 0 (below).",
         {},
         false},
    };
    return layouts;
}

using Key = std::pair<Section, std::string>;

// The section is part of the key, so the same name can be described separately in two sections. If
// a key occurs twice, emplace keeps the first description. The map points into the caller's
// descriptions, which must outlive it.
std::map<Key, const Description*> ByKey(std::span<const Description> descriptions) {
    std::map<Key, const Description*> m;
    for (const Description& d : descriptions) m.emplace(Key{d.section, std::string(d.name)}, &d);
    return m;
}

// Builds the heading line and the rule line side by side, since a Markdown table needs as many
// cells in one as in the other. The events, with one fact and no unit, give "| name | number |
// what it does |" over "|---|---|---|".
std::string Header(const Layout& l) {
    std::string head = "| name |", rule = "|---|";
    for (const char* f : l.facts) {
        head += std::string(" ") + f + " |";
        rule += "---|";
    }
    if (l.unit) {
        head += " unit |";
        rule += "---|";
    }
    return head + " what it does |\n" + rule + "---|\n";
}

// Writes the cells in the order Header sets: name, facts, unit if the layout has one, description.
// Texts go in as they are, so a fact or description must hold no line break or vertical bar, which
// would break up the table row.
std::string Row(const Layout& l, const Name& n, const Description* d) {
    std::string row = "| `" + n.name + "` |";
    for (const std::string& f : n.facts) row += " " + f + " |";
    if (l.unit) {
        // A unit carried by the name itself comes before the one in the description table. With
        // neither, the cell shows a dash.
        const std::string unit = !n.unit.empty()                    ? n.unit
                                 : d != nullptr && !d->unit.empty() ? std::string(d->unit)
                                                                    : "–";
        row += " " + unit + " |";
    }
    // A name without a description keeps its row, with the last cell empty.
    return row + " " + (d != nullptr ? std::string(d->text) : "") + " |\n";
}

// Collects the rows of one section and one handling, in the order of the names. The header is put
// in front only at the end, so a table without rows gives an empty string and no lone heading.
std::string Table(const Layout& l, const std::vector<Name>& names,
                  const std::map<Key, const Description*>& described, Handling handling) {
    std::string out;
    for (const Name& n : names) {
        // Both must match. SectionText asks for Handling::None outside the G and M sections, so a
        // name there that carried another handling would be left out.
        if (n.section != l.section || n.handling != handling) continue;
        const auto it = described.find({n.section, n.name});
        const Description* d = it == described.end() ? nullptr : it->second;
        // Most numbers may be handed over, so only those with a description are listed. A
        // described M30 that is handed over gets a row, while an undescribed number does not.
        // Codes the translation carries out itself are listed either way.
        if (handling == Handling::HandedOver && d == nullptr) continue;
        out += Row(l, n, d);
    }
    return out.empty() ? out : Header(l) + out;
}

std::string SectionText(const Layout& l, const std::vector<Name>& names,
                        const std::map<Key, const Description*>& described) {
    std::string out = std::string("\n## ") + l.title + "\n\n";
    // The intro may be empty, as it is for the other predefined variables. Skipping it then avoids
    // extra blank lines.
    if (*l.intro) out += std::string(l.intro) + "\n\n";
    // G and M codes are split over two tables: the codes the translation carries out itself come
    // first, then a subsection for those handed to task 0. The other sections have one table.
    const bool codes = l.section == Section::GCode || l.section == Section::MCode;
    out += Table(l, names, described, codes ? Handling::Own : Handling::None);
    if (codes) {
        // The CI0 and CI1 named in this text must agree with the indexes AddDin passes to
        // AddCodes, 0 for G and 1 for M.
        out += std::string("\n### ") + (l.section == Section::GCode ? "G" : "M") +
               " codes handed to task 0\n\nThe part program stores the number in " +
               (l.section == Section::GCode ? "`CI0`" : "`CI1`") +
               ", starts task 0 and stops until the handler continues it "
               "(`examples/din_handler/`); without a handler it stays stopped. Those a user "
               "often meets:\n\n" +
               Table(l, names, described, Handling::HandedOver);
    }
    return out;
}

// File name and title of each page, in the order the pages are returned. A layout whose page name
// is not listed here ends up on no page.
constexpr const char* kPageTitles[][2] = {
    {"statements.md", "QPL statements, keywords and predefined procedures"},
    {"sysvars.md", "QPL system variables and axis qualifiers"},
    {"din.md", "DIN 66025: address words, letters, G and M codes"},
};

// The text depends on the title alone. Nothing that changes from run to run, such as a time, may
// go in, or the comparison of the stored pages with fresh output would fail.
std::string PageHead(const char* title) {
    return std::string("# ") + title +
           "\n\n<!-- Generated by qplref from the compiler's tables and the description table "
           "compiler/reference/src/descriptions.cpp: edit that table, then run\n"
           "     cmake --build build --target reference_pages\n"
           "     (ctest -R compiler_reference fails while a page differs from what qplref "
           "writes). -->\n\n"
           "Part of the language reference (`README.md` beside this page). Names are those of a "
           "ZMU-7100 unless the table says otherwise.\n";
}

}  // namespace

// Builds the pages in memory and leaves writing or comparing them to the caller. Each page starts
// with its head and gets the text of every layout that names it. A section without names still
// gets its heading and intro.
std::vector<Page> RenderPages(const std::vector<Name>& names,
                              std::span<const Description> descriptions) {
    const auto described = ByKey(descriptions);
    std::vector<Page> pages;
    for (const auto& [file, title] : kPageTitles) {
        Page p{file, PageHead(title)};
        // The page names are compared as string views, that is by content. Comparing the two char
        // pointers would depend on whether equal literals share an address.
        for (const Layout& l : Layouts())
            if (std::string_view(l.page) == file) p.text += SectionText(l, names, described);
        pages.push_back(std::move(p));
    }
    return pages;
}

}  // namespace zmu::reference
