/*
 * Turns a Case into text and back, and reads axis masks out of statement text. Source writes a
 * program for the compiler and LineOf says where a statement landed in it; both go through
 * Declarations, so their line counts agree. ToText and FromText write and read the reproducer
 * form, with kActs giving the words for the host's actions in both directions. The axis functions
 * parse nothing: they scan the statements for axis names, so the spelling of a statement decides
 * its mask.
 */
#include "gen_case.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace runtime_test::generator {

namespace {

// The variables a program declares for the objects it uses, by the flag that asks for them.
const struct {
    const char* name;
    bool Program::*flag;
    const char* vars;  // one per line, each line after "VAR " or four blanks
} kDeclarations[] = {
    {"compensation", &Program::compensation,
     "tcx: INTEGER AT %QD 1300.1.1.4;\n"
     "tcy: INTEGER AT %QD 1300.1.1.5;\n"
     "toolr: DOUBLE AT %QR 1300.1.1.7;\n"
     "tcon: INTEGER AT %QD 1300.1.1.3;\n"},
    {"cam", &Program::cam,
     "camreset: INTEGER AT %QD1200.1.1.2;\n"
     "camsize: INTEGER AT %QD1200.1.1.3;\n"
     "camslave: INTEGER AT %QD1200.1.1.4;\n"
     "cammaster: INTEGER AT %QD1200.1.1.5;\n"
     "camscale: DOUBLE AT %QR1200.1.1.6;\n"
     "cammoffs: DOUBLE AT %QR1200.1.1.7;\n"
     "camsoffs: DOUBLE AT %QR1200.1.1.8;\n"
     "camflags: INTEGER AT %QD1200.1.1.10;\n"
     "cammv: DOUBLE AT %QR1200.1.1.11;\n"
     "camsv: DOUBLE AT %QR1200.1.1.12;\n"},
    {"gear", &Program::gear, "gearratio: DOUBLE AT %QR1000.200.1.0;\n"},
};

// Sets `lines` to the number of lines returned, which LineOf needs. Only the first gets "VAR ", so
// several flags share one section: compensation and gear give 4 + 1 = 5 lines. Without a flag the
// text is empty and `lines` is 0.
std::string Declarations(const Program& p, int& lines) {
    std::string s;
    lines = 0;
    for (const auto& d : kDeclarations) {
        if (!(p.*d.flag)) continue;
        for (const char* v = d.vars; *v != '\0';) {
            // The scan stops at a newline alone, so the last line of a `vars` string must end in
            // one too.
            const char* eol = v;
            while (*eol != '\n') ++eol;
            s += (lines++ == 0 ? "VAR " : "    ") + std::string(v, eol) + "\n";
            v = eol + 1;
        }
    }
    return s;
}
// Every program sets the whole of its feed first: the path values are controller-wide.
const char* const kQplFeed = "  TRAC := 2000;\n  TRVL := 50;\n  TRTVL := 0;\n";
// LineOf adds this, so it has to equal the number of newlines in kQplFeed.
constexpr int kQplFeedLines = 3;
const char* const kDinFeed = "N1 TRAC 2000\nN2 F50\n";
constexpr int kDinHeadLines = 3;  // "%", N1, N2

struct ActRow {
    Act act;
    const char* name;
    bool moves;
};
// These names are the words of a reproducer file: rename one and older files no longer load. An
// act without a row would be written as "?", which FromText refuses.
const ActRow kActs[] = {
    {Act::Start, "start", true},         {Act::Stop, "stop", false},
    {Act::Continue, "continue", true},   {Act::Step, "step", true},
    {Act::Download, "download", false},  {Act::Jog, "jog", true},
    {Act::Block, "block", true},         {Act::Ssms, "ssms", true},
    {Act::Sdels, "sdels", false},        {Act::Js, "js", false},
    {Act::InputsOn, "inputs-on", false}, {Act::InputsOff, "inputs-off", false},
    {Act::Flag, "flag", false},          {Act::Ci99, "ci99", false},
    {Act::Signal, "signal", false},      {Act::TimeOut, "time-out", false},
    {Act::Trtvl, "trtvl", false},        {Act::Jtvl, "jtvl", false},
    {Act::Reset, "system-reset", true},
};

}  // namespace

// The blocks of a part program are numbered from N3, and one that begins with '$' neither gets a
// number nor uses one up: a G01, a $ WHILE and an M2 become N3, $ and N4.
std::string Source(const Program& p) {
    std::string s;
    if (p.lang == Lang::Din) {
        s = "%\n" + std::string(kDinFeed);
        int n = 3;
        for (const Stmt& b : p.body)
            s += (b.text[0] == '$' ? b.text : "N" + std::to_string(n++) + " " + b.text) + "\n";
        return s + "%\n";
    }
    int lines = 0;
    s += Declarations(p, lines);
    s += "BEGIN\n" + std::string(kQplFeed);
    for (const Stmt& b : p.body) s += "  " + b.text + "\n";
    return s + "END.\n";
}

int LineOf(const Program& p, std::size_t stmt) {
    const int i = static_cast<int>(stmt);
    if (p.lang == Lang::Din) return kDinHeadLines + i + 1;
    int lines = 0;
    Declarations(p, lines);
    return lines + 1 + kQplFeedLines + i + 1;
}

