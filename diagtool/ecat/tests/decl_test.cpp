// The bus report and the QPL declarations: the declaration cases, and every generated text
// checked by the compiler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diag/ec/decl.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

// Each entry sits in object 0x6000, so a slave holding several of them needs a different subindex
// for each.
TEntry Bool(std::uint8_t sub, std::string name) {
    return {0x6000, sub, 1, std::move(name)};
}

struct Built {
    Bus bus;
    DeclText text;
};

// Runs the whole chain: read the bus, emulate the FMMUs, summarise the PDOs and write the
// declarations from those rows. A failed read is reported with EXPECT_EQ because gtest's ASSERT
// macros leave with a bare return and so need a void function; the later steps still run.
Built Build(RecordedMaster& m, bool exclude = false) {
    Built b;
    EXPECT_EQ(ReadBus(m, TerminalLookup(), NamePrefixes{}, b.bus), 0);
    FmmuEmulator emu(b.bus);
    auto rows = PdoSummary(b.bus, emu, -1);
    // The date is a fixed text, so a test can compare the header character by character.
    b.text = BuildDeclarations(b.bus, rows, DeclOptions{exclude, "Tue Dec 15 01:02:03: 2026"});
    return b;
}

// Declaration lines only ("var ..."), commented ones included, trimmed of padding.
std::vector<std::string> Vars(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("var ", 0) != 0 && line.rfind("// var ", 0) != 0) continue;
        std::string squeezed;
        // A space is kept only after a character that is not one, so "var A   : integer" becomes
        // "var A : integer" and the expected lines need not repeat the column padding.
        for (char c : line)
            if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
        out.push_back(squeezed);
    }
    return out;
}

// Checks the declaration text with the compiler; returns its output on failure.
std::string KvccCheck(const std::string& decls, const std::string& tag) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's directory,
    // since remove_all below deletes the whole of it.
    fs::path dir = fs::temp_directory_path() / ("diag_ecat_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path src = dir / (tag + ".qpl");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler opens it. The appended body turns the bare declarations into a
    // complete program.
    std::ofstream(src) << decls << "BEGIN STOP; END.\n";
    fs::path log = dir / (tag + ".log");
    std::string cmd =
        std::string(KVCC_PATH) + " --check '" + src.string() + "' > '" + log.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::stringstream out;
    out << std::ifstream(log).rdbuf();
    fs::remove_all(dir);
    return rc == 0 ? "" : out.str();
}

// Three terminals; the third's first PDO puts "Input 1" at byte 2, bit 5 of domain 0 and its
// second PDO holds eight bits from byte 3 on.
RecordedMaster PartExample() {
    RecordedMaster m;
    m.slaves.push_back({"EL1008", 1, {{kIn, {{0x1a00, "", {{0x6000, 1, 8, "B0"}}}}}}});
    m.slaves.push_back({"EL1008", 1, {{kIn, {{0x1a00, "", {{0x6000, 1, 8, "B1"}}}}}}});
    TPdo bits{0x1a01, "", {}};
    for (int i = 1; i <= 8; ++i)
        bits.entries.push_back(Bool(static_cast<std::uint8_t>(i + 1), "In " + std::to_string(i)));
    // The first PDO is 5 gap bits, Input 1 and 2 more gap bits, together 8 bits, so the second PDO
    // starts on the next byte, at 3.0.
    m.slaves.push_back(
        {"EL1809",
         1,
         {{kIn, {{0x1a00, "", {{0, 0, 5, ""}, Bool(1, "Input 1"), {0, 0, 2, ""}}}, bits}}}});
    // Slaves 0 and 1 take one byte each at offsets 0 and 1, slave 2 takes two bytes at offset 2.
    // The last argument is 2 for these inputs; records for outputs pass 1.
    for (std::uint16_t s = 0; s < 3; ++s) m.Fmmu(s, 0, 0, s, s == 2 ? 2 : 1, 2);
    return m;
}

TEST(EcDecl, PartExampleNamesAndAddresses) {
    auto m = PartExample();
    auto b = Build(m);
    auto v = Vars(b.text.memo);
    // Fixed positions are read below, so a short list has to end the test here. Names count
    // terminals from 1 while the slave heading counts from 0: Term3 is Slave 2.
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[2], "var Term3_1_Input_1 : boolean AT %IXECBus.PD_DOMAIN_0.2.5;");
    EXPECT_EQ(v[3], "var Term3_2_In_1 : boolean AT %IXECBus.PD_DOMAIN_0.3.0;");
    // Input 1 and the eight bits of the next PDO form one run of nine: a word from 2.5.
    EXPECT_EQ(v.back(), "var Term3_2_1_9 : integer AT %IWECBus.PD_DOMAIN_0.2.5;");
    EXPECT_NE(b.text.memo.find("// Slave 2 (EL1809 - Inputs)"), std::string::npos);
    EXPECT_EQ(b.text.header, "EtherCAT T5 CFG V2.50. Date: Tue Dec 15 01:02:03: 2026");
    EXPECT_EQ(KvccCheck(b.text.clipboard, "example"), "");
}

