// parmake: the real program in empty directories (files, messages, exit codes) and the generated
// contents checked at the byte offsets of the file layout.
#include "zmu/sysdata/parmake.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "test_support.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::sysdata {
namespace {

using namespace testing;

// Each start is the previous one plus the size of the section before it, with 26 axes per table:
// 1024 + 26 * 680 = 18704, + 26 * 40 = 19744, + 28 for the board = 19772, + 26 * 128 = 23100, and
// + 26 * 128 = 26428 for the whole file. A changed record size moves all the later starts.
constexpr std::size_t kAxiscomAt = 1024, kAxisAt = 18704, kBoardAt = 19744, kInputsAt = 19772,
                      kOutputsAt = 23100, kFileSize = 26428;
// Gives the file position of a byte inside one axis's 680-byte parameter record. Param(4, 520) is
// 1024 + 2720 + 520 = 4264. Neither the axis nor the offset is range-checked, so an offset of 680
// would land in the next axis.
std::size_t Param(int axis, std::size_t offset) {
    return kAxiscomAt + 680 * axis + offset;
}
std::size_t Axis(int axis, std::size_t offset) {
    return kAxisAt + 40 * axis + offset;
}
// One axis has 32 entries of four bytes, which makes the step of 128. Input(1, 2) is 19772 + 128 +
// 8 = 19908.
std::size_t Input(int axis, int entry) {
    return kInputsAt + 128 * axis + 4 * entry;
}
std::size_t Output(int axis, int entry) {
    return kOutputsAt + 128 * axis + 4 * entry;
}

const std::string kBanner = "\nZR System File Generator Rev. 2.60\n";

// Runs the built program with the test's folder as its directory. The limit caps the size of the
// files it may write; the default 0 means no cap, as the 26428-byte system.dat is written under
// it.
ProgramResult Parmake(const std::vector<std::string>& words, const TempDir& dir,
                      rlim_t fileSizeLimit = 0) {
    return RunProgram(PARMAKE_EXE, words, dir.path(), fileSizeLimit);
}

// Takes the library path without starting a process. The fixed date text makes the bytes
// repeatable, so tests can compare them directly. A word that does not parse is reported as a
// failure, but generation still goes on with the options as they then stand.
Bytes Generate(std::vector<std::string_view> words) {
    ParmakeOptions options;
    EXPECT_TRUE(ParseParmakeWords(words, options));
    return EncodeSystemData(GenerateSystemData(options, "Fri Jun  5 08:04:09 2015\n"));
}

// ---------------------------------------------------------------------------------------------
// The program

TEST(Parmake, EveryModelInAnEmptyDirectory) {
    struct Case {
        std::string word;
        std::string ident;
        bool axde;
    };
    const Case cases[] = {
        {"ZMU7T", "SYSFILE ZMU-7T V2.60", true},      {"zmu9", "SYSFILE ZMU-9 V2.60", true},
        {"ZMU7000", "SYSFILE ZMU-7000 V2.60", false}, {"Zmu7100", "SYSFILE ZMU-7100 V2.60", false},
        {"ZMU7400", "SYSFILE ZMU-7400 V2.60", false}, {"ZMU9000", "SYSFILE ZMU-9000 V2.60", false},
        {"", "SYSFILE ZMU-7100 V2.60", false},  // no word: model ZMU-7100
    };
    // The day may start with a space, as in "Jun  5", and the seconds go up to 69 in the pattern,
    // which leaves room for a leap second of 60.
    const std::regex formB(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 1-3][0-9] )"
                           R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        TempDir dir;
        std::vector<std::string> words;
        // The empty word has to be left out rather than passed on: an empty argument counts as an
        // unknown word, as the row {"SRV", ""} of the usage test shows.
        if (!c.word.empty()) words.push_back(c.word);
        const ProgramResult r = Parmake(words, dir);
        EXPECT_EQ(r.exitCode, 0);
        std::string expected = kBanner + "File: -system.dat- generated (" + c.ident + ")!\n";
        if (c.axde) expected += "File: -AXDE.DAT- generated!\n";
        EXPECT_EQ(r.output, expected);

