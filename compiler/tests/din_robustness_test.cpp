// Robustness of the DIN 66025 translator: a generator of valid part programs (every one must
// compile and pass the task code verifier) and a mutation fuzzer over them. Whatever a mutated
// program holds, the compile ends without a crash (run these tests under the sanitizers too);
// a failed compile leaves no output file, not even a temporary one, and its first message names
// a line inside the file it names; a syntax check reports exactly what the compile reports.
//
// Deterministic: a fixed seed and an own generator, the same programs on every run.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compile_support.h"

namespace zmu::compiler {
namespace {

using testing::Compiled;
using testing::CompileSetup;

// xorshift64*: the same sequence everywhere (the standard distributions are not).
class Random {
  public:
    // The seed must not be zero: the shifts and XORs of Next() would keep a zero state at zero,
    // and every draw would be 0.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The product is only the result; state_ keeps the value from before the multiplication,
        // from which the next draw continues.
        return state_ * 2685821657736338717ull;
    }
    // 0 to n-1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Below(100) yields 0 to 99, so Chance(5) holds for 0 to 4. Each call uses up one draw,
    // whatever the outcome, so an added or removed call changes everything generated after it.
    bool Chance(int percent) { return Below(100) < percent; }
    // N is taken from the array type. For a char array set from a string literal it counts the
    // closing NUL, so Mutate can also put a NUL character into a program.
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

  private:
    std::uint64_t state_;
};

// Valid part programs: a main program and up to three subprograms it calls.
class ProgramGenerator {
  public:
    // Keeps a reference, so the Random must outlive the generator. The mutation test shares one
    // Random between the generator and Mutate, and the draws of one shift the results of the
    // other.
    explicit ProgramGenerator(Random& random) : r_(random) {}

    std::string Program() {
        std::string out;
        if (r_.Chance(50)) out += "part program written by the generator\n";
        // 0 to 3 subprograms. The number is fixed before the main program is written, because its
        // M98 blocks may only name labels that are defined further down.
        const int subprograms = r_.Below(4);
        out += "%\n";
        number_ = 0;
        const int blocks = 1 + r_.Below(30);
        for (int i = 0; i < blocks; ++i) out += Block(subprograms);
        out += SetNumber() + (r_.Chance(50) ? "M30" : "M2") + "\n%\n";
        for (int s = 0; s < subprograms; ++s) {
            if (r_.Chance(30)) out += "text between programs\n";
            out += "%" + std::to_string(100 + s) + "\n";
            // Set numbers start afresh in each program; they need to ascend only within one.
            number_ = 0;
            const int subBlocks = r_.Below(8);
            // With 0 as its argument Block writes no M98, so subprograms never call each other or
            // themselves.
            for (int i = 0; i < subBlocks; ++i) out += Block(0);
            out += SetNumber() + "M17\n%\n";
        }
        return out;
    }

  private:
    // Steps of 1 to 20 keep the numbers strictly ascending but with gaps. The blank at the end
    // separates the number from the word that follows.
    std::string SetNumber() {
        number_ += 1 + r_.Below(20);
        return "N" + std::to_string(number_) + " ";
    }

    // Covers the spellings of a number: plain, with a fraction, without a digit before the point,
    // and with an explicit sign. The whole part runs from -1000 to 999; -5 with a fraction draw of
    // 7 becomes "-5.7", and 12 in the last form becomes "+12".
    std::string Number() {
        const int whole = r_.Below(2000) - 1000;
        switch (r_.Below(4)) {
            case 0:
                return std::to_string(whole);
            case 1:
                return std::to_string(whole) + "." + std::to_string(r_.Below(1000));
            case 2:
                return "." + std::to_string(1 + r_.Below(99));
            default:
                return (whole >= 0 ? "+" : "") + std::to_string(whole);
        }
    }

    // Writes `least` to 3 different axes, each with a blank in front so that the result can
    // directly follow a G or M word. `least` must stay below 4, or Below would divide by zero.
    // Going round the table from a random start avoids repeats: first = 2 and count = 2 give Z,
    // then X.
    std::string Axes(int least) {
        static const char* const kAxes[] = {"X", "Y", "Z"};
        std::string out;
        const int count = least + r_.Below(4 - least);
        const int first = r_.Below(3);
        for (int i = 0; i < count; ++i) out += std::string(" ") + kAxes[(first + i) % 3] + Number();
        return out;
    }

