// The console's chunk rules, memo, message log, poll and terminal screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "zmu/diag/console.h"
#include "zmu/diag/screen.h"
#include "zmu/diag/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The s suffix keeps the NULs inside the literals; without it a string would end at the first one.
// A NUL before CR becomes a blank and the chunk stays text, while a NUL before another character
// turns it into hex unless LF or '[' came earlier.
TEST(ConsoleChunk, TextAndBinaryChunks) {
    const struct {
        std::string chunk, shown;
    } cases[] = {
        {"abc\0def"s, " 61 62 63 00 64 65 66\r\n"},
        {"x\0\r\n"s, "x \r\n"},
        {"plain text\r\n", "plain text\r\n"},
        {"\nabc\0def"s, "\nabc\0def"s},         // LF first: text
        {"ab[\0cd"s, "ab[\0cd"s},               // '[' before the NUL: text
        {"a\r\0b[1m"s, " 61\r 00 62\r\n[1m"s},  // binary up to the '[', the rest as text
        {"end\0"s, " 65 6E 64 00\r\n"},         // a NUL at the end is not followed by CR
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zmu::diag::ConsoleChunkText(c.chunk), c.shown) << c.chunk;
    // A full chunk of NULs grows to three bytes a byte and two more.
    const std::string big(zmu::diag::kConsoleChunkMax, '\0');
    // Each NUL becomes a blank and two digits, and one CR LF closes the dump.
    EXPECT_EQ(zmu::diag::ConsoleChunkText(big).size(), 3 * big.size() + 2);
}

TEST(ConsoleMemo, CrLfBackspaceAndTheLog) {
    const fs::path log_path = fs::temp_directory_path() / ("diag-log-" + std::to_string(getpid()));
    std::FILE* log = zmu::diag::OpenMessageLog(log_path.string());
    ASSERT_NE(log, nullptr);
    zmu::diag::MemoModel memo;
    memo.Add("PMON> hel", log);
    EXPECT_EQ(memo.lines(), std::vector<std::string>{"PMON> hel"});
    // Three backspaces take hel off the line, leaving "PMON> " for lp to follow.
    memo.Add("\b\b\blp\r\n", log);  // backspaces at the chunk's start shorten the last line
    EXPECT_EQ(memo.lines(), (std::vector<std::string>{"PMON> lp", ""}));
    memo.Add("\r\nnext", log);
    EXPECT_EQ(memo.lines(), (std::vector<std::string>{"PMON> lp", "", "next"}));
    EXPECT_EQ(memo.TakeChangedFrom(), std::optional<std::size_t>(0));
    memo.Add("\b\b\b\b", log);
    EXPECT_EQ(memo.lines().back(), "");
    EXPECT_EQ(memo.TakeChangedFrom(), std::optional<std::size_t>(2));
    std::fclose(log);
    std::ifstream in(log_path);
    // The log only grows: hel and next stay in it although backspaces removed them from the memo.
    // It is closed before reading so that buffered text has reached the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PMON> hel\nPMON> lp\n\nnext\n");
    fs::remove(log_path);
}

TEST(ConsolePoll, TheFirstTickOnlyArmsThenChunksReachBothViews) {
    zmu::diag::ConsolePoll poll;
    zmu::diag::ScreenModel screen;
    zmu::diag::MemoModel memo;
    int reads = 0;
    const auto read = [&](char* buffer) {
        ++reads;
        // The NUL before CR turns into a second blank, which the memo keeps and RowText leaves
        // off.
        const std::string chunk = "PMON> \0\r"s;
        std::copy(chunk.begin(), chunk.end(), buffer);
        return chunk.size();
    };
    EXPECT_FALSE(poll.Tick(read, &screen, &memo, nullptr));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(poll.Tick(read, &screen, &memo, nullptr));
    EXPECT_EQ(screen.RowText(0), "PMON>");
    EXPECT_EQ(memo.lines().front(), "PMON>  ");
    EXPECT_FALSE(poll.Tick([](char*) { return std::size_t{0}; }, &screen, &memo, nullptr));
}

TEST(ScreenModel, EscapesWrapScrollBackResizeAndKeys) {
    zmu::diag::ScreenModel s(4, 10, 3);
    s.Write("\x1b[1mAB\x1b[0m\r\n0123456789wrap");
    EXPECT_EQ(s.RowText(0), "AB");
    EXPECT_TRUE(s.Cell(0, 0).bold);
    EXPECT_EQ(s.RowText(1), "0123456789");
    EXPECT_EQ(s.RowText(2), "wrap");
    // The cursor stands on the third of four rows, so 1 fills the last row and 2 to 5 scroll out
    // AB, the digits, wrap and 1. With room for three lines, AB is dropped and 1 is the newest.
    s.Write("\r\n1\r\n2\r\n3\r\n4\r\n5");
    ASSERT_EQ(s.scrollback().size(), 3u);  // bounded, oldest dropped
    EXPECT_EQ(zmu::diag::Utf8(s.scrollback().back()), "1");
    s.Resize(zmu::diag::kTerminalLargeRows, zmu::diag::kTerminalLargeColumns);
    EXPECT_EQ(s.columns(), 240);
    s.Character(U'h');
    s.Special(zmu::diag::ScreenModel::Key::enter);
    s.Special(zmu::diag::ScreenModel::Key::up);
    EXPECT_EQ(s.TakeOutput(), "h\r\x1b[A");
    EXPECT_TRUE(s.TakeDamage());
    EXPECT_FALSE(s.TakeDamage());
}

// Ctrl+V sends the clipboard text in place of a key code, and nothing when there is none. The
// start command leaves out an address of 0 and adds -e for bridge type 1 but not for 2.
TEST(ConsoleKeys, ClipboardStartAndBreak) {
    EXPECT_EQ(zmu::diag::KeyBytes('a', std::nullopt), "a");
    EXPECT_EQ(zmu::diag::KeyBytes(zmu::diag::kCtrlV, std::nullopt), "");
    EXPECT_EQ(zmu::diag::KeyBytes(zmu::diag::kCtrlV, std::string("g\r")), "g\r");
    EXPECT_EQ(zmu::diag::StartCommandText(0, 2), "g\r");
    EXPECT_EQ(zmu::diag::StartCommandText(0x80100000, 2), "g 0x80100000\r");
    EXPECT_EQ(zmu::diag::StartCommandText(0x80100000, 1), "g -e 0x80100000\r");
}

}  // namespace