        const Bytes file = ReadBytes(dir / "system.dat");
        ASSERT_EQ(file.size(), kFileSize);
        EXPECT_EQ(Get<std::int32_t>(file, 0), 0);
        EXPECT_EQ(GetText(file, 4, 256), "system.dat");
        EXPECT_TRUE(AllZero(file, 4 + 10, 516));  // rest of the first name, empty second name
        EXPECT_EQ(GetText(file, 516, 40), c.ident);
        EXPECT_TRUE(AllZero(file, 516 + c.ident.size(), 556));
        const std::string date = GetText(file, 556, 32);
        EXPECT_TRUE(std::regex_match(date, formB)) << date;
        EXPECT_TRUE(AllZero(file, 556 + date.size(), 1024));

        // The program writes what the library generates, apart from the date text.
        Bytes lib = Generate(words.empty() ? std::vector<std::string_view>{}
                                           : std::vector<std::string_view>{words[0]});
        // The program stamps the time of its run while Generate uses a fixed text, so the 32 date
        // bytes from 556 to 587 are taken over from the file. The comparison after it then covers
        // the remaining bytes.
        std::copy(file.begin() + 556, file.begin() + 588, lib.begin() + 556);
        EXPECT_EQ(file, lib);

        // Comparing the whole set of names, rather than looking for the expected ones, also
        // catches a temporary file that was left behind.
        const std::set<std::string> expectedFiles =
            c.axde ? std::set<std::string>{"AXDE.DAT", "system.dat"}
                   : std::set<std::string>{"system.dat"};
        EXPECT_EQ(dir.Entries(), expectedFiles);
        if (c.axde) {
            EXPECT_EQ(ReadBytes(dir / "AXDE.DAT").size(), 1232u);
        }
    }
}

