// The esidb program (the work of `diagtool --esi-db`): summary line, skipped files on standard
// error, exit status 3 without description files, command line checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "esi_testing.h"

namespace esi = zmu::diagtool::esi;

TEST(EsiDbProgram, SummaryFromRebuildThenFromCache) {
    esitest::TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    const std::string command = std::string(ESIDB_PROGRAM) + " --esi-db --esi-dir " + dir / "esi" +
                                " --cache " + dir / "c.xml";
    std::string out;
    ASSERT_EQ(esitest::Run("{ " + command + " 2>/dev/null; }", out), 0) << out;
    // The malformed file adds no vendor; it is one of the files, and skipped.
    const std::string head =
        "files 3 skipped 1 vendors 1 groups 4 devices 5 hidden 1 source rebuilt ms ";
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    char* end = nullptr;
    const double ms = std::strtod(out.c_str() + head.size(), &end);
    EXPECT_GE(ms, 0.0);
    EXPECT_EQ(std::string(end), "\n") << out;
    // Standard error names the skipped file, at every run.
    const std::string skipped =
        "Skipped EtherCAT device description file " + dir / "esi/malformed.xml" +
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
    const std::string command =
        std::string(ESIDB_PROGRAM) + " --esi-dir " + dir / "esi" + " --cache " + dir / "c.xml";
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
    EXPECT_EQ(esitest::Run(std::string(ESIDB_PROGRAM) + " --esi-dir " + dir.path() + " --cache " +
                               dir / "c.xml",
                           out),
              3);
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

// A cache this user may not write is refused with its reason, not as "a regular file, not a
// regular file": the run is that of the user nobody (root writes any file), in a child process.
TEST(EsiDbProgram, AReadOnlyCacheIsRefusedWithItsReason) {
    ASSERT_EQ(::geteuid(), 0u) << "the case runs esidb as another user";
    esitest::TempDir dir;
    esitest::CopyFixtures("basic", dir / "esi");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string cache = dir / "c.xml";
    esitest::WriteFile(cache, "");
    ASSERT_EQ(::chmod(cache.c_str(), 0444), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        std::string out, err;
        const int status = esi::RunEsiDb(dir / "esi", cache, out, err);
        (void)!::write(fds[1], err.data(), err.size());
        ::_exit(status);
    }
    ::close(fds[1]);
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << err;
    EXPECT_EQ(err, "the cache " + cache +
                       " is read-only (No sufficient permission), and is left as it is\n");
}