// Neighbouring bits are also declared as one integer, sized by the length of the run: 3 or 8 bits
// fit a byte (IB), 9 need a word (IW), 40 need an int64 (IL). A wider entry or the end of the list
// closes the run; the 12-bit entry does so without getting a declaration itself.
TEST(EcDecl, BitRuns) {
    struct Case {
        const char* what;
        std::vector<TEntry> entries;
        std::vector<std::string> packed;  // the packed declarations, in order
    };
    auto bools = [](int n) {
        std::vector<TEntry> e;
        for (int i = 0; i < n; ++i)
            e.push_back(Bool(static_cast<std::uint8_t>(i + 1), "B" + std::to_string(i)));
        return e;
    };
    auto with = [](std::vector<TEntry> e, TEntry t) {
        e.push_back(t);
        return e;
    };
    Case cases[] = {
        {"eight then a word",
         with(bools(8), {0x6100, 1, 16, "W"}),
         {"var Term1_0_1_8 : integer AT %IBECBus.PD_DOMAIN_0.0.0;"}},
        {"nine at the end", bools(9), {"var Term1_0_1_9 : integer AT %IWECBus.PD_DOMAIN_0.0.0;"}},
        {"unknown wide type closes",
         with(bools(3), {0x6100, 1, 12, "Odd"}),
         {"var Term1_0_1_3 : integer AT %IBECBus.PD_DOMAIN_0.0.0;"}},
        {"forty bits", bools(40), {"var Term1_0_1_40 : int64 AT %ILECBus.PD_DOMAIN_0.0.0;"}},
    };
    for (const auto& c : cases) {
        RecordedMaster m;
        m.slaves.push_back({"EL1", 1, {{kIn, {{0x1a00, "", c.entries}}}}});
        m.Fmmu(0, 0, 0, 0, 8, 2);
        auto b = Build(m);
        std::vector<std::string> packed;
        // The single bits are named like Term1_1_B0, so this prefix picks out the packed lines
        // only.
        for (const auto& v : Vars(b.text.memo))
            if (v.find("Term1_0_1_") != std::string::npos) packed.push_back(v);
        EXPECT_EQ(packed, c.packed) << c.what;
        EXPECT_EQ(b.text.memo.find("Odd"), std::string::npos) << c.what;
        EXPECT_EQ(KvccCheck(b.text.clipboard, "run"), "") << c.what;
    }
}

// Names with ":", ".", non-ASCII letters, duplicates, an unknown device, error rows and an
// unconfigured domain: the declarations compile as they are.
TEST(EcDecl, HostileNamesCompile) {
    RecordedMaster m;
    m.slaves.push_back({"EL1 x",
                        1,
                        {{kIn,
                          {{0x1a00,
                            "",
                            {{0x6000, 1, 8, "Status:Word.1"},
                             {0x6000, 2, 8, "Größe µ"},
                             {0x6000, 3, 8, "Dup"},
                             {0x6000, 4, 8, "Dup"},
                             {0x6000, 5, 8, "Dup 2"},
                             {0x6000, 6, 8, "[0x10] (x)-?"},
                             {0x6000, 7, 8, "9lives"}}}}}}});
    m.slaves.push_back({"Strange", 0xBAD, {{kOut, {{0x1600, "", {{0x7000, 1, 16, "Out"}}}}}}});
    m.slaves.push_back(
        {"EL2", 2, {{kOut, {{0x1600, "", {{0x7000, 1, 1, "Loose"}, {0x7000, 2, 1, "L2"}}}}}}});
    m.Fmmu(0, 0, 0, 0, 7, 2);
    m.Fmmu(1, 0, 1, 0, 2, 1);
    m.Fmmu(0, 0, 1, 0, 7, 2);  // a second FMMU for slave 0 that disagrees is never consulted
    auto b = Build(m);
    auto v = Vars(b.text.memo);
    auto has = [&](const std::string& line) {
        return std::find(v.begin(), v.end(), line) != v.end();
    };
    EXPECT_TRUE(has("var Term1_1_Status_Word_1 : integer AT %IBECBus.PD_DOMAIN_0.0.0;"));
    // The letters ö and ß, the space and µ each give one underscore, so replacement goes by
    // character and not by UTF-8 byte.
    EXPECT_TRUE(has("var Term1_1_Gr__e__ : integer AT %IBECBus.PD_DOMAIN_0.1.0;"));
    EXPECT_TRUE(has("var Term1_1_Dup : integer AT %IBECBus.PD_DOMAIN_0.2.0;"));
    EXPECT_TRUE(has("var Term1_1_Dup_2 : integer AT %IBECBus.PD_DOMAIN_0.3.0;"));
    // The second "Dup" has already taken Dup_2, which is also what "Dup 2" cleans to, so this one
    // gets a further suffix.
    EXPECT_TRUE(has("var Term1_1_Dup_2_2 : integer AT %IBECBus.PD_DOMAIN_0.4.0;"));
    EXPECT_TRUE(has("var Term1_1_10_x_unknown : integer AT %IBECBus.PD_DOMAIN_0.5.0;"));
    // The digit needs no underscore in front of it here because the terminal prefix already starts
    // the identifier; compare "7up" in CleanNames.
    EXPECT_TRUE(has("var Term1_1_9lives : integer AT %IBECBus.PD_DOMAIN_0.6.0;"));
    EXPECT_TRUE(has("var unknown30_1_Out : integer AT %QWECBus.PD_DOMAIN_1.0.0;"));
    // Slave 2 has no FMMU record. Its rows carry domain 9 and stay as comments, and with exclude
    // set they disappear from the text.
    EXPECT_TRUE(has("// var Term2_1_Loose : boolean AT %QXECBus.PD_DOMAIN_9.0.0;"));
    EXPECT_EQ(KvccCheck(b.text.clipboard, "hostile"), "") << b.text.memo;
    auto excluded = Build(m, true);
    EXPECT_EQ(excluded.text.memo.find("Loose"), std::string::npos);
    EXPECT_EQ(KvccCheck(excluded.text.clipboard, "excluded"), "");
}

