// The trace files' writer: a write, flush or close that fails (here on /dev/full, which answers
// every write with "No space left on device") is said once, nothing more is written, and the close
// says that the file is not whole; a file written whole closes quietly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tracefile.h"

namespace {

std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(TraceFile, AFullDiskIsSaidOnceAndTheCloseFails) {
    const std::string line = "12 0 4000\n";
    struct Case {
        const char* what;
        int lines;   // lines put before the close
        bool flush;  // each flushed (the command trace) or left to the stream's buffer
    } cases[] = {
        {"flushed lines", 3, true},
        {"buffered lines, failing at the close", 3, false},
        {"buffered lines beyond the buffer", 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* report = std::tmpfile();
        ASSERT_NE(report, nullptr);
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        zmuboard::TraceFile trace(full, "/dev/full", "the encoder trace", report);
        for (int i = 0; i < c.lines; ++i) trace.Put(line.data(), line.size(), c.flush);
        EXPECT_FALSE(trace.Close());
        EXPECT_TRUE(trace.failed());
        EXPECT_FALSE(trace.Put(line.data(), line.size(), true));
        const std::string said = ReadAll(report);
        EXPECT_EQ(Count(said, "\n"), 1u) << said;
        EXPECT_EQ(said,
                  "zmuboard: the encoder trace /dev/full cannot be written: No space left on "
                  "device; it ends here\n");
        std::fclose(report);
    }
}

TEST(TraceFile, AFileWrittenWholeClosesQuietly) {
    std::FILE* report = std::tmpfile();
    const std::string path =
        testing::TempDir() + "tracefile-" + std::to_string(::getpid()) + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        zmuboard::TraceFile trace(file, path, "the command trace", report);
        for (int i = 0; i < 1000; ++i) EXPECT_TRUE(trace.Put("a line\n", 7, i % 100 == 0));
        EXPECT_TRUE(trace.Close());
        EXPECT_FALSE(trace.failed());
    }
    EXPECT_EQ(ReadAll(report), "");
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().size(), 7000u);
    std::remove(path.c_str());
    std::fclose(report);
}

}  // namespace