std::uint32_t AxesOf(const Program& p, const std::string& t) {
    std::uint32_t m = 0;
    if (p.lang == Lang::Din) {
        if (t[0] == '$') return 0;
        // A letter counts at the start of a word, so "G91 G01 X-3 Y2" gives 1 + 2 = 3.
        for (std::size_t i = 0; i < t.size(); ++i) {
            const bool word = i == 0 || t[i - 1] == ' ';
            if (word && t[i] == 'X') m |= 1u;
            if (word && t[i] == 'Y') m |= 2u;
            if (word && t[i] == 'Z') m |= 4u;
        }
        return m;
    }
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        // The name must stand alone: A1.gcr sets bit 0, while A12 or BA1 sets nothing. A name at
        // the very end of the text counts as well.
        const bool after = i + 2 >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i + 2]));
        const bool before = i == 0 || !std::isalnum(static_cast<unsigned char>(t[i - 1]));
        if (t[i] == 'A' && t[i + 1] >= '1' && t[i + 1] <= '3' && after && before)
            m |= 1u << (t[i + 1] - '1');
    }
    return m;
}

std::uint32_t AxesNamed(const Program& p) {
    // A part program drives every axis of its channel: the ones its blocks leave out follow
    // them as passive axes.
    if (p.lang == Lang::Din) return 7u;
    std::uint32_t m = 0;
    for (const Stmt& s : p.body) m |= AxesOf(p, s.text);
    return m;
}

std::uint32_t AxesMoved(const Program& p) {
    if (p.lang == Lang::Din) return 7u;
    std::uint32_t m = 0;
    // Goes by form and not by text, so the SSMSW that runs a spline still counts, while a program
    // of spline points and flag waits alone gives 0.
    for (const Stmt& s : p.body)
        if (s.form != "SMSA" && s.form != "SMSR") m |= AxesOf(p, s.text);
    return m;
}

const char* ActName(Act a) {
    for (const ActRow& r : kActs)
        if (r.act == a) return r.name;
    return "?";
}

// An act without a row counts as moving.
bool HostMoves(Act a) {
    for (const ActRow& r : kActs)
        if (r.act == a) return r.moves;
    return true;
}

std::string ToText(const Case& c, const std::string& verdict) {
    std::ostringstream o;
    o << "# program_generator reproducer: program_generator --replay THIS_FILE\n";
    std::istringstream v(verdict);
    // Each line of the verdict needs its own '#', or FromText would take its first word for a key
    // and refuse the file.
    for (std::string line; std::getline(v, line);) o << "# " << line << "\n";
    o << "seed " << c.seed << "\n";
    if (c.run_task) o << "mode run-task\n";
    for (const Program& p : c.programs) {
        o << "program task=" << p.task << " lang=" << (p.lang == Lang::Din ? "din" : "qpl")
          << " compensation=" << p.compensation << " cam=" << p.cam << " gear=" << p.gear
          << " host_starts=" << p.host_starts << "\n";
        // FromText splits at the first " | ", so a form must not contain one; a text may.
        for (const Stmt& s : p.body) o << "stmt " << s.form << " | " << s.text << "\n";
        o << "end\n";
    }
    for (const Action& a : c.schedule)
        o << "action " << a.ms << " " << ActName(a.act) << " " << a.arg << "\n";
    return o.str();
}

namespace {

bool ParseAct(const std::string& name, Act& out) {
    for (const ActRow& r : kActs)
        if (name == r.name) {
            out = r.act;
            return true;
        }
    return false;
}

// A key that is not in the line reads as 0, so a program line without host_starts gives false,
// although a new Program has it true.
int Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + key.size() + 1);
}

}  // namespace

// Starts from an empty case; after a false return `c` may hold what was read up to then. A stmt
// outside a program, an unknown key or a text without programs makes it fail. The actions stay in
// file order, since nothing here sorts them.
bool FromText(const std::string& text, Case& c) {
    c = Case{};
    std::istringstream in(text);
    Program* open = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "seed") {
            w >> c.seed;
        } else if (key == "mode") {
            std::string mode;
            w >> mode;
            if (mode != "run-task") return false;
            c.run_task = true;
        } else if (key == "program") {
            Program p;
            p.task = Field(line, "task");
            p.lang = line.find("lang=din") != std::string::npos ? Lang::Din : Lang::Qpl;
            p.compensation = Field(line, "compensation") != 0;
            p.cam = Field(line, "cam") != 0;
            p.gear = Field(line, "gear") != 0;
            p.host_starts = Field(line, "host_starts") != 0;
            c.programs.push_back(p);
            // push_back may move the programs, so the pointer is taken anew after each one.
            open = &c.programs.back();
        } else if (key == "stmt" && open != nullptr) {
            const std::size_t bar = line.find(" | ");
            if (bar == std::string::npos) return false;
            // The form starts behind "stmt " at 5: in "stmt MLR | MLR(A1 := 2);" the bar is found
            // at 8, which leaves 8 - 5 = 3 letters, "MLR".
            open->body.push_back({line.substr(bar + 3), line.substr(5, bar - 5)});
        } else if (key == "end") {
            open = nullptr;
        } else if (key == "action") {
            Action a;
            std::string name;
            w >> a.ms >> name >> a.arg;
            if (!ParseAct(name, a.act)) return false;
            c.schedule.push_back(a);
        } else {
            return false;
        }
    }
    return !c.programs.empty();
}

}  // namespace runtime_test::generator