TEST(Parmake, UnknownWordPrintsUsageAndWritesNothing) {
    // One unknown word is enough to stop the run, wherever it stands: ssize prints no sizes beside
    // foo in either order. ZMU-9 with its hyphen is the spelling of the identification text, not
    // of the command word.
    const std::vector<std::vector<std::string>> cases = {
        {"foo"}, {"ssize", "foo"}, {"foo", "ssize"}, {"ZMU9", "SRV", "ZMU-9"}, {"SRV", ""}};
    for (const auto& words : cases) {
        TempDir dir;
        const ProgramResult r = Parmake(words, dir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.output.starts_with(kBanner + "Call: parmake32 [options]\n"
                                                   "    Available options:\n"));
        EXPECT_TRUE(r.output.ends_with(
            "        OVW (overwrite system files in current directory, if exists\n"));
        // The banner holds two newlines, the Call and Available options lines two more, and the
        // option list 16, so a new option line changes the last number.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2 + 2 + 16);
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(Parmake, SsizePrintsTheRecordSizes) {
    TempDir dir;
    const ProgramResult r = Parmake({"zmu9", "SSIZE"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // These sizes are the steps used by Param, Axis, Input and Output, plus the board's 28 bytes
    // between kBoardAt and kInputsAt. SSIZE wins over the model word beside it, and no file is
    // generated.
    EXPECT_EQ(r.output, kBanner +
                            "   AXISCOM:   680\n"
                            "      AXIS:    40\n"
                            "     BOARD:    28\n"
                            " DIGINPUTS:   128\n"
                            "DIGOUTPUTS:   128\n");
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(Parmake, ExistingFilesBlockGenerationWithoutOvw) {
    TempDir dir;
    ASSERT_EQ(Parmake({"ZMU9", "SRV"}, dir).exitCode, 0);
    const Bytes system = ReadBytes(dir / "system.dat");
    const Bytes axde = ReadBytes(dir / "AXDE.DAT");

    // Asks for a different motor set than the first run. Had the files been rewritten, their bytes
    // would differ from the SRV copies saved above.
    ProgramResult r = Parmake({"ZMU9", "STP"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kBanner +
                            "File: -system.dat- already exists!\n"
                            "File: -AXDE.DAT- already exists!\n");
    // Standard error names the word that overwrites, with the command line that would.
    EXPECT_EQ(r.error, "parmake: the word OVW overwrites existing files: parmake ZMU9 STP OVW\n");
    EXPECT_EQ(ReadBytes(dir / "system.dat"), system);
    EXPECT_EQ(ReadBytes(dir / "AXDE.DAT"), axde);

    // A newer model does not look at AXDE.DAT.
    r = Parmake({"ZMU7000"}, dir);
    EXPECT_EQ(r.output, kBanner + "File: -system.dat- already exists!\n");
    EXPECT_EQ(r.exitCode, 1);

    // AXDE.DAT alone blocks an older model.
    fs::remove(dir / "system.dat");
    r = Parmake({"ZMU7T"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kBanner + "File: -AXDE.DAT- already exists!\n");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"AXDE.DAT"}));

    // OVW writes both.
    r = Parmake({"ovw", "ZMU9", "SRV16"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // SRV16 stores 131.2 as its first gain, so this value shows that system.dat was generated
    // anew. AXDE.DAT holds its jac at byte 4.
    EXPECT_EQ(Get<double>(ReadBytes(dir / "system.dat"), Param(0, 0)), 131.2);
    EXPECT_EQ(Get<double>(ReadBytes(dir / "AXDE.DAT"), 4), 250.0);
}

TEST(Parmake, AnyEntryOfTheNameBlocksGenerationWithoutOvw) {
    // The entries range from a plausible older file to one that is a single byte short and to
    // plain text. They all get the same answer, so the block depends on the name alone and not on
    // what the entry contains.
    ByteBuilder v250(18620);
    v250.PutText(516, "SYSFILE ZMU-7100 V2.50", 40);
    ByteBuilder shortV260(kFileSize - 1);
    shortV260.PutText(516, "SYSFILE ZMU-7100 V2.60", 40);
    ByteBuilder foreign(kFileSize);
    foreign.PutText(516, "CNC ZMU-7100 V2.60", 40);
    const std::string text = "kp = 8.2\nki = 250\n";
    const Bytes textBytes(text.begin(), text.end());

    struct Case {
        const char* what;
        const char* model;
        const char* name;  // the entry made before the run
        // nullopt means that a special entry is made instead. Bytes{} is a value too and stands
        // for an empty regular file, so has_value() must not be replaced by a test for emptiness.
        std::optional<Bytes> file;
        SpecialEntry special;  // when there are no file bytes
        // The name in the message is the program's own spelling, so the row that creates
        // SYSTEM.DAT still expects system.dat here.
        const char* message;
    };
    const Case cases[] = {
        {"V2.50 file", "ZMU7100", "system.dat", v250.bytes(), {}, "system.dat"},
        {"text file", "ZMU7100", "system.dat", textBytes, {}, "system.dat"},
        {"V2.60 file one byte short", "ZMU7100", "system.dat", shortV260.bytes(), {}, "system.dat"},
        {"empty file", "ZMU7100", "system.dat", Bytes{}, {}, "system.dat"},
        {"task code file", "ZMU7100", "system.dat", foreign.bytes(), {}, "system.dat"},
        {"text file in another case", "ZMU7100", "SYSTEM.DAT", textBytes, {}, "system.dat"},
        {"FIFO", "ZMU7100", "system.dat", std::nullopt, SpecialEntry::Fifo, "system.dat"},
        {"directory", "ZMU7100", "system.dat", std::nullopt, SpecialEntry::Directory, "system.dat"},
        {"link to /dev/zero", "ZMU7100", "system.dat", std::nullopt, SpecialEntry::LinkToDevZero,
         "system.dat"},
        {"dangling link", "ZMU7100", "system.dat", std::nullopt, SpecialEntry::DanglingLink,
         "system.dat"},
        {"AXDE.DAT one byte short", "ZMU7T", "AXDE.DAT", Bytes(1231, 0), {}, "AXDE.DAT"},
        {"AXDE.DAT a FIFO", "ZMU9", "AXDE.DAT", std::nullopt, SpecialEntry::Fifo, "AXDE.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.file) {
            WriteBytes(dir / c.name, *c.file);
        } else {
            MakeSpecialEntry(dir / c.name, c.special);
        }
        const std::set<std::string> entries = dir.Entries();
        const std::string before = DescribeEntry(dir / c.name);

        // Opening a FIFO for reading waits for a writer, and /dev/zero has no end. A check that
        // read the entry's contents would therefore hang in those rows instead of reporting the
        // name.
        ProgramResult r = Parmake({c.model}, dir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, kBanner + "File: -" + c.message + "- already exists!\n");
        EXPECT_EQ(dir.Entries(), entries);
        EXPECT_EQ(DescribeEntry(dir / c.name), before);

        // OVW replaces a regular file, never a FIFO, a folder or a link.
        r = Parmake({c.model, "OVW"}, dir);
        const bool replaceable = c.file.has_value();
        const bool axde = std::string_view(c.message) == "AXDE.DAT";
        std::set<std::string> afterOvw = entries;
        // The AXDE.DAT rows start without a system.dat, and their older models write both files,
        // so a successful run adds one name. In the other rows ZMU7100 writes just system.dat,
        // over the entry that is already there.
        if (replaceable && axde) afterOvw.insert("system.dat");
        EXPECT_EQ(r.exitCode, replaceable ? 0 : 1) << r.output;
        EXPECT_EQ(dir.Entries(), afterOvw);
        if (replaceable) {
            // symlink_status looks at the entry itself without following it, so a link that points
            // to a regular file would fail this check.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.name)));
            EXPECT_EQ(ReadBytes(dir / c.name).size(), axde ? 1232u : kFileSize);
        } else {
            EXPECT_EQ(DescribeEntry(dir / c.name), before);
        }
    }
}

TEST(Parmake, FindsAndReplacesAFileOfTheSameNameInAnotherCase) {
    TempDir dir;
    ASSERT_EQ(Parmake({"ZMU9"}, dir).exitCode, 0);
    // Renaming both files to the opposite case leaves valid contents under names that differ from
    // the program's own in case alone. On a case-sensitive file system a plain lookup of
    // system.dat would miss them.
    fs::rename(dir / "system.dat", dir / "SYSTEM.DAT");
    fs::rename(dir / "AXDE.DAT", dir / "axde.dat");

    ProgramResult r = Parmake({"ZMU9"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kBanner +
                            "File: -system.dat- already exists!\n"
                            "File: -AXDE.DAT- already exists!\n");

    r = Parmake({"ZMU9", "STP", "OVW"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // The old spellings stay and no second pair appears beside them. The value 1 at axis offset 12
    // comes from STP, so the new contents went into the files under their old names.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"SYSTEM.DAT", "axde.dat"}));
    EXPECT_EQ(Get<std::int32_t>(ReadBytes(dir / "SYSTEM.DAT"), Axis(0, 12)), 1);
}

TEST(Parmake, FailedWriteExitsNonZeroAndKeepsTheOldFile) {
    TempDir dir;
    // Files above 1000 bytes cannot be written: neither system.dat nor AXDE.DAT.
    ProgramResult r = Parmake({"ZMU9"}, dir, 1000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kBanner +
                            "File: -system.dat- could not be generated!\n"
                            "File: -AXDE.DAT- could not be generated!\n");
    EXPECT_TRUE(dir.Entries().empty());  // no partial file, no temporary left behind

    ASSERT_EQ(Parmake({"ZMU7100", "SRV"}, dir).exitCode, 0);
    const Bytes before = ReadBytes(dir / "system.dat");
    // The old file was made with SRV and this run asks for STP, so a partial or complete overwrite
    // would show up in the byte comparison.
    r = Parmake({"ZMU7100", "STP", "OVW"}, dir, 1000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(dir / "system.dat"), before);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"system.dat"}));
}

// parmake on a small file system of its own (a tmpfs mounted over the folder in a mount namespace
// of its own; the tests run as root): a full or read-only one names its reason after the
// generator's own line.
TEST(Parmake, AFullOrReadOnlyFileSystemIsNamedAsTheReason) {
    // A tmpfs of `size` over the test's folder, entered.
    const auto mount = [](const std::string& size) {
        return "mount -t tmpfs -o size=" + size + " tmpfs \"$PWD\" && cd \"$PWD\" && ";
    };
    const std::string parmake = std::string("'") + PARMAKE_EXE + "' ZMU9";
    struct Case {
        const char* what;
        std::string script;
        std::string says;
    };
    // 16k is 16384 bytes, less than the 26428 of system.dat, so the first row runs out of space.
    // The last row first generates a pair in 256k with its output discarded, as the test compares
    // standard output exactly. It then removes AXDE.DAT, turns the mount read-only and runs again
    // with OVW, so an older system.dat is what the program meets.
    const Case cases[] = {
        {"a full file system", mount("16k") + "exec " + parmake,
         "parmake: system.dat cannot be written: No space left on device\n"},
        {"a read-only file system",
         "mount -t tmpfs -o ro tmpfs \"$PWD\" && cd \"$PWD\" && exec " + parmake,
         "parmake: system.dat cannot be written: no new file can be created beside it: Read-only "
         "file system\n"},
        {"older files on a file system made read-only",
         mount("256k") + parmake +
             " STP >/dev/null 2>&1 && rm AXDE.DAT && mount -o remount,ro \"$PWD\" && exec " +
             parmake + " OVW",
         "parmake: system.dat is on a read-only file system, and is left as it is\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // With private propagation the mounts do not reach the namespace of the test process. They
        // go away with the last process inside, so nothing has to be unmounted before the TempDir
        // is removed.
        const ProgramResult r =
            RunProgram("/usr/bin/unshare",
                       {"-m", "--propagation", "private", "/bin/sh", "-c", c.script}, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.output << r.error;
        EXPECT_EQ(r.output, kBanner +
                                "File: -system.dat- could not be generated!\n"
                                "File: -AXDE.DAT- could not be generated!\n")
            << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // The 1232 bytes of AXDE.DAT would fit into the 16k file system on their own. It is still
        // held back, because the pair is replaced together or not at all.
        EXPECT_NE(r.error.find("parmake: AXDE.DAT was not replaced, because another file written "
                               "with it failed\n"),
                  std::string::npos)
            << r.error;
    }
}

TEST(Parmake, SystemDatAndAxdeDatAreReplacedAllOrNothing) {
    enum class Old { Missing, File, Directory };
    struct Case {
        const char* what;
        Old system, axde;
        rlim_t fileSizeLimit;  // 2000: AXDE.DAT (1232 bytes) fits, system.dat does not
    };
    const Case cases[] = {
        {"system.dat does not fit, empty directory", Old::Missing, Old::Missing, 2000},
        {"system.dat does not fit, an older pair", Old::File, Old::File, 2000},
        {"AXDE.DAT cannot replace a directory, an older system.dat", Old::File, Old::Directory, 0},
        {"AXDE.DAT cannot replace a directory, no system.dat", Old::Missing, Old::Directory, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Each row starts from a complete SRV pair and is then cut down to its starting state, so
        // the STP run below would leave different bytes wherever it replaced something.
        ASSERT_EQ(Parmake({"ZMU9", "SRV"}, dir).exitCode, 0);
        if (c.system == Old::Missing) fs::remove(dir / "system.dat");
        if (c.axde != Old::File) fs::remove(dir / "AXDE.DAT");
        // Comes after the removal above, as a directory cannot be made while a file of that name
        // exists.
        if (c.axde == Old::Directory) MakeSpecialEntry(dir / "AXDE.DAT", SpecialEntry::Directory);
        const std::set<std::string> entries = dir.Entries();
        const std::string system = DescribeEntry(dir / "system.dat");
        const std::string axde = DescribeEntry(dir / "AXDE.DAT");

        // In the directory rows system.dat could be written without trouble, and the failure of
        // AXDE.DAT must undo or prevent that. The snapshots are taken even for a missing file, so
        // a system.dat that was absent has to stay absent.
        const ProgramResult r = Parmake({"ZMU9", "STP", "OVW"}, dir, c.fileSizeLimit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, kBanner +
                                "File: -system.dat- could not be generated!\n"
                                "File: -AXDE.DAT- could not be generated!\n");
        EXPECT_EQ(dir.Entries(), entries);  // no temporary or second name left behind
        EXPECT_EQ(DescribeEntry(dir / "system.dat"), system);
        EXPECT_EQ(DescribeEntry(dir / "AXDE.DAT"), axde);
    }
}

// ---------------------------------------------------------------------------------------------
// Generated contents

TEST(ParmakeContents, DefaultsWithoutWords) {
    const Bytes f = Generate({});
    EXPECT_EQ(GetText(f, 516, 40), "SYSFILE ZMU-7100 V2.60");
    EXPECT_EQ(GetText(f, 556, 32), "Fri Jun  5 08:04:09 2015\n");
    for (int a = 0; a < 26; ++a) {
        SCOPED_TRACE(a);
        // Axis indexes start at 0 and the default names at 1, so axis 0 is A1 and axis 25 is A26.
        EXPECT_EQ(GetText(f, Axis(a, 0), 12), "A" + std::to_string(a + 1));
        EXPECT_EQ(Get<double>(f, Param(a, 0)), 1.0);   // kp of motor set 0
        EXPECT_EQ(Get<double>(f, Param(a, 8)), 0.0);   // ki
        EXPECT_EQ(Get<double>(f, Param(a, 48)), 1.0);  // gf 1 mm per rev
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 64)), 0);
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 68)), 3);
        EXPECT_EQ(Get<double>(f, Param(a, 72)), 1000.0);  // slsp 1000 slits per rev
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 88)), 0);
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 92)), 3);
        EXPECT_EQ(Get<double>(f, Param(a, 96)), 250.0);  // jac
        EXPECT_EQ(Get<double>(f, Param(a, 120)), 50.0);  // jvl
        EXPECT_EQ(Get<double>(f, Param(a, 480)), 10.0);  // mcpmax
        EXPECT_EQ(Get<double>(f, Param(a, 488)), -10.0);
        EXPECT_EQ(Get<std::int16_t>(f, Param(a, 512)), 6);      // prdu counts
        EXPECT_EQ(Get<std::int32_t>(f, Axis(a, 20)), 3);        // dispprec
        EXPECT_TRUE(AllZero(f, Param(a, 516), Param(a, 680)));  // no I/O on model 32
        EXPECT_TRUE(AllZero(f, Input(a, 0), Input(a, 32)));
        EXPECT_TRUE(AllZero(f, Output(a, 0), Output(a, 32)));
    }
    // The board record is a 12-byte name followed by four 32-bit values at 12, 16, 20 and 24,
    // which fills its 28 bytes exactly.
    EXPECT_EQ(GetText(f, kBoardAt, 12), "ZMUTSR");
    EXPECT_EQ(Get<std::int32_t>(f, kBoardAt + 12), 0);
    EXPECT_EQ(Get<std::int32_t>(f, kBoardAt + 16), 0x300);
    EXPECT_EQ(Get<std::int32_t>(f, kBoardAt + 20), 3);
    EXPECT_EQ(Get<std::int32_t>(f, kBoardAt + 24), 96);
}

