// datmigr, run as the real program on fixtures written byte by byte from the layouts of each
// format version. The expected files are written the same way from the converted contents, so
// every conversion is checked against an independent description of the formats.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "test_support.h"
#include "zmu/sysdata/axde.h"

namespace zmu::sysdata {
namespace {

using namespace testing;

// The order counts: the helpers below compare versions with <= and >=, so the entries must stay
// sorted by age.
enum class Version { V171, V200, V210, V250, V260 };

const char* VersionText(Version v) {
    switch (v) {
        case Version::V171:
            return "V1.71";
        case Version::V200:
            return "V2.00";
        case Version::V210:
            return "V2.10";
        case Version::V250:
            return "V2.50";
        case Version::V260:
            return "V2.60";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Contents of a file, independent of its layout

struct Group {
    // Takes 24 bytes in a file: two doubles at 0 and 8, then two 32-bit unit codes at 16 and 20.
    double val, incr;
    std::int32_t uden, unum;
};

// The arrays have the size that the largest version needs. Entries an older version lacks stay 0,
// which is also what a conversion is expected to put there, so the same content can be written in
// a newer layout.
struct AxisContent {
    double gains[6];
    std::int16_t prdu;
    std::uint8_t norangelimit;
    Group groups[18];  // gf .. ssvl, then zo0 .. zo4
    double mcp[4];
    std::uint8_t axflags;
    std::int16_t mtcopy;
    std::uint32_t words[5];  // dinvbits .. dompebits
    std::int32_t sfi[32];
    std::int32_t sllSwt, slrSwt;
    std::uint32_t dosignbits;
    std::string name;
    std::int32_t types[7];  // mt, at, dispprec, invmotcom, invcntdir, ndxpol, useenc
    std::int32_t inputs[32];
    std::int32_t outFunction[16];
    std::int32_t outReset[16];
};

// A test makes one Content, passes it through the Expect functions below and gives the result to
// WriteFile. Conversion rules and byte layouts are thus stated apart from each other.
struct Content {
    std::int32_t task;
    std::string first, second, ident, date;
    std::vector<AxisContent> axes;
    std::string boardName;
    std::int32_t board[4];
};

// V1.71 to V2.10 have a header of 128 bytes, V2.50 and V2.60 one of 1024.
bool ShortHeader(Version v) {
    return v <= Version::V210;
}
// V1.71 and V2.00 have 11 bytes for an axis name, 9 for the board name and 9 outputs per axis;
// from V2.10 on these are 12, 12 and 16.
bool OldNamesAndBoard(Version v) {
    return v <= Version::V200;
}
std::size_t AxisCount(Version v) {
    return v == Version::V260 ? 26 : 18;
}

// A fixture: distinct values in every field that the version has, zero elsewhere.
Content MakeContent(Version v, const std::string& model) {
    Content c{};
    // Neither number is 0, so a conversion that has to reset the task number shows its effect.
    c.task = ShortHeader(v) ? 2 : 3;
    c.first = "FIRST.SRC";
    c.second = "OUT.DAT";
    c.ident = "SYSFILE " + model + " " + VersionText(v);
    // The older date text has 51 characters, more than the 32-byte field of the long header can
    // take, which brings the cut in ExpectV250 into play.
    c.date = ShortHeader(v) ? "Mon Jan 01 10:00:00: 1996 and a longer tail of text"
                            : "Tue Mai 05 08:04:09: 2015";
    c.boardName = OldNamesAndBoard(v) ? "BOARDNAME" : "BOARD-NEW";
    c.board[0] = 1;
    c.board[1] = 0x320;
    c.board[2] = 5;
    c.board[3] = 96;
    for (std::size_t a = 0; a < AxisCount(v); ++a) {
        const int i = static_cast<int>(a);
        AxisContent x{};
        // Axis and field index both go into the value, so a field taken from a wrong offset or
        // axis shows up: gain 3 of axis index 2 is 203.5. The fractions used here are exact in a
        // double, so files can be compared byte by byte.
        for (int g = 0; g < 6; ++g) x.gains[g] = i * 100 + g + 0.5;
        x.prdu = static_cast<std::int16_t>(i % 8);
        x.norangelimit = static_cast<std::uint8_t>(i & 1);
        for (int g = 0; g < 18; ++g)
            x.groups[g] = {i * 1000 + g * 10 + 0.25, g + 0.125, (i + g) % 6, (i + g) % 3};
        for (int m = 0; m < 4; ++m) x.mcp[m] = -(i + m + 0.75);
        x.axflags = static_cast<std::uint8_t>(0x11 + i);
        x.mtcopy = static_cast<std::int16_t>(i + 1);
        // Bit 16 is set beside the low bits, so a word cut to 16 bits would be noticed. Word 2 of
        // axis index 1 is 2 << 2 with that bit, 0x10008.
        for (int w = 0; w < 5; ++w)
            x.words[w] = static_cast<std::uint32_t>((i + 1) << w) | 0x10000u;
        // V1.71 has room for nine function codes. The codes run from 1 to 11, so a lost entry
        // cannot pass for one that was 0 from the start.
        const int functions = v == Version::V171 ? 9 : 32;
        for (int n = 0; n < functions; ++n) x.sfi[n] = 1 + (i + n) % 11;
        x.sllSwt = 1 + i % 3;
        x.slrSwt = 3 - i % 3;
        // Not 0 where the record has the field, so the tests can tell whether it is kept, as from
        // V2.50 to V2.50, or cleared, as on the way to V2.60.
        x.dosignbits = v >= Version::V250 ? 0xF00u + static_cast<std::uint32_t>(i) : 0;
        // Eleven letters are as many as the name field of V1.71 and V2.00 has bytes, and one fewer
        // than the later field has.
        x.name = i == 0 ? "ABCDEFGHIJK" : "N" + std::to_string(i);
        for (int t = 0; t < 7; ++t) x.types[t] = i * 10 + t;
        const int inputs = v == Version::V171 ? 14 : 32;
        for (int n = 0; n < inputs; ++n) x.inputs[n] = i * 100 + n + 1;
        const int outputs = OldNamesAndBoard(v) ? 9 : 16;
        for (int k = 0; k < outputs; ++k) {
            x.outFunction[k] = i * 100 + k + 1;
            x.outReset[k] = i * 100 + 50 + k;
        }
        c.axes.push_back(x);
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// Layouts, written from their byte offsets

void WriteParams(ByteBuilder& b, std::size_t at, Version v, const AxisContent& x) {
    // Both record forms hold these fields, but prdu and norangelimit moved from offset 48, before
    // the groups, to 512, behind the mcp values. The 18 groups of 24 bytes therefore run from 52
    // to 484 in the older form and from 48 to 480 in the newer one. From 516 on the offsets agree
    // again.
    const bool axiscom = v >= Version::V250;  // the 680-byte record
    for (int g = 0; g < 6; ++g) b.Put(at + 8 * g, x.gains[g]);
    const std::size_t display = axiscom ? 512 : 48;
    b.Put(at + display, x.prdu);
    b.Put(at + display + 2, x.norangelimit);
    const std::size_t groups = axiscom ? 48 : 52;
    for (int g = 0; g < 18; ++g) {
        b.Put(at + groups + 24 * g, x.groups[g].val);
        b.Put(at + groups + 24 * g + 8, x.groups[g].incr);
        b.Put(at + groups + 24 * g + 16, x.groups[g].uden);
        b.Put(at + groups + 24 * g + 20, x.groups[g].unum);
    }
    const std::size_t mcp = axiscom ? 480 : 484;
    for (int m = 0; m < 4; ++m) b.Put(at + mcp + 8 * m, x.mcp[m]);
    b.Put(at + 516, x.axflags);
    b.Put(at + 518, x.mtcopy);
    for (int w = 0; w < 5; ++w) b.Put(at + 520 + 4 * w, x.words[w]);
    const int functions = v == Version::V171 ? 9 : 32;
    for (int n = 0; n < functions; ++n) b.Put(at + 540 + 4 * n, x.sfi[n]);
    // The stop codes follow the function codes: 540 + 9 * 4 = 576 in V1.71 and 540 + 32 * 4 = 668
    // later. Two codes more make records of 584 and 676 bytes, and dosignbits brings the last form
    // to 680.
    const std::size_t stops = v == Version::V171 ? 576 : 668;
    b.Put(at + stops, x.sllSwt);
    b.Put(at + stops + 4, x.slrSwt);
    if (axiscom) b.Put(at + 676, x.dosignbits);
}

Bytes WriteFile(Version v, const Content& c) {
    ByteBuilder b;
    std::size_t at = 0;
    b.Put<std::int32_t>(0, c.task);
    if (ShortHeader(v)) {
        b.PutText(4, c.first, 13);
        b.PutText(17, c.second, 13);
        b.PutText(30, c.ident, 25);
        b.PutText(55, c.date, 73);
        at = 128;
    } else {
        b.PutText(4, c.first, 256);
        b.PutText(260, c.second, 256);
        b.PutText(516, c.ident, 40);
        b.PutText(556, c.date, 32);
        // The texts end at 588; the area is brought to its full length because the first parameter
        // record starts at 1024.
        b.Resize(1024);
        at = 1024;
    }
    const std::size_t paramSize = v == Version::V171 ? 584 : v <= Version::V210 ? 676 : 680;
    for (const auto& x : c.axes) {
        WriteParams(b, at, v, x);
        at += paramSize;
    }
    const bool old = OldNamesAndBoard(v);
    for (const auto& x : c.axes) {
        const std::size_t nameSize = old ? 11 : 12;
        b.PutText(at, x.name, nameSize);
        for (int t = 0; t < 7; ++t) b.Put(at + nameSize + 4 * t, x.types[t]);
        at += nameSize + 28;
    }
    const std::size_t boardNameSize = old ? 9 : 12;
    b.PutText(at, c.boardName, boardNameSize);
    for (int i = 0; i < 4; ++i) b.Put(at + boardNameSize + 4 * i, c.board[i]);
    at += boardNameSize + 16;
    const int inputs = v == Version::V171 ? 14 : 32;
    for (const auto& x : c.axes) {
        for (int n = 0; n < inputs; ++n) b.Put(at + 4 * n, x.inputs[n]);
        at += 4 * inputs;
    }
    for (const auto& x : c.axes) {
        if (old) {
            // Functions and reset states are two separate runs, not pairs: the first reset state
            // lies 36 bytes in with 9 outputs and 64 bytes in with 16.
            for (int k = 0; k < 9; ++k) {
                b.Put(at + 4 * k, x.outFunction[k]);
                b.Put(at + 4 * (9 + k), x.outReset[k]);
            }
            at += 4 * 18;
        } else {
            for (int k = 0; k < 16; ++k) {
                b.Put(at + 4 * k, x.outFunction[k]);
                b.Put(at + 4 * (16 + k), x.outReset[k]);
            }
            at += 4 * 32;
        }
    }
    b.Resize(at);
    return b.bytes();
}

// ---------------------------------------------------------------------------------------------
// The conversions as the format description states them

void ApplyNames(Content& c, const std::vector<std::string>& names) {
    // Replaces the names of the first axes only; an empty list leaves every name as it was. The
    // list must not be longer than the axes.
    for (std::size_t i = 0; i < names.size(); ++i) c.axes[i].name = names[i];
}

// The axis contents stay as they are. V2.00 has 32 functions and 32 inputs where V1.71 has 9 and
// 14, and the added entries are expected to be 0, as they are in the content.
Content ExpectV200(Content c) {
    c.first = c.second = "";
    c.ident = "SYSFILE ZMU-9 V2.00";
    return c;
}

// As above, only the header texts change in the content; the step from 9 to 16 outputs and the
// wider name fields come from the layout in WriteFile.
Content ExpectV210(Content c, const std::string& model) {
    c.first = c.second = "";
    c.ident = "SYSFILE " + model + " V2.10";
    return c;
}

// A V2.50 source is only rewritten and keeps its task number, date and dosignbits. An older one
// gets task number 0 and a date cut to 31 characters, which leaves one of the 32 bytes for the
// terminating zero: the fixture's date then ends in "1996 and a".
Content ExpectV250(Content c, const std::string& model, const std::vector<std::string>& names,
                   bool fromV250) {
    c.first = c.second = "";
    c.ident = "SYSFILE " + model + " V2.50";
    if (!fromV250) {
        c.task = 0;
        c.date = c.date.substr(0, 31);
        for (auto& x : c.axes) x.dosignbits = 0;
    }
    ApplyNames(c, names);
    return c;
}

Content ExpectV260(Content c, const std::string& model, const std::vector<std::string>& names) {
    c.task = 0;
    c.first = c.second = "";
    c.ident = "SYSFILE " + model + " V2.60";
    ApplyNames(c, names);
    // Clearing comes before the new axes are added, so the copies below get the cleared values
    // too. The outputs from the tenth on are emptied whatever the model.
    for (auto& x : c.axes) {
        x.dosignbits = 0;
        for (int k = 9; k < 16; ++k) x.outFunction[k] = x.outReset[k] = 0;
    }
    // V2.60 has eight axes more than the older versions. Each is a copy of axis 18 with a name of
    // its own, A19 to A26, so a name given on the command line for axis 18 does not spread to
    // them.
    for (int a = 19; a <= 26; ++a) {
        AxisContent copy = c.axes[17];
        copy.name = "A" + std::to_string(a);
        c.axes.push_back(copy);
    }
    return c;
}

// ---------------------------------------------------------------------------------------------

const std::string kHead = "DATMIGR V2.50\n";

// The number in brackets is the version times 100, so 2.60 goes with 260.
std::string TryLine(const char* version, int code) {
    return "   try Conversion to V" + std::string(version) + " (" + std::to_string(code) + ")\n";
}

// Each test has a folder of its own, which is also the program's working directory, so the program
// finds SYSTEM.DAT there without being given a path.
class Datmigr : public ::testing::Test {
  protected:
    ProgramResult Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
        return RunProgram(DATMIGR_EXE, args, dir_.path(), fileSizeLimit);
    }
    void Put(const Bytes& bytes, const char* name = "SYSTEM.DAT") {
        WriteBytes(dir_ / name, bytes);
    }
    Bytes System(const char* name = "SYSTEM.DAT") { return ReadBytes(dir_ / name); }

    TempDir dir_;
};

// The steps first run one at a time, each expectation built on the one before, so a wrong
// conversion is caught at the step that makes it and not only in the V2.60 result.
TEST_F(Datmigr, V171StepByStepToV260) {
    const Content v171 = MakeContent(Version::V171, "ZMU-9");
    Put(WriteFile(Version::V171, v171));

    ProgramResult r = Run({"/V2.00"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.00", 200) +
                            "System file >> V1.71 << for Motion Control Unit ZMU-9 read in!\n"
                            "Conversion from ZMU-9 V1.71 --> ZMU-9 V2.00\n"
                            "System File V 2.00 written!\n");
    const Content v200 = ExpectV200(v171);
    EXPECT_EQ(System(), WriteFile(Version::V200, v200));
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"SYSTEM.DAT"}));  // no AXDE.DAT for V2.00

    // A lower-case v and a single decimal are accepted: this asks for version 2.10.
    r = Run({"/v2.1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.10", 210) +
                            "System file >> V2.00 << for Motion Control Unit ZMU-9 read in!\n"
                            "Conversion from ZMU-9 V2.00 --> ZMU-9 V2.10\n"
                            "File: -AXDE.DAT- generated!\n"
                            "System File V 2.10 written!\n");
    const Content v210 = ExpectV210(v200, "ZMU-9");
    EXPECT_EQ(System(), WriteFile(Version::V210, v210));

    // Without a version word the target is V2.50.
    r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    const Content v250 = ExpectV250(v210, "ZMU-9", {}, false);
    EXPECT_EQ(System(), WriteFile(Version::V250, v250));

    r = Run({"/V2.60"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.60", 260) +
                            "System  file >> V2.50 << for Motion Control Unit ZMU-9 read in!\n"
                            "Conversion from ZMU-9 V2.50 --> ZMU-9 V2.60\n"
                            "File: -AXDE.DAT- generated!\n"
                            "System File V 2.60 written!\n");
    const Bytes v260 = System();
    // The size is 1024 for the header, 28 for the board and 26 * (680 + 40 + 128 + 128) for the
    // axes.
    ASSERT_EQ(v260.size(), 26428u);
    EXPECT_EQ(v260, WriteFile(Version::V260, ExpectV260(v250, "ZMU-9", {})));

    // The converter's AXDE.DAT is the first 460 bytes of the generator's default record.
    const AxdeBytes axde = EncodeAxde(MakeAxde());
    EXPECT_EQ(System("AXDE.DAT"), Bytes(axde.begin(), axde.begin() + 460));

    // One run through all steps gives the same file.
    Put(WriteFile(Version::V171, v171));
    r = Run({"/V2.60"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(System(), v260);
}

// Starts at different points of the chain and with different models. AXDE.DAT is expected for
// ZMU-9 and ZMU-7T only, and its message appears once behind all steps, however many there are.
TEST_F(Datmigr, EveryOlderVersionToV260) {
    struct Case {
        Version from;
        std::string model;
        std::vector<std::string> steps;
        bool axde;
    };
    const Case cases[] = {
        {Version::V171,
         "ZMU-9",
         {"V1.71 --> ZMU-9 V2.00", "V2.00 --> ZMU-9 V2.10", "V2.10 --> ZMU-9 V2.50",
          "V2.50 --> ZMU-9 V2.60"},
         true},
        {Version::V200,
         "ZMU-7T",
         {"V2.00 --> ZMU-7T V2.10", "V2.10 --> ZMU-7T V2.50", "V2.50 --> ZMU-7T V2.60"},
         true},
        {Version::V200,
         "ZMU-7000",
         {"V2.00 --> ZMU-7000 V2.10", "V2.10 --> ZMU-7000 V2.50", "V2.50 --> ZMU-7000 V2.60"},
         false},
        {Version::V210,
         "ZMU-9000",
         {"V2.10 --> ZMU-9000 V2.50", "V2.50 --> ZMU-9000 V2.60"},
         false},
        {Version::V250, "ZMU-7100", {"V2.50 --> ZMU-7100 V2.60"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " " + VersionText(c.from));
        TempDir dir;
        const Content source = MakeContent(c.from, c.model);
        WriteBytes(dir / "SYSTEM.DAT", WriteFile(c.from, source));
        const ProgramResult r = RunProgram(DATMIGR_EXE, {"/V2.60"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        // The message has one space after System for the short header and two for the long one, so
        // the expected text follows the source version.
        std::string expected = kHead + TryLine("2.60", 260) +
                               (ShortHeader(c.from) ? "System file >> " : "System  file >> ") +
                               VersionText(c.from) + " << for Motion Control Unit " + c.model +
                               " read in!\n";
        for (const auto& step : c.steps)
            expected += "Conversion from " + c.model + " " + step + "\n";
        if (c.axde) expected += "File: -AXDE.DAT- generated!\n";
        expected += "System File V 2.60 written!\n";
        EXPECT_EQ(r.output, expected);

        Content want = source;
        // The conditions build up the same chain as the program's steps: a V1.71 source passes
        // through all four expectations, a V2.50 source only through the last.
        if (c.from == Version::V171) want = ExpectV200(want);
        if (c.from <= Version::V200) want = ExpectV210(want, c.model);
        if (c.from <= Version::V210) want = ExpectV250(want, c.model, {}, false);
        want = ExpectV260(want, c.model, {});
        EXPECT_EQ(ReadBytes(dir / "SYSTEM.DAT"), WriteFile(Version::V260, want));
        EXPECT_EQ(dir.Entries().count("AXDE.DAT"), c.axde ? 1u : 0u);
    }
}

TEST_F(Datmigr, V250RewrittenAsV250KeepsTaskNumberAndDate) {
    const Content source = MakeContent(Version::V250, "ZMU-7100");
    Put(WriteFile(Version::V250, source));
    const ProgramResult r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.50", 250) +
                            "System  file >> V2.50 << for Motion Control Unit ZMU-7100 read in!\n"
                            "Conversion from ZMU-7100 V2.50 --> ZMU-7100 V2.50\n"
                            "System File V 2.50 written!\n");
    EXPECT_EQ(System(), WriteFile(Version::V250, ExpectV250(source, "ZMU-7100", {}, true)));
    // The fixture's task number is 3, so a reset to 0, as in a real conversion, would show here.
    EXPECT_EQ(Get<std::int32_t>(System(), 0), 3);
}

// The model can change together with the version when both models belong to one family, and only
// the identification text shows it. The refusal table has the counterpart, ZMU-7100 to ZMU-9000.
TEST_F(Datmigr, TargetModelOfTheSameFamily) {
    const Content source = MakeContent(Version::V250, "ZMU-7100");
    Put(WriteFile(Version::V250, source));
    const ProgramResult r = Run({"/zmu-7400", "/V2.60"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Conversion from ZMU-7100 V2.50 --> ZMU-7400 V2.60\n"),
              std::string::npos);
    EXPECT_EQ(GetText(System(), 516, 40), "SYSFILE ZMU-7400 V2.60");
    EXPECT_EQ(System(), WriteFile(Version::V260, ExpectV260(source, "ZMU-7400", {})));
}

TEST_F(Datmigr, AxisNamesFromTheCommandLine) {
    const Content source = MakeContent(Version::V250, "ZMU-9");
    Put(WriteFile(Version::V250, source));
    // An A in either case starts a name, and the names go to the axes in the order given. The last
    // one has 12 characters and is cut to 11, as one byte of the 12-byte field stays for the
    // terminating zero.
    const ProgramResult r = Run({"/AX", "/aY", "/ATWELVE_CHARS"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(System(), WriteFile(Version::V250,
                                  ExpectV250(source, "ZMU-9", {"X", "Y", "TWELVE_CHAR"}, true)));
    // The names begin at 13264, behind the header and 18 records of 680 bytes.
    EXPECT_EQ(GetText(System(), 1024 + 18 * 680, 12), "X");
    EXPECT_EQ(System("AXDE.DAT").size(), 460u);

    // Names given to a V2.10 file land in its V2.50 form.
    TempDir dir;
    const Content v210 = MakeContent(Version::V210, "ZMU-7T");
    WriteBytes(dir / "SYSTEM.DAT", WriteFile(Version::V210, v210));
    ASSERT_EQ(RunProgram(DATMIGR_EXE, {"/AQ1"}, dir.path()).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / "SYSTEM.DAT"),
              WriteFile(Version::V250, ExpectV250(v210, "ZMU-7T", {"Q1"}, false)));
}

// NC ends the run after the identification, even when a version word asks for a conversion, so the
// file must stay the same to the byte.
TEST_F(Datmigr, NoConversionOnlyIdentifies) {
    Put(WriteFile(Version::V210, MakeContent(Version::V210, "ZMU-7000")));
    const Bytes before = System();
    ProgramResult r = Run({"/NC", "/V2.60"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.60", 260) +
                            "System file >> V2.10 << for Motion Control Unit ZMU-7000 read in!\n");
    EXPECT_EQ(System(), before);

    // With NC a file without an identification is no error: the exit code is 0 and only the first
    // two lines appear. Without NC such a file ends with exit code 2.
    Put(Bytes(2000, 'x'));  // no identification text at all
    r = Run({"/nc"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + TryLine("2.50", 250));
}

// The folder listing is what matters here: a program that wrote to the fixed name would leave a
// SYSTEM.DAT beside system.dat where the file system tells the two apart.
TEST_F(Datmigr, FindsTheFileInAnotherCaseAndRewritesItUnderItsName) {
    Put(WriteFile(Version::V250, MakeContent(Version::V250, "ZMU-7100")), "system.dat");
    EXPECT_EQ(Run({"/V2.60"}).exitCode, 0);
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"system.dat"}));
    EXPECT_EQ(System("system.dat").size(), 26428u);
}

TEST_F(Datmigr, FailedWriteKeepsTheOriginal) {
    const Bytes original = WriteFile(Version::V250, MakeContent(Version::V250, "ZMU-9"));
    Put(original);
    // The V2.60 file (26428 bytes) cannot be written, the V2.50 one (18620 bytes) could.
    const ProgramResult r = Run({"/V2.60"}, 20000);
    EXPECT_EQ(r.exitCode, 16);
    EXPECT_TRUE(
        r.output.ends_with("Conversion from ZMU-9 V2.50 --> ZMU-9 V2.60\n"
                           "File >> SYSTEM.DAT << cannot be created!\n"));
    // The reason goes to standard error.
    EXPECT_EQ(r.error, "datmigr: SYSTEM.DAT cannot be written: File too large\n");
    // A program that saved each step on its own could leave a V2.50 file here. The folder listing
    // below also rules out a leftover temporary file and an AXDE.DAT without the system file it
    // belongs to.
    EXPECT_EQ(System(), original);
    EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"SYSTEM.DAT"}));
}

TEST_F(Datmigr, RefusalsLeaveEverythingUntouched) {
    const Bytes v210 = WriteFile(Version::V210, MakeContent(Version::V210, "ZMU-9"));
    auto cut = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    auto withIdent = [](Bytes b, std::size_t at, std::string_view ident, std::size_t size) {
        // The whole field is zeroed first, so that no rest of a longer old text stays behind the
        // new one.
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
        std::copy(ident.begin(), ident.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const Bytes v250 = WriteFile(Version::V250, MakeContent(Version::V250, "ZMU-7100"));
    const Bytes v260 = WriteFile(Version::V260, MakeContent(Version::V260, "ZMU-7100"));
    const Bytes v171 = WriteFile(Version::V171, MakeContent(Version::V171, "ZMU-9"));
    // One name more than the 18 axes of the source file.
    const std::vector<std::string> nineteen(19, "/AN");

    struct Case {
        const char* what;
        std::optional<Bytes> file;
        std::vector<std::string> args;
        int exitCode;
        std::string lastMessage;
    };
    const std::string usage =
        "Call: DATMIGR [/V?.??] [/ZMU-7T] [/ZMU-9] [/ZMU-7000] [/ZMU-7100] [/ZMU-7400] "
        "[/ZMU-9000] [/NC] [/AAxname(s)]\n";
    // The exit code tells how far the run came: 1 for the words, 2 to 11 for reading the file, 13
    // to 15 for a conversion that is not offered. The cut sizes end one byte before a section is
    // complete, for example 13016 - 1 for the names, so each of them meets the status of its own
    // section.
    const Case cases[] = {
        {"unknown option", v210, {"/X"}, 1, usage},
        {"word without slash", v210, {"V2.60"}, 1, usage},
        {"second model", v210, {"/ZMU-9", "/ZMU-9000"}, 1, usage},
        {"/A without a name", v210, {"/A"}, 1, usage},
        {"19 names", v210, nineteen, 1, usage},
        {"no SYSTEM.DAT", std::nullopt, {}, 2, "File >> SYSTEM.DAT << not found!\n"},
        {"no identification", Bytes(30000, 0), {}, 2, "Bad Format of SYSTEM.DAT (Status 2)"},
        {"version without V",
         withIdent(v210, 30, "SYSFILE ZMU-9 2.10", 25),
         {},
         2,
         "Bad Format of SYSTEM.DAT (Status 2)"},
        {"one word only",
         withIdent(v210, 30, "SYSFILE ZMU-9", 25),
         {},
         2,
         "Bad Format of SYSTEM.DAT (Status 2)"},
        {"header area cut short", cut(v250, 1023), {}, 2, "Bad Format of SYSTEM.DAT (Status 2)"},
        {"unknown model",
         withIdent(v250, 516, "SYSFILE ZMU-7200 V2.50", 40),
         {},
         4,
         "Bad Format of SYSTEM.DAT (Status 4)"},
        {"unknown version",
         withIdent(v210, 30, "SYSFILE ZMU-9 V2.20", 25),
         {},
         5,
         "Sorry, but ZMU-9 V2.20 cannot be converted!\n"},
        {"short parameters",
         cut(v210, 128 + 18 * 676 - 1),
         {},
         6,
         "Bad Format of SYSTEM.DAT (Status 6)"},
        {"V2.60 header only", cut(v260, 1024), {}, 6, "Bad Format of SYSTEM.DAT (Status 6)"},
        {"V1.71 of ZMU-7T",
         withIdent(v171, 30, "SYSFILE ZMU-7T V1.71", 25),
         {},
         7,
         "Sorry, but ZMU-7T V1.71 cannot be converted!\n"},
        {"short names", cut(v210, 13016 - 1), {}, 8, "Bad Format of SYSTEM.DAT (Status 8)"},
        {"short board", cut(v210, 13044 - 1), {}, 9, "Bad Format of SYSTEM.DAT (Status 9)"},
        {"short inputs", cut(v210, 15348 - 1), {}, 10, "Bad Format of SYSTEM.DAT (Status 10)"},
        {"short outputs", cut(v210, 17652 - 1), {}, 11, "Bad Format of SYSTEM.DAT (Status 11)"},
        {"V2.60 without options", v260, {}, 13, "No Update possible/required (1)!\n"},
        {"V2.60 to V1.71", v260, {"/V1.71"}, 13, "This ist the newest convertable Version!\n"},
        {"V2.60 to V1.71 with a name",
         v260,
         {"/V1.71", "/AX"},
         13,
         "No Update possible/required (1)!\n"},
        {"downward", v250, {"/V2.10"}, 13, "No Update possible/required (1)!\n"},
        {"other family", v250, {"/ZMU-9000", "/V2.60"}, 13, "No Update possible/required (1)!\n"},
        {"V1.71 to ZMU-9000",
         v171,
         {"/ZMU-9000"},
         14,
         "Break at undefined Version ZMU-9 V1.71 --> ZMU-9000 V2.00!\n"},
        {"V2.60 to V2.60", v260, {"/V2.60"}, 14, "Break at undefined Version V2.60!\n"},
        {"V2.10 to V2.20", v210, {"/V2.20"}, 15, "Sorry, conversion ist possible only upward!\n"},
        {"V2.50 to V2.55", v250, {"/V2.55"}, 15, "Sorry, conversion ist possible only upward!\n"},
        {"huge target", v250, {"/V1e300"}, 14, "Break at undefined Version V2.60!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Without a file the folder starts empty, and the listing below must then still be empty.
        if (c.file) WriteBytes(dir / "SYSTEM.DAT", *c.file);
        const std::set<std::string> entries = dir.Entries();
        const ProgramResult r = RunProgram(DATMIGR_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.output.starts_with(kHead)) << r.output;
        EXPECT_TRUE(r.output.ends_with(c.lastMessage)) << r.output;
        // Catches an AXDE.DAT or a temporary file made before the refusal, which a comparison of
        // SYSTEM.DAT alone would miss.
        EXPECT_EQ(dir.Entries(), entries);
        if (c.file) {
            EXPECT_EQ(ReadBytes(dir / "SYSTEM.DAT"), *c.file);
        }
    }
}

// A V2.60 file, the newest version, needs no conversion: the fixed messages and exit codes stay,
// and standard error says so and what to do for another model.
TEST_F(Datmigr, AV260FileSaysThatItNeedsNoConversion) {
    const Bytes v260 = WriteFile(Version::V260, MakeContent(Version::V260, "ZMU-7100"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* lastMessage;
    };
    const Case cases[] = {
        {{}, 13, "No Update possible/required (1)!\n"},
        {{"/V2.60"}, 14, "Break at undefined Version V2.60!\n"},
        {{"/ZMU-7400", "/V2.60"}, 14, "Break at undefined Version V2.60!\n"},
    };
    // Every case gets a fresh folder, so no result can depend on what an earlier run left there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args.back());
        TempDir dir;
        WriteBytes(dir / "SYSTEM.DAT", v260);
        const ProgramResult r = RunProgram(DATMIGR_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.output.ends_with(c.lastMessage)) << r.output;
        EXPECT_NE(r.error.find("SYSTEM.DAT is V2.60, the newest version: it needs no conversion"),
                  std::string::npos)
            << r.error;
        EXPECT_NE(r.error.find("parmake"), std::string::npos) << r.error;
        EXPECT_EQ(ReadBytes(dir / "SYSTEM.DAT"), v260);
    }
    // An older file that cannot go further says nothing of the kind.
    TempDir dir;
    WriteBytes(dir / "SYSTEM.DAT",
               WriteFile(Version::V250, MakeContent(Version::V250, "ZMU-7100")));
    // The exit code is the same 13 as in the first case above, so the empty standard error is what
    // tells the two situations apart.
    const ProgramResult r = RunProgram(DATMIGR_EXE, {"/V2.10"}, dir.path());
    EXPECT_EQ(r.exitCode, 13);
    EXPECT_EQ(r.error, "");
}

// Opening a FIFO that has no writer blocks a plain reader, and /dev/zero never ends, so a program
// that read before it looked at the type would hang here. For a link the message names the type of
// its target.
TEST(DatmigrInput, AnythingButARegularFileIsRefusedUnreadAndNamed) {
    struct Case {
        const char* what;
        SpecialEntry entry;
        const char* said;  // after "File >> SYSTEM.DAT << "
    };
    const Case cases[] = {
        {"FIFO without a writer", SpecialEntry::Fifo, "is a FIFO, not a regular file!"},
        {"directory", SpecialEntry::Directory, "is a folder, not a regular file!"},
        {"link to /dev/zero", SpecialEntry::LinkToDevZero, "is a device, not a regular file!"},
        {"link to a FIFO", SpecialEntry::LinkToFifo, "is a FIFO, not a regular file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeSpecialEntry(dir / "SYSTEM.DAT", c.entry);
        const std::set<std::string> entries = dir.Entries();
        // The entry is described before and after the run, because a regular file put in its place
        // under the same name would not show in the list of names.
        const std::string before = DescribeEntry(dir / "SYSTEM.DAT");
        const ProgramResult r = RunProgram(DATMIGR_EXE, {"/V2.60"}, dir.path());
        // A missing file gives the same exit code, so only the message says what was found.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.output,
                  kHead + TryLine("2.60", 260) + "File >> SYSTEM.DAT << " + c.said + "\n");
        EXPECT_EQ(dir.Entries(), entries);
        EXPECT_EQ(DescribeEntry(dir / "SYSTEM.DAT"), before);
    }
}

}  // namespace
}  // namespace zmu::sysdata