    // One line of a program, line feed included. `subprograms` is how many labels from 100 upwards
    // an M98 may name. Empty lines, comment lines and $ lines return before SetNumber and so use
    // up no set number.
    std::string Block(int subprograms) {
        if (r_.Chance(5)) return "\n";
        if (r_.Chance(5)) return "(a comment line)\n";
        if (r_.Chance(5)) return "$ CI1 := CI2 + " + std::to_string(r_.Below(9)) + ";\n";
        std::string b = SetNumber();
        switch (r_.Below(20)) {
            case 0:
                b += "G01" + Axes(1) + " F" + Number();
                break;
            case 1:
                b += "G1" + Axes(1);
                break;
            case 2:
                b += "G02" + Axes(2) + " I" + Number() + " J" + Number();
                break;
            case 3:
                b += "G03" + Axes(2) + " R" + Number();
                break;
            case 4:
                b += "G92" + Axes(1);
                break;
            case 5:
                b += "G04 " + std::to_string(r_.Below(5));
                break;
            case 6:
                b += r_.Chance(50) ? "G90" : "G91";
                break;
            case 7:
                b += r_.Chance(50) ? "G17" : "G41";
                break;
            case 8:
                // Gives G210 to G299; Axes(0) lets the code also stand without any axis.
                b += "G2" + std::to_string(10 + r_.Below(90)) + Axes(0);
                break;
            case 9:
                b += "M" + std::to_string(3 + r_.Below(5));
                break;
            case 10: {
                b += "M205";
                const int values = r_.Below(4);
                for (int i = 0; i < values; ++i) b += " " + Number();
                break;
            }
            case 11:
                b += "M206" + Axes(1);
                break;
            case 12:
                b += (r_.Chance(50) ? "M26 " : "M27 ") +
                     std::to_string(100 * (1 + r_.Below(3)) + r_.Below(9));
                break;
            case 13:
                b += "S" + std::to_string(r_.Below(5000));
                break;
            case 14:
                b += "T" + std::to_string(r_.Below(20)) + " D" + std::to_string(r_.Below(20));
                break;
            case 15:
                b += "CI" + std::to_string(r_.Below(100)) + " := " + std::to_string(r_.Below(100));
                break;
            case 16:
                // Assigns with "=", where the CI case above uses ":=", so that both spellings are
                // covered.
                b += "CD[" + std::to_string(r_.Below(100)) + "] = " + Number();
                break;
            case 17:
                b += "WRITE \"value \" CI" + std::to_string(r_.Below(10));
                break;
            case 18:
                if (subprograms > 0) {
                    // Matches the labels Program writes: with two subprograms the target is L100
                    // or L101. Without subprograms an M98 would name an undefined label and fail
                    // the compile, hence the M0 instead.
                    b += "M98 L" + std::to_string(100 + r_.Below(subprograms));
                    if (r_.Chance(50)) b += " O" + std::to_string(1 + r_.Below(4));
                } else {
                    b += "M0";
                }
                break;
            default:
                b += "G60 X Y" + std::string(r_.Chance(50) ? " Z" : "");
                break;
        }
        // The set number ends in a blank, so " M" finds the M code of a block; blocks with one get
        // no note.
        if (r_.Chance(10) && b.find(" M") == std::string::npos) b += " (note)";
        return b + "\n";
    }

