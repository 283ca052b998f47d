// The esidb program (the work of `diagtool --esi-db`): summary line, skipped files on standard
// error, exit status 3 without description files, command line checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "esi_testing.h"

namespace esi = zmu::diagtool::esi;

TEST(EsiDbProgram, SummaryFromRebuildThenFromCache) {
    esitest::TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    const std::string command = std::string(ESIDB_PROGRAM) + " --esi-db --esi-dir " + dir / "esi" + " --cache " + dir / "c.xml";
    std::string out;
    ASSERT_EQ(esitest::Run("{ " + command + " 2>/dev/null; }", out), 0) << out;
    // The malformed file adds no vendor; it is one of the files, and skipped.
    const std::string head = "files 3 skipped 1 vendors 1 groups 4 devices 5 hidden 1 source rebuilt ms ";
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    char* end = nullptr;
    const double ms = std::strtod(out.c_str() + head.size(), &end);
    EXPECT_GE(ms, 0.0);
    EXPECT_EQ(std::string(end), "\n") << out;
    // Standard error names the skipped file, at every run.
    const std::string skipped = "Skipped EtherCAT device description file " + dir / "esi/malformed.xml" +
                                ": not well-formed XML, or in an encoding that cannot be converted\n";
    ASSERT_EQ(esitest::Run("{ " + command + " >/dev/null; }", out), 0) << out;
    EXPECT_EQ(out, skipped);
    ASSERT_EQ(esitest::Run(command, out), 0) << out;
    EXPECT_NE(out.find(" source cache ms "), std::string::npos) << out;
    EXPECT_NE(out.find(skipped), std::string::npos) << out;
}

// "files" counts every description file of the folder, read or skipped for whatever reason;
// "skipped" those of them the database does not hold.
TEST(EsiDbProgram, FilesCountsEveryDescriptionFileAndSkippedTheSkippedOnes) {
    esitest::TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");  // two good files and a malformed one
    const std::string large = dir / "esi/large.xml";
    esitest::WriteFile(large, "");
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(esi::kMaxXmlFileSize + 1)), 0);
    ASSERT_EQ(::mkfifo((dir / "esi/fifo.xml").c_str(), 0600), 0);
    const std::string command = std::string(ESIDB_PROGRAM) + " --esi-dir " + dir / "esi" + " --cache " + dir / "c.xml";
    for (const char* source : {"rebuilt", "cache"}) {
        SCOPED_TRACE(source);
        std::string out;
        ASSERT_EQ(esitest::Run("{ " + command + " 2>/dev/null; }", out), 0) << out;
        EXPECT_EQ(out.rfind("files 5 skipped 3 vendors 1 ", 0), 0u) << out;
        EXPECT_NE(out.find(std::string(" source ") + source + " "), std::string::npos) << out;
    }
}

TEST(EsiDbProgram, NoXmlFilesExitsThree) {
    esitest::TempDir dir;
    std::string out;
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM) + " --esi-dir " + dir.path() + " --cache " + dir / "c.xml", out), 3);
    EXPECT_EQ(out, "No xml files found in: " + dir.path() + "\n");
    std::string err;
    EXPECT_EQ(esi::RunEsiDb(dir.path(), dir / "c.xml", out, err), 3);
}

TEST(EsiDbProgram, CommandLine) {
    std::string out;
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM) + " --help", out), 0);
    EXPECT_NE(out.find("--esi-dir"), std::string::npos);
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM) + " --wrong", out), 2);
    EXPECT_NE(out.find("--wrong"), std::string::npos);
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM) + " --esi-dir", out), 2);
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM), out), 2);
}