TEST(ParmakeContents, MotorSets) {
    struct Case {
        const char* word;
        std::int32_t mt;
        double kp, ki, kd, kpl, kfca, kfcv, jac, jvl, hac, hvl, sdec, slsp;
        std::int16_t prdu;
        std::int32_t essp, dispprec;
    };
    // SRV14 and SRV16 are SRV with its gains times 4 and 16, except kpl, which stays 0.5: 8.2
    // becomes 32.8 and 131.2, and 250 becomes 1000 and 4000. Scaling by a power of two is exact
    // for these doubles, so EXPECT_EQ holds whether the values are scaled or stored. The two FH
    // sets share one row of values and also differ in jac, hac, sdec and slsp.
    const Case cases[] = {
        {"SRV", 0, 8.2, 250, 0.063, 0.5, 100, 0.45, 250, 50, 250, 5, 250, 1000, 0, 0, 3},
        {"SRV14", 0, 32.8, 1000, 0.252, 0.5, 400, 1.8, 250, 50, 250, 5, 250, 1000, 0, 0, 3},
        {"SRV16", 0, 131.2, 4000, 1.008, 0.5, 1600, 7.2, 250, 50, 250, 5, 250, 1000, 0, 0, 3},
        {"SRV14FH", 0, 731, 18375, 5.81, 0, 15825, 0, 150, 50, 150, 5, 50, 500, 0, 0, 3},
        {"SRV16FH", 0, 731, 18375, 5.81, 0, 15825, 0, 150, 50, 150, 5, 50, 500, 0, 0, 3},
        {"STP", 1, 0.04, 0, 0, 0, 0, 0, 200, 20, 200, 5, 200, 1000, 7, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const Bytes f = Generate({"zmu7000", c.word});
        // The first and the last axis are enough to show that the set is applied across the table
        // and that the record step of 680 holds up to its end.
        for (int a : {0, 25}) {
            EXPECT_EQ(Get<std::int32_t>(f, Axis(a, 12)), c.mt);
            const double gains[] = {c.kp, c.ki, c.kd, c.kpl, c.kfca, c.kfcv};
            // The six gains are consecutive doubles at offsets 0, 8, 16, 24, 32 and 40, in the
            // order of the array above.
            for (int g = 0; g < 6; ++g) EXPECT_EQ(Get<double>(f, Param(a, 8 * g)), gains[g]);
            EXPECT_EQ(Get<double>(f, Param(a, 96)), c.jac);
            EXPECT_EQ(Get<double>(f, Param(a, 120)), c.jvl);
            EXPECT_EQ(Get<double>(f, Param(a, 144)), 0.0);  // jtvl
            EXPECT_EQ(Get<double>(f, Param(a, 168)), c.hac);
            EXPECT_EQ(Get<double>(f, Param(a, 192)), c.hvl);
            EXPECT_EQ(Get<double>(f, Param(a, 240)), c.sdec);
            EXPECT_EQ(Get<double>(f, Param(a, 72)), c.slsp);
            EXPECT_EQ(Get<std::int32_t>(f, Param(a, 88)), c.essp);
            EXPECT_EQ(Get<std::int16_t>(f, Param(a, 512)), c.prdu);
            EXPECT_EQ(Get<std::int32_t>(f, Axis(a, 20)), c.dispprec);
            EXPECT_EQ(Get<std::uint8_t>(f, Param(a, 516)), c.mt == 1 ? 1 : 0);  // axflags
            EXPECT_EQ(Get<std::int16_t>(f, Param(a, 518)), 0);                  // mtcopy stays 0
        }
    }
}

TEST(ParmakeContents, TheWordNearestTheStartWins) {
    // Offset 12 is 0 for a servo set and 1 for STP. A second word of the same kind still parses,
    // as Generate checks, but has no effect; model words behave the same way.
    EXPECT_EQ(Get<std::int32_t>(Generate({"SRV", "STP"}), Axis(3, 12)), 0);
    EXPECT_EQ(Get<std::int32_t>(Generate({"STP", "SRV"}), Axis(3, 12)), 1);
    EXPECT_EQ(GetText(Generate({"zmu9000", "zmu7t"}), 516, 40), "SYSFILE ZMU-9000 V2.60");
}

TEST(ParmakeContents, Zmu9StepperWithDinNames) {
    const Bytes f = Generate({"zmu9", "stp", "din"});
    const char* din[] = {"X",  "Y",  "Z",  "A",  "B",  "C",  "X1", "Y1", "Z1",
                         "A1", "B1", "C1", "X2", "Y2", "Z2", "A2", "B2", "C2"};
    for (int a = 0; a < 26; ++a) {
        SCOPED_TRACE(a);
        // There are 18 DIN names for 26 axes, so axes 18 to 25 have an empty name. The condition
        // also keeps din[a] from being read beyond its end.
        EXPECT_EQ(GetText(f, Axis(a, 0), 12), a < 18 ? din[a] : "");
        EXPECT_EQ(Get<std::int32_t>(f, Axis(a, 12)), 1);
        // The function codes are 32-bit values from offset 540 on, one per input, so input 7 is
        // found at 540 + 28 = 568.
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 540 + 0 * 4)), 3);  // LSL SMA
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 540 + 1 * 4)), 6);  // LSR SMA
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 540 + 2 * 4)), 1);  // REF
        EXPECT_EQ(Get<std::int32_t>(f, Param(a, 540 + 7 * 4)), 9);  // DR
        for (int n = 0; n < 32; ++n) EXPECT_EQ(Get<std::int32_t>(f, Input(a, n)), n < 8 ? 1 : 0);
        for (int k = 0; k < 32; ++k) EXPECT_EQ(Get<std::int32_t>(f, Output(a, k)), k == 8 ? 1 : 0);
        EXPECT_EQ(Get<std::uint8_t>(f, Param(a, 516)), 1);          // stepper
        // 0xFF has bits 0 to 7 set, matching the eight inputs marked 1 in the input table. Output
        // number and bit number differ: output 8 is on bit 10.
        EXPECT_EQ(Get<std::uint32_t>(f, Param(a, 520)), 0xFFu);     // inputs 0..7 inverted
        EXPECT_EQ(Get<std::uint32_t>(f, Param(a, 528)), 1u << 10);  // output 8 PAE on bit 10
        EXPECT_EQ(Get<std::uint32_t>(f, Param(a, 524)), 0u);
    }
}