    Random& r_;
    int number_ = 0;
};

// Lines of a file as the scanner counts them: a line of any length is one line, and text after
// the last line feed is a line too.
int LinesOf(const std::string& path) {
    // "a\nb" has one line feed and counts as 2 lines, "a\n" as 1. A file that is empty or cannot
    // be read gives 0.
    const std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
    const auto feeds = static_cast<int>(std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'}));
    return feeds + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

// Names starting with a dot are listed too, so a hidden leftover would show. The names are sorted
// because readdir promises no order. A directory that cannot be opened gives an empty list, which
// fails the comparison in the test.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Applies 1 to 4 random changes to its own copy of the text, each working on the result of the one
// before.
std::string Mutate(Random& r, std::string text) {
    static const char kCharacters[] =
        " \n\t%$#()[]:=+-.,;'\"NGMXYZFIJKRSTDLOPngmx0123456789eE*/{}\\";
    static const char* const kSnippets[] = {
        "%",
        "\n%\n",
        "M98 L999",
        "M98 L100 O0",
        "G60 X",
        "N1 ",
        "G0 X1",
        "G00",
        "$ BEGIN",
        "#DINEND\n",
        "#DINSTART\n",
        "#TASK 0\n",
        "99999999999",
        "1e999",
        "1e+",
        "((",
        "CI[",
        "CD[CI[CI1]]",
        "M205 (",
        "M3 (x)",
        "G04",
        "M96 L",
        "M97 L5",
        "L7",
        "L7\nN1 L7",
        "O",
        "WRITELN \"",
        "$ IF CI1 THEN\n",
        "'$TASK 2\n",
        "#I nothere.inc\n",
        "\"unterminated",
        "X.5.5",
        "G93",
        "M26 999",
        "M80 X 1e300",
        "T TRUE",
        "SysVarInt[",
        "FF:=",
        "N-1",
    };
    const int mutations = 1 + r.Below(4);
    for (int m = 0; m < mutations; ++m) {
        // The index of an existing character, so insertions land before it and never after the
        // last one. An empty text, which the truncation below can leave, takes 0, since Below(0)
        // would divide by zero.
        const std::size_t at =
            text.empty() ? 0 : static_cast<std::size_t>(r.Below(static_cast<int>(text.size())));
        switch (r.Below(8)) {
            case 0:
                if (!text.empty()) text.erase(at, 1);
                break;
            case 1:
                text.insert(at, 1, r.Pick(kCharacters));
                break;
            case 2:
                if (!text.empty()) text[at] = r.Pick(kCharacters);
                break;
            case 3:
                text.insert(at, r.Pick(kSnippets));
                break;
            case 4: {  // delete a line
                // In "ab\ncd\n" with at = 4, start is 2 and end is 5, so 3 characters from index 3
                // go and "ab\n" remains. If `at` is itself a line feed, start equals end, the
                // length comes to 0 and nothing is deleted. A last line without a line feed stays.
                const std::size_t start = text.rfind('\n', at);
                const std::size_t end = text.find('\n', at);
                if (end != std::string::npos)
                    text.erase(start == std::string::npos ? 0 : start + 1,
                               end - (start == std::string::npos ? 0 : start + 1) + 1);
                break;
            }
            case 5: {  // duplicate a line
                // Found as in the deletion above; the copy goes in front of the line. Copying a
                // numbered block repeats its set number, which then no longer ascends.
                const std::size_t start = text.rfind('\n', at);
                const std::size_t end = text.find('\n', at);
                const std::size_t from = start == std::string::npos ? 0 : start + 1;
                if (end != std::string::npos) text.insert(from, text.substr(from, end - from + 1));
                break;
            }
            case 6:
                // Cuts the program off before `at`, often in the middle of a block; at = 0 leaves
                // an empty source.
                text.resize(at);
                break;
            default: {  // a very long block
                std::string values = "N1 M205";
                // 990 to 1009 values make a block of roughly 2000 characters. Inserted within a
                // line, it joins the front part of that line, and the rest moves to a line of its
                // own.
                const int count = 990 + r.Below(20);
                for (int i = 0; i < count; ++i) values += " 1";
                text.insert(at, values + "\n");
                break;
            }
        }
    }
    return text;
}

class DinRobustnessTest : public testing::CompileFixture {
  protected:
    static CompileSetup Din(CompileMode mode) {
        CompileSetup setup;
        // Must name the axes the generator writes, as an axis without a name is an unknown word to
        // the compiler. Compile also takes the axis count from this list.
        setup.axisNames = {"X", "Y", "Z"};
        setup.din = true;
        setup.task = 3;
        setup.mode = mode;
        return setup;
    }
};

TEST_F(DinRobustnessTest, GeneratedProgramsCompileAndVerify) {
    Random random(0x2545F4914F6CDD1Dull);
    ProgramGenerator generator(random);
    for (int i = 0; i < 300; ++i) {
        const std::string program = generator.Program();
        // The fixture runs the task code verifier on every output.
        const Compiled c = Compile(program, Din(CompileMode::Compile));
        // Stops at the first failure and prints the whole program, which can then be compiled by
        // itself. The message list is tested for being empty before its first text is read.
        ASSERT_TRUE(c.ok) << "error " << c.FirstCode() << " line " << c.FirstLine() << " ("
                          << (c.texts.empty() ? "" : c.texts[0]) << ")\n"
                          << program;
        ASSERT_FALSE(c.bytes.empty());
        EXPECT_EQ(c.file.header.taskNumber, 3);
    }
}

TEST_F(DinRobustnessTest, MutatedProgramsFailCleanly) {
    Random random(0x9E3779B97F4A7C15ull);
    ProgramGenerator generator(random);
    int failed = 0, passed = 0;
    for (int program = 0; program < 60; ++program) {
        const std::string base = generator.Program();
        for (int round = 0; round < 40; ++round) {
            // Each round starts from the unchanged base, so mutations do not pile up over the 40
            // rounds.
            const std::string source = Mutate(random, base);
            // The order matters: the compile comes second, so the directory and the session's
            // messages examined below are its own.
            const Compiled check = Compile(source, Din(CompileMode::Check));
            const Compiled c = Compile(source, Din(CompileMode::Compile));
            // Both modes give the same messages.
            ASSERT_EQ(check.codes, c.codes) << source;
            ASSERT_EQ(check.lines, c.lines) << source;
            // Run deletes the output file before each compile, so bytes found here could only have
            // been written by the check itself.
            EXPECT_TRUE(check.bytes.empty());
            if (c.ok) {
                ++passed;
                ASSERT_FALSE(c.bytes.empty()) << source;  // verified by the fixture
                continue;
            }
            ++failed;
            // No output and no temporary file remain.
            ASSERT_EQ(Entries(dir.root()), std::vector<std::string>{"main.src"}) << source;
            // The first message is an error (or a warning before one) whose line lies inside
            // the file it names.
            ASSERT_FALSE(c.codes.empty()) << source;
            // The session still holds the messages of the compile that filled `c`, so entry 0
            // belongs to c.codes[0] and c.lines[0].
            std::string file = session.errors().At(0).file;
            const int lines = std::max(1, LinesOf(file));
            EXPECT_GE(c.lines[0], 1) << c.codes[0] << " " << file << "\n" << source;
            EXPECT_LE(c.lines[0], lines) << c.codes[0] << " " << file << "\n" << source;
        }
    }
    // The mutations reach both outcomes.
    EXPECT_GT(failed, 500);
    EXPECT_GT(passed, 100);
}

}  // namespace
}  // namespace zmu::compiler