// Brackets and the "0x" marker are dropped, other unusable characters become underscores, and "?"
// becomes a word. A leading digit gets an underscore in front, and an empty name becomes "_", so
// the result can serve as an identifier.
TEST(EcDecl, CleanNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b-c", "a_b_c"}, {"[x](y)0x1F", "xy1F"}, {"?", "unknown"},
        {"7up", "_7up"},    {"a:b.c", "a_b_c"},     {"Ä", "_"},
        {"", "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanName(c.in), c.out) << c.in;
}

TEST(EcDecl, ErrorRowsAreComments) {
    RecordedMaster m;
    m.slaves.push_back({"EL1", 1, {{kIn, {{0x1a00, "", {Bool(1, "A")}}}}}});
    m.slaves.push_back({"EL1", 1, {{kIn, {{0x1a00, "", {Bool(1, "B")}}}}}});
    m.Fmmu(0, 0, 0, 1, 1, 2);  // the master disagrees: mismatch rows
    m.Fmmu(1, 0, 0, 0, 1, 2);
    auto b = Build(m);
    auto v = Vars(b.text.memo);
    ASSERT_EQ(v.size(), 4u);
    // The error text stands where byte and bit would be, so the line could not compile as a live
    // declaration.
    EXPECT_EQ(v[0], "// var Term1_1_A : boolean AT %IXECBus.PD_DOMAIN_0.Error: master offset 1;");
    EXPECT_EQ(KvccCheck(b.text.clipboard, "errors"), "");
}

TEST(EcDecl, ReportAndEmptyBus) {
    RecordedMaster empty;
    auto e = Build(empty);
    EXPECT_EQ(e.text.memo,
              "QPL (IEC1131-AT) Program Configuration (Info):\n"
              "Currently no valid configuration available.\n"
              "EtherCAT must have been started to get the requested parameters.\n");
    auto m = PartExample();
    auto b = Build(m);
    EXPECT_NE(b.text.memo.find("  2     2.0     0.0                   1 (00000001)   EL1809"),
              std::string::npos)
        << b.text.memo;
    EXPECT_EQ(b.text.clipboard.rfind("// EtherCAT declarations\nconst ECBus = 600;\n", 0), 0u);
}

}  // namespace
}  // namespace zmu::diag::ec

namespace zmu::diag::ec {
namespace {

TEST(EcDecl, ClipboardIsCutOnALineBoundary) {
    EXPECT_EQ(ClipboardText("ab\ncd\n", 6), "ab\ncd\n");
    // The first 7 characters end in the middle of "ef", so the text is cut back to the newline
    // before it, leaving 6. A limit that falls right behind a newline keeps that line, and a text
    // whose first line is already too long gives nothing.
    EXPECT_EQ(ClipboardText("ab\ncd\nef\n", 7), "ab\ncd\n");
    EXPECT_EQ(ClipboardText("ab\ncd\nef\n", 6), "ab\ncd\n");
    EXPECT_EQ(ClipboardText("abcdef", 3), "");
    const std::string big(kClipboardLimit + 10, '\n');
    EXPECT_EQ(ClipboardText(big).size(), kClipboardLimit);
}

}  // namespace
}  // namespace zmu::diag::ec
