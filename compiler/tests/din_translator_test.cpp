// The DIN 66025 translator: part programs → task code, or → the first error and its line.
// Every file written is also run through `cncdump --verify`.
#include <cstdio>
#include <cstdlib>

#include "compile_support.h"

namespace zmu::compiler {
namespace {

using testing::Compiled;
using testing::CompileSetup;
using testing::Listing;

// The path end: special function 2001, then the spline and spool-wait steps.
const std::string kPathEnd = "14 2001; 52 312; 10021; 10022";
// 1019 and the path end before G, M, T and D words that finish the path.
const std::string kFinish = "1019; " + kPathEnd;

// `cncdump --verify` on a task code file.
void ExpectCncdumpVerifies(const testing::TempDir& dir, const std::vector<std::uint8_t>& bytes,
                           const std::string& context) {
    const std::string path = dir.Path("verify.cnc");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command =
        std::string(CNCDUMP_PATH) + " --verify " + path + " > " + dir.Path("verify.log") + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(dir.Path("verify.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text << context;
}

class DinTest : public testing::CompileFixture {
  protected:
    static CompileSetup Din() {
        CompileSetup setup;
        setup.axisNames = {"X", "Y", "Z"};
        setup.din = true;
        setup.task = 3;
        return setup;
    }

    Compiled Translate(std::string_view source, const CompileSetup& setup = Din()) {
        Compiled c = Compile(source, setup);
        if (!c.bytes.empty()) ExpectCncdumpVerifies(dir, c.bytes, std::string(source));
        if (!c.ok) {
            EXPECT_TRUE(c.bytes.empty()) << "a failed compile left its output\n" << source;
        }
        return c;
    }

    // The instructions that carry source line `line`.
    static std::string CodeOfLine(const Compiled& c, int line) {
        std::string out;
        for (const DecodedInstruction& ins : c.file.code) {
            if (ins.line != line) continue;
            if (!out.empty()) out += "; ";
            out += std::to_string(ins.opcode);
            for (const DecodedOperand& o : ins.operands) out += " " + testing::OperandText(o);
        }
        return out;
    }

    // The code of line 2 of a one-block program ("%", the block, "N9999 M30", "%"); or the
    // first error as "error CODE line N".
    std::string Block(std::string_view block, const CompileSetup& setup = Din()) {
        const Compiled c = Translate("%\n" + std::string(block) + "\nN9999 M30\n%\n", setup);
        if (!c.ok) return Error(c);
        return CodeOfLine(c, 2);
    }

    static std::string Error(const Compiled& c) {
        if (c.ok) return "no error";
        return "error " + std::to_string(c.FirstCode()) + " line " + std::to_string(c.FirstLine());
    }
};

// ---------------------------------------------------------------------------------------------
// The words of a block

TEST_F(DinTest, WordsOfOneBlock) {
    struct Case {
        const char* block;
        std::string code;  // of the block's line, or "error CODE line 2"
    };
    const Case cases[] = {
        // Moves: the axis values as they come, the move at the end of the block.
        {"N10 G01 X100 Y50 F500", "16 100; 37; 16 50; 37; 16 500; 54 8; 1 8; 54 16; 10026 2 0 4 0"},
        {"N20 G02 X0 Y0 I-50 J0",
         "16 0; 37; 16 0; 37; 16 -50; 54 32; 16 0; 54 40; 10019 2 0 4 1342177280 0"},
        {"N20 G3 Y-1.5 X.5 K2", "16 -1.5; 37; 16 0.5; 37; 16 2; 54 48; 10019 2 4 0 1073741824 0"},
        {"N20 G92 Z7", kFinish + "; 16 7; 37; 10020 1 8; 14 60; 34"},
        {"N20 G01 X1 G01 Y2", "16 1; 37; 10026 1 0 0; 16 2; 37; 10026 1 4 0"},
        {"N20 G01 X CI5", "55 5; 61; 37; 10026 1 0 0"},
        {"N20 G01 X R", "53 352; 37; 10026 1 0 0"},
        {"N20 G01 X1 X2", "error 1502 line 2"},
        // An axis word followed by another word with its value has none of its own.
        {"N20 G01 X Y2", "error 2005 line 2"},
        {"N20 G01 X10 Y F100", "error 2005 line 2"},
        {"N20 G01 X F=5", "error 2005 line 2"},
        {"N20 G01 X TRUE", "error 26 line 2"},
        // G codes the translator executes.
        {"N20 G04 2.5", kFinish + "; 16 2.5; 10011; 2 8"},
        {"N20 G4 2", kFinish + "; 16 2; 10011; 2 8"},
        {"N20 G53", kFinish + "; 10023; 14 60; 34"},
        {"N20 G54", kFinish + "; 10002; 14 60; 34"},
        {"N20 G58", kFinish + "; 10006; 14 60; 34"},
        {"N20 G60 X Z", kFinish + "; 51 404; 14 -65536; 12 14; 14 5; 12 15; 52 404"},
        {"N20 G01 G60 X Y X5",  // an axis name with a value ends the list
         kFinish + "; 51 404; 14 -65536; 12 14; 14 3; 12 15; 52 404; 16 5; 37; 10026 1 0 0"},
        {"N20 G60", "error 1500 line 2"},
        {"N20 G70", kFinish + "; 14 1; 52 288; 1 4; 52 292; 1 4; 52 300"},
        {"N20 G71", kFinish + "; 14 0; 52 288; 1 4; 52 292; 1 4; 52 300"},
        {"N20 G91", "51 404; 14 -1073741825; 12 14; 14 0; 12 15; 52 404"},
        {"N20 G90", "51 404; 14 -1073741825; 12 14; 14 1073741824; 12 15; 52 404"},
        {"N20 G94", kFinish + "; 14 0; 52 400; 14 1; 52 296; 1 4; 52 304"},
        {"N20 G151", kFinish + "; 51 404; 14 536870912; 12 15; 52 404"},
        {"N20 G150", kFinish + "; 51 404; 14 -1073741817; 12 14; 52 404"},
        {"N20 G93", "error 2062 line 2"},
        {"N20 G", "error 2060 line 2"},
        {"N20 G1.5 X1", "error 2005 line 2"},
        // Delegated G codes: CI0, NUMPARAM, AXSEL (through 1007 with axes), start task 0, stop.
        {"N20 G17", "14 0; 52 324; 14 0; 52 360; 14 17; 56 0; 118 0; 105"},
        {"N20 G41", "14 0; 52 324; 14 0; 52 360; 14 41; 56 0; 118 0; 105"},
        {"N20 G33", kFinish + "; 14 0; 52 324; 14 0; 52 360; 14 33; 56 0; 118 0; 105"},
        {"N20 G200 X5 Y6",
         "16 5; 37; 16 6; 37; 1007 2 0 4; 14 2; 52 360; 14 200; 56 0; 118 0; 105"},
        {"N20 G17 X5", "error 2075 line 2"},
        {"N20 G01 X5 G90",
         "16 5; 37; 10026 1 0 0; 51 404; 14 -1073741825; 12 14; "
         "14 1073741824; 12 15; 52 404"},
        {"N20 G90 X5", "error 2064 line 2"},
        {"N20 X5", "error 2064 line 2"},
        // G00 takes axis values like G01: the rapid move at the end of the block.
        {"N20 G00", kFinish},
        {"N20 G00 X5", kFinish + "; 16 5; 37; 10016 1 0"},
        {"N20 G0 Y2 X-1", kFinish + "; 16 2; 37; 16 -1; 37; 10016 2 4 0"},
        {"N20 G0 G60 X X5", kFinish + "; " + kFinish +
                                "; 51 404; 14 -65536; 12 14; 14 1; 12 15; 52 404; 16 5; 37; "
                                "10016 1 0"},
        // M functions.
        {"N40 M3", kFinish + "; 1007 0; 14 0; 52 360; 14 3; 56 1; 118 0; 105"},
        {"N40 M0", "1007 0; 14 7; 52 324; 14 0; 52 360; 14 0; 56 1; 118 0; 105"},
        {"N40 M1 X2", "16 2; 37; 1007 1 0; 14 7; 52 324; 14 1; 52 360; 14 1; 56 1; 118 0; 105"},
        {"N40 M205 1 2.5",
         "14 1; 2 4; 1 4; 61; 58 0; 16 2.5; 2 8; 1 8; 58 1; 1007 0; 14 2; 52 360; "
         "14 205; 56 1; 118 0; 105"},
        {"N40 M205 (1 + CI2) * 2",
         "14 1; 55 2; 12 4; 14 2; 12 0; 2 4; 1 4; 61; 58 0; 1007 0; 14 1; 52 360; "
         "14 205; 56 1; 118 0; 105"},
        {"N40 M205 X1 Y-2",
         "16 1; 37; 16 -2; 37; 1007 2 0 4; 14 2; 52 360; 14 205; 56 1; 118 0; 105"},
        {"N40 M205 5 F7",  // the parameters end at a word that is no parameter
         "14 5; 2 4; 1 4; 61; 58 0; 1007 0; 14 1; 52 360; 14 205; 56 1; 118 0; 105; "
         "16 7; 54 8; 1 8; 54 16"},
        {"N40 M205 1 X2", "error 2073 line 2"},
        {"N40 M205 X2 1", "error 2073 line 2"},
        {"N40 M3 (spindle on)", "error 2074 line 2"},
        {"N40 M205 (TRUE)", "error 26 line 2"},
        {"N40 M205 TRUE", "error 2005 line 2"},  // a name begins no value: the next word
        // The program end writes no feed setting: the controller gives back what the run wrote
        // when it ends.
        {"N40 M30", kFinish + "; 1007 0; 14 0; 52 360; 14 30; 56 1; 118 0; 116; 105"},
        {"N40 M2", kFinish + "; 1007 0; 14 0; 52 360; 14 2; 56 1; 118 0; 105"},
        {"N40 M17", "113"},
        {"N50 M26 203", "14 1001; 52 312; 16 4; 37; 140 1 4"},
        {"N50 M27 300", "14 1002; 52 312; 16 -1; 37; 140 1 8"},
        {"N50 M26 108", "14 1001; 52 312; 16 128; 37; 140 1 0"},
        {"N50 M26 400", "error 2006 line 2"},
        {"N50 M26 99", "error 2006 line 2"},
        {"N50 M26 -203", "error 2006 line 2"},
        {"N50 M26 209", "error 2007 line 2"},
        {"N50 M80 Y 5.7", kFinish + "; 14 5; 42 10 4"},
        {"N50 M80 R 5", "error 1501 line 2"},
        {"N50 M80 5", "error 1500 line 2"},
        {"N50 M", "error 2070 line 2"},
        // S, T and D.
        {"N60 S1500", "51 404; 14 65535; 12 14; 52 324; 16 1500; 58 0; 14 1; 56 2; 118 0; 105"},
        {"N60 G01 X1 S-2",
         "16 1; 37; 51 404; 14 65535; 12 14; 52 324; 16 -2; 58 0; 14 1; "
         "56 2; 118 0; 105; 10026 1 0 0"},
        {"N60 S", "error 2000 line 2"},
        {"N60 T5", kFinish + "; 14 5; 61; 58 0; 14 2; 56 2; 118 0; 105"},
        {"N60 T CD4", kFinish + "; 57 4; 58 0; 14 2; 56 2; 118 0; 105"},
        {"N60 D3", kFinish + "; 16 3; 58 0; 14 3; 56 2; 118 0; 105"},
        // Variables.
        {"N70 R5", "16 5; 54 352"},
        {"N70 FF 3", "16 3; 54 16"},
        {"N70 F=2", "16 2; 54 8; 1 8; 54 16"},
        {"N70 TRVL:=2", "16 2; 54 8; 1 8; 54 16"},
        {"N70 CI5 := 7", "14 7; 56 5"},
        {"N70 CD2=1.5", "16 1.5; 58 2"},
        {"N70 CI[3] 9", "14 3; 14 9; 2005 -1"},
        {"N70 CD[CI1 + 1] = -2", "55 1; 14 1; 12 4; 16 -2; 2007 -1"},
        {"N70 SysVarDbl[4] 1", "14 4; 16 1; 2013 -1"},
        {"N70 SSFP 4", "14 4; 52 312"},
        {"N70 SSFP 2.5", "error 26 line 2"},
        {"N70 NUMPARAM 3", "error 1514 line 2"},
        {"N70 CI 3", "error 188 line 2"},
        {"N70 CI5 :3", "error 91 line 2"},
        {"N70 R", "error 2000 line 2"},
        // Output.
        {"N80 WRITE \"x=\" CI1", "10012 'x='; 55 1; 2 4; 10014"},
        {"N80 WRITELN \"a\" 1.5", "10012 'a'; 16 1.5; 2 8; 10015; 10013 ''"},
        {"N80 WRITECB \"cb\"", "10029 'cb'"},
        {"N80 WRITE \"a\", \"b\"", "error 1512 line 2"},
        // Words that are none.
        {"N90 Q5", "error 2005 line 2"},
        {"N90 5", "error 2005 line 2"},
        {"N90 g01 X1", "error 2005 line 2"},
        {"N90 Pi 3", "error 2005 line 2"},
        {"N90 O3", "error 2005 line 2"},
        {"N90 / X1", "error 2005 line 2"},
        // A QPL line needs no set number.
        {"$ CI1 := CI2 + 1; CD1 := 2", "55 2; 14 1; 12 4; 56 1; 16 2; 58 1"},
        {"$ IF CI1 > 0 THEN CI2 := 1", "55 1; 14 0; 12 11; 2 4; 4 1644; 14 1; 56 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Block(c.block), c.code) << c.block;
}

TEST_F(DinTest, ProgramFrame) {
    // Header with task 3; START, the axis map reserved, IPOLMODE from the state word (bits 31,
    // 30 and 24 and the interpolation axes), the path end of the program start; at the closing
    // '%' and at the end of the file the path end again; END.
    const Compiled c = Translate("text before the program\n%\nN10 M30\n%\nignored\n");
    ASSERT_TRUE(c.ok) << Error(c);
    EXPECT_EQ(c.file.header.taskNumber, 3);
    EXPECT_EQ(Listing(c.file, true),
              "2:10; 2:1 12; 2:14 -1056964601; 2:52 404; 2:14 2001; 2:52 312; 2:10021; 2:10022; "
              "3:1019; 3:14 2001; 3:52 312; 3:10021; 3:10022; "
              "3:1007 0; 3:14 0; 3:52 360; 3:14 30; 3:56 1; 3:118 0; 3:116; 3:105; "
              "4:14 2001; 4:52 312; 4:10021; 4:10022; 5:14 2001; 5:52 312; 5:10021; 5:10022; 5:11");

    // A file without any program is the frame alone.
    const Compiled empty = Translate("no program here\n");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(Listing(empty.file), "10; 1 12; " + kPathEnd + "; 11");

    // The interpolation axes come from DefIpolAxis; M0 hands them over in AXSEL.
    CompileSetup setup = Din();
    setup.ipolAxes = 5;
    const Compiled ipol = Translate("%\nN10 M0\nN20 M2\n%\n", setup);
    ASSERT_TRUE(ipol.ok);
    EXPECT_EQ(Listing(ipol.file, 2, 4), "14 -1056964603; 52 404");
    EXPECT_EQ(CodeOfLine(ipol, 2), "1007 0; 14 5; 52 324; 14 0; 52 360; 14 0; 56 1; 118 0; 105");
}

TEST_F(DinTest, ProgramsSubprogramsAndLabels) {
    const Compiled c = Translate(
        "%\n"                     // 1
        "N10 M98 L100 O3\n"       // 2
        "N20 M98 L100\n"          // 3
        "N30 M98 L SUB O CI4\n"   // 4
        "N40 M98 L100 O 2.5\n"    // 5
        "N50 L7\n"                // 6
        "N60 M96 L7\n"            // 7
        "N70 M97 L8\n"            // 8
        "N80 L\n"                 // 9
        "N90 M30\n"               // 10
        "%\n"                     // 11
        "between the programs\n"  // 12
        "%100\n"                  // 13
        "N10 G01 X1\n"            // 14
        "N20 M17\n"               // 15
        "%\n"                     // 16
        "%SUB\n"                  // 17
        "N10 M17\n"               // 18
        "%\n");                   // 19
    ASSERT_TRUE(c.ok) << Error(c);
    auto addressOfLine = [&c](int line) {
        for (const DecodedInstruction& ins : c.file.code)
            if (ins.line == line) return std::to_string(ins.address);
        return std::string("none");
    };
    const std::string p100 = addressOfLine(13), sub = addressOfLine(17);
    // The subprogram's label is the address of its start: its path end.
    EXPECT_EQ(CodeOfLine(c, 13), kPathEnd);
    EXPECT_EQ(CodeOfLine(c, 2), "114 3; 115 " + p100);
    EXPECT_EQ(CodeOfLine(c, 3), "0 " + p100);
    EXPECT_EQ(CodeOfLine(c, 4), "55 4; 1018; 115 " + sub);
    EXPECT_EQ(CodeOfLine(c, 5), "16 2.5; 66; 1018; 115 " + p100);
    EXPECT_EQ(CodeOfLine(c, 6), "");  // L7 is placed here: the jump of line 7 comes back to it
    EXPECT_EQ(CodeOfLine(c, 7), "3 " + addressOfLine(7));
    EXPECT_EQ(CodeOfLine(c, 8), "");
    EXPECT_EQ(CodeOfLine(c, 9), "");
    EXPECT_EQ(CodeOfLine(c, 12), "");
    EXPECT_EQ(CodeOfLine(c, 15), "113");

    struct Case {
        const char* source;
        std::string error;
    };
    const Case errors[] = {
        {"%\nN10 M98 L100 O0\nN20 M30\n%\n%100\nN10 M17\n%\n", "error 2011 line 2"},
        {"%\nN10 M98 L100 O G1\nN20 M30\n%\n", "error 2010 line 2"},
        {"%\nN10 M98 L\nN20 M30\n%\n", "error 2002 line 2"},
        {"%\nN10 M96 L\nN20 M30\n%\n", "error 2002 line 2"},
        {"%\nN10 L -5\nN20 M30\n%\n", "error 2002 line 2"},
        {"%\nN10 L X\nN20 M30\n%\n", "error 35 line 2"},
        {"%\nN10 L7\nN20 L7\nN30 M30\n%\n", "error 81 line 3"},
        {"%7\nN10 M30\n%\n%7\nN10 M17\n%\n", "error 81 line 4"},
        // The closing '%' of a program that neither stops nor returns.
        {"%\nN10 G01 X1\n%\n", "error 190 line 3"},
        {"%\nN10 M2\n%\n%\nN10 M5\n%\n", "error 190 line 6"},
    };
    for (const Case& e : errors) EXPECT_EQ(Error(Translate(e.source)), e.error) << e.source;

    // A label called but never placed is found at the end of the file.
    const Compiled undefined = Translate("%\nN10 M98 L55\nN20 M30\n%\n");
    EXPECT_EQ(undefined.FirstCode(), kErrUndefinedLabel);
    EXPECT_EQ(undefined.texts[0], "\"55\" in Line 2 Undefined label in preceding statement part!");
}

TEST_F(DinTest, SetNumbers) {
    struct Case {
        const char* source;
        bool lineNumbers;
        std::string outcome;  // "no error" or "error CODE line N"
    };
    const Case cases[] = {
        {"%\nN10 G01 X1\nN10 G01 X2\nN30 M30\n%\n", true, "no error"},
        {"%\nN10 G01 X1\nG01 X2\nN30 M30\n%\n", true, "error 2050 line 3"},
        {"%\nN10 G01 X1\nG01 X2\nN30 M30\n%\n", false, "no error"},
        {"%\nN30 M3\nN20 M30\n%\n", true, "error 2051 line 3"},
        {"%\nN30 M3\nN20 M30\n%\n", false, "error 2051 line 3"},
        {"%\nN10 N20 M30\n%\n", true, "error 2001 line 2"},
        {"%\nN10 N20 M30\n%\n", false, "no error"},
        {"%\nN N20 M30\n%\n", true, "error 2050 line 2"},
        {"%\nN-5 M30\n%\n", true, "error 2050 line 2"},
        {"%\nG01 N10 X1\nN20 M30\n%\n", true, "error 2050 line 2"},
        // The '%' block: no N needed, and none allowed while they are required; when they are
        // optional a G word may not follow one there.
        {"% G93\nN10 M30\n%\n", true, "no error"},
        {"% N5\nN10 M30\n%\n", true, "error 2001 line 1"},
        {"% N5\nN10 M30\n%\n", false, "no error"},
        {"% N5 G93\nN10 M30\n%\n", false, "error 2052 line 1"},
        // Every program starts again from 0.
        {"%\nN50 M30\n%\n%\nN10 M30\n%\n", true, "no error"},
        // An empty line or a comment line is no block; comments end nowhere else.
        {"%\n\n(comment)\nN10 G01 X1 (to the end) Y2\nN20 M30 ' rest\n%\n", true, "no error"},
    };
    for (const Case& c : cases) {
        CompileSetup setup = Din();
        setup.lineNumbers = c.lineNumbers;
        EXPECT_EQ(Error(Translate(c.source, setup)), c.outcome) << c.source << c.lineNumbers;
    }
}

TEST_F(DinTest, TaskZeroCannotHandOver) {
    // The handler runs in task 0; a program compiled for task 0 cannot start it.
    for (const char* block :
         {"N10 M3", "N10 G17", "N10 G200 X1", "N10 S5", "N10 T1", "N10 D1", "N10 M30"}) {
        const Compiled c = Translate("#TASK 0\n%\n" + std::string(block) + "\nN20 M2\n%\n");
        EXPECT_EQ(Error(c), "error 1510 line 3") << block;
    }
    // Task 1 may, and the directive's task goes into the header.
    const Compiled c = Translate("#TASK 1\n%\nN10 M3\nN20 M2\n%\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.file.header.taskNumber, 1);
}

TEST_F(DinTest, ParameterCountIsBoundedByTheCdArea) {
    // 1000 values fill CD0 to CD999; one more would be stored past the area.
    auto block = [](int values) {
        std::string s = "%\nN10 M205";
        for (int i = 0; i < values; ++i) s += " 1";
        return s + "\nN20 M30\n%\n";
    };
    const Compiled full = Translate(block(1000));
    ASSERT_TRUE(full.ok) << Error(full);
    int stores = 0;
    std::int32_t last = -1;
    for (const DecodedInstruction& ins : full.file.code)
        if (ins.opcode == op::StoreCD) {
            ++stores;
            last = ins.operands[0].value;
        }
    EXPECT_EQ(stores, 1000);
    EXPECT_EQ(last, 999);

    const Compiled over = Translate(block(1001));
    EXPECT_EQ(over.FirstCode(), kErrInvalidParameterMix);
    // The block is read in pieces of 510 characters, all of them its line.
    EXPECT_EQ(over.FirstLine(), 2);
}

TEST_F(DinTest, CaseOfAddressWords) {
    CompileSetup setup = Din();
    EXPECT_EQ(Error(Translate("%\nN10 g01 X1\nN20 M30\n%\n", setup)), "error 2005 line 2");
    setup.caseInsensitiveDin = true;
    const Compiled c = Translate("%\nn10 g01 X1 f2\nn20 m30\n%\n", setup);
    ASSERT_TRUE(c.ok) << Error(c);
    EXPECT_EQ(CodeOfLine(c, 2), "16 1; 37; 16 2; 54 8; 1 8; 54 16; 10026 1 0 0");
}

TEST_F(DinTest, SyntaxCheckWritesNothing) {
    CompileSetup setup = Din();
    setup.mode = CompileMode::Check;
    const Compiled ok = Compile("%\nN10 G01 X1\nN20 M30\n%\n", setup);
    EXPECT_TRUE(ok.ok);
    EXPECT_TRUE(ok.bytes.empty());
    const Compiled bad = Compile("%\nN10 G01 X1\nN5 M30\n%\n", setup);
    EXPECT_EQ(Error(bad), "error 2051 line 3");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("main.cnc")));
}

TEST_F(DinTest, DinSectionInQplSource) {
    // DINSTART switches a QPL program to DIN blocks (no '%' frame), DINEND back.
    CompileSetup setup;
    setup.axisNames = {"X", "Y"};
    setup.task = 1;
    const Compiled c = Compile(
        "VAR i: INTEGER;\n"  // 1
        "BEGIN\n"            // 2
        "  i := 1;\n"        // 3
        "{$DINSTART}\n"      // 4
        "N10 G01 X5 Y6\n"    // 5
        "N20 G200\n"         // 6
        "#DINEND\n"          // 7
        "  i := 2;\n"        // 8
        "END.\n",            // 9
        setup);
    ASSERT_TRUE(c.ok) << Error(c);
    ExpectCncdumpVerifies(dir, c.bytes, "section");
    EXPECT_EQ(CodeOfLine(c, 5), "16 5; 37; 16 6; 37; 10026 2 0 4 0");
    EXPECT_EQ(CodeOfLine(c, 6), "14 0; 52 324; 14 0; 52 360; 14 200; 56 0; 118 0; 105");
    EXPECT_EQ(CodeOfLine(c, 8), "14 2; 24 8");
    // Programs are framed by '%' only in part programs.
    EXPECT_EQ(Error(Compile("BEGIN\n{$DINSTART}\n%\n#DINEND\nEND.\n", setup)), "error 2005 line 3");
}

}  // namespace
}  // namespace zmu::compiler