TEST(ParmakeContents, InputOutputDefaultsOfTheNarrowModels) {
    struct Case {
        std::vector<std::string_view> words;
        bool functions;
        std::uint32_t doinitbits;
    };
    // Functions appear with a plain servo set, but not without a motor word, with an FH set or
    // after NOFUNC. For DIAG, outputs 0 to 5 give 0x3F and outputs 6 to 8 on bits 8 to 10 give
    // 0x700, together 0x73F; bits 6 and 7 stay clear.
    const Case cases[] = {
        {{"ZMU9000", "SRV"}, true, 0},
        {{"ZMU9000", "SRV14FH"}, false, 0},  // the 3557 sets get no input functions
        {{"ZMU9000"}, false, 0},
        {{"ZMU9", "SRV", "NOFUNC"}, false, 0},
        {{"ZMU9", "SRV16", "DIAG"}, true, 0x73F},  // outputs 0..5 on bits 0..5, 6..8 on 8..10
    };
    for (const auto& c : cases) {
        const Bytes f = Generate(c.words);
        // The inverted inputs do not depend on the functions: the mask is 0xFF in the rows without
        // any as well.
        EXPECT_EQ(Get<std::uint32_t>(f, Param(4, 520)), 0xFFu);
        EXPECT_EQ(Get<std::int32_t>(f, Param(4, 540)), c.functions ? 3 : 0);
        EXPECT_EQ(Get<std::int32_t>(f, Output(4, 8)), c.functions ? 1 : 0);
        EXPECT_EQ(Get<std::uint32_t>(f, Param(4, 524)), c.doinitbits);
        // Entry 16 + 8 belongs to output 8 again, in the upper half of its axis's 32 entries, and
        // follows DIAG rather than the function flag.
        EXPECT_EQ(Get<std::int32_t>(f, Output(4, 16 + 8)), c.doinitbits ? 1 : 0);
    }
    // The wide models keep all I/O zero, DIAG and functions included.
    const Bytes f = Generate({"ZMU7400", "SRV", "DIAG"});
    // The input and output tables are the last two sections, so one range up to the end of the
    // file covers both.
    EXPECT_TRUE(AllZero(f, kInputsAt, kFileSize));
    EXPECT_TRUE(AllZero(f, Param(0, 520), Param(0, 680)));
}

TEST(ParmakeContents, AxdeRecordFollowsTheMotorSet) {
    struct Case {
        int set;
        double jac, jvl;
    };
    // AXDE.DAT does not simply repeat system.dat: the neutral set has a jac of 1 here but 250
    // there, and SRV14FH has 1 here but 150 there. A change to one table must not be carried over
    // to the other unchecked.
    const Case cases[] = {{kMotorSetNeutral, 1.0, 1.0},
                          {kMotorSetStp, 200.0, 20.0},
                          {kMotorSetSrv, 250.0, 50.0},
                          {kMotorSetSrv16, 250.0, 50.0},
                          {kMotorSetSrv14Fh, 1.0, 1.0}};
    for (const auto& c : cases) {
        const AxdeBytes b = EncodeAxde(GenerateAxde(c.set));
        const Bytes bytes(b.begin(), b.end());
        // The two values lie 24 bytes apart, the same distance as between jac at 96 and jvl at 120
        // in the parameter record.
        EXPECT_EQ(Get<double>(bytes, 4), c.jac);
        EXPECT_EQ(Get<double>(bytes, 28), c.jvl);
        EXPECT_EQ(Get<double>(bytes, 76), 1000.0);
    }
}

}  // namespace
}  // namespace zmu::sysdata
