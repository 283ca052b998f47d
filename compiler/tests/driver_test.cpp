// The compile driver: output file and header, task number, event block, predefined names by
// model, include files, directives, and what a failed compile leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "compile_support.h"

namespace zmu::compiler {
namespace {

using testing::Body;
using testing::Compiled;
using testing::CompileFixture;
using testing::CompileSetup;
using testing::Listing;
using testing::ReadBytes;

class DriverTest : public CompileFixture {
  protected:
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.root()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    CompileSetup Model(sysdata::ModelCode model) const {
        CompileSetup s;
        s.model = model;
        return s;
    }
};

TEST_F(DriverTest, HeaderAndFrame) {
    CompileSetup setup;
    setup.task = 1;
    const Compiled c = Compile("BEGIN\n STOP;\nEND.\n", setup);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.file.header.taskNumber, 1);
    EXPECT_EQ(sysdata::TextField(c.file.header.firstName), "main.src");
    EXPECT_EQ(sysdata::TextField(c.file.header.secondName), "main.cnc");
    EXPECT_EQ(sysdata::TextField(c.file.header.identification), "CNC ZMU-7100 V2.60");
    // Zeros from the header's end to the event block, and an empty event block.
    ASSERT_GE(c.bytes.size(), kCodeStart);
    EXPECT_TRUE(std::all_of(c.bytes.begin() + 588, c.bytes.begin() + kCodeStart,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(testing::Listing(c.file), "10; 1 8; 8; 105; 11");
}

TEST_F(DriverTest, IdentificationByModel) {
    const std::pair<sysdata::ModelCode, const char*> models[] = {
        {1, "CNC ZMU-7T V2.60"},
        {2, "CNC ZMU-9 V2.60"},
        {4, "CNC ZMU-7000 V2.60"},
        {8, "CNC ZMU-9000 V2.60"},
        {16, "CNC ZMU-7400 V2.60"},
        {32, "CNC ZMU-7100 V2.60"},
        {0, ""},  // no model: no identification text, which the controller refuses
    };
    for (const auto& [model, text] : models) {
        SCOPED_TRACE(text);
        const Compiled c = Compile("BEGIN STOP; END.", Model(model));
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(sysdata::TextField(c.file.header.identification), text);
    }
}

TEST_F(DriverTest, SyntaxCheckWritesNothing) {
    const std::string output = dir.Write("main.cnc", "old contents");
    CompileOptions options;
    options.source = dir.Write("main.src", "BEGIN STOP; END.");
    options.output = output;
    EXPECT_TRUE(CompileSource(session, CompileMode::Check, options));
    options.source = dir.Write("main.src", "BEGIN nothing; END.");
    EXPECT_FALSE(CompileSource(session, CompileMode::Check, options));
    EXPECT_EQ(session.errors().FirstCode(), 3) << "a check reports the errors of a compile";
    const std::vector<std::uint8_t> bytes = ReadBytes(output);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old contents");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"main.cnc", "main.src"}));
}

TEST_F(DriverTest, FailedCompileRemovesTheOldOutput) {
    CompileOptions options;
    options.source = dir.Write("main.src", "BEGIN STOP; END.");
    options.output = dir.Path("main.cnc");
    ASSERT_TRUE(CompileSource(session, CompileMode::Compile, options));
    ASSERT_FALSE(ReadBytes(options.output).empty());

    dir.Write("main.src", "BEGIN\n STOP;\n GOTO nowhere;\nEND.");
    EXPECT_FALSE(CompileSource(session, CompileMode::Compile, options));
    // No file under the output name and no temporary file beside it.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"main.src"}));
}

TEST_F(DriverTest, CrashLeavesNoTruncatedOutput) {
    // The compile dies while reading its third source line (the source comes from an editor
    // window through the hooks): the older output stays whole under its name.
    const std::string output = dir.Write("main.cnc", "old contents");
    struct DyingEditor : SourceHooks {
        int OpenMainSource() override { return 0; }
        int ReadLine(int, int line, char* buffer, int capacity) override {
            if (line == 2) std::abort();
            const std::string text = line == 0 ? "BEGIN\n" : " STOP;\n";
            if (static_cast<int>(text.size()) >= capacity) return -1;
            std::memcpy(buffer, text.data(), text.size());
            return static_cast<int>(text.size());
        }
    };
    CompileOptions options;
    options.source = dir.Path("main.src");
    options.output = output;
    EXPECT_DEATH(
        {
            Session dying;
            DyingEditor editor;
            dying.SetHooks(&editor);
            CompileSource(dying, CompileMode::Compile, options);
        },
        "");
    const std::vector<std::uint8_t> bytes = ReadBytes(output);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old contents");
}

TEST_F(DriverTest, OutputOrSourceCannotBeOpened) {
    CompileOptions options;
    options.source = dir.Write("main.src", "BEGIN STOP; END.");
    options.output = dir.Path("missing/main.cnc");
    EXPECT_FALSE(CompileSource(session, CompileMode::Compile, options));
    EXPECT_EQ(session.errors().FirstCode(), 5);
    EXPECT_EQ(std::string(session.errors().At(0).text),
              ("Open File(3): " + options.output).substr(0, 80));

    options.source = dir.Path("absent.src");
    options.output = dir.Path("main.cnc");
    EXPECT_FALSE(CompileSource(session, CompileMode::Compile, options));
    EXPECT_EQ(std::string(session.errors().At(0).text),
              ("Open File(2): " + options.source).substr(0, 80));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"main.src"}));
}

TEST_F(DriverTest, TaskDirective) {
    const Compiled c = Compile("{$TASK 2}\nBEGIN STOP; END.");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.file.header.taskNumber, 2);
    EXPECT_EQ(c.taskNumber, 2);
    // CONTCNCT of the task being compiled follows the directive.
    EXPECT_EQ(Compile("{$TASK 2}\nBEGIN\n CONTCNCT(2);\nEND.").FirstCode(), 1510);
    EXPECT_TRUE(Compile("{$TASK 2}\nBEGIN\n CONTCNCT(0);\nEND.").ok);
    EXPECT_EQ(Compile("{$TASK 4}\nBEGIN STOP; END.").FirstCode(), 1600);
}

TEST_F(DriverTest, EventBlockBelongsToOneCompile) {
    const Compiled with = Compile("PROCEDURE EVCAN;\nBEGIN STOP; END;\nBEGIN STOP; END.");
    ASSERT_TRUE(with.ok);
    EXPECT_NE(with.file.events[7], 0);
    const Compiled without = Compile("BEGIN STOP; END.");
    ASSERT_TRUE(without.ok);
    EXPECT_TRUE(std::all_of(without.bytes.begin() + kEventBlockAddress,
                            without.bytes.begin() + kCodeStart,
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(DriverTest, NamesOfTheModel) {
    struct Case {
        sysdata::ModelCode model;
        bool acceptAll;
        const char* body;
        std::int32_t error;  // 0: compiles
    };
    const Case cases[] = {
        {2, false, "i := X.asmi + X.asmo;", 0},
        {2, false, "i := digi;", 3},
        {2, false, "i := SR0;", 3},
        {2, false, "i := X.digi;", 1501},
        {32, false, "i := X.digi + SR0 + IBSPD31 + IBSCS9;", 0},
        {32, false, "i := IBSCS10;", 3},
        {32, false, "i := X.asmi;", 1501},
        {0, false, "i := X.digi;", 1501},
        {0, false, "i := X.asmi;", 1501},
        {32, true, "i := X.asmi + X.digi;", 0},
        {4, false, "i := CI999;", 0},
        {1, false, "i := CI99;", 0},
        {1, false, "i := CI100;", 3},
        {0, false, "i := CI100;", 3},
        {4, false, "i := ci999 + Ci0 + CI[2];", 0},
        {4, false, "i := CI01;", 3},
        {4, false, "i := CI1000;", 3},
        {4, false, "i := CIX;", 3},
        {32, false, "i := sr31 + ibspd0 + ibscs9;", 0},
        {32, false, "i := SR32;", 3},
        {32, true, "i := Sr31;", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CompileSetup setup = Model(c.model);
        setup.acceptAll = c.acceptAll;
        const Compiled result =
            Compile(std::string("VAR i: INTEGER;\nBEGIN\n ") + c.body + "\nEND.", setup);
        EXPECT_EQ(result.FirstCode(), c.error);
    }
    // With both families a name of both keeps the first family's codes: lpndx is writable.
    CompileSetup both = Model(sysdata::kModelZmu9);
    both.acceptAll = true;
    EXPECT_EQ(BodyOf("", "X.lpndx := 1;", both), "16 1; 50 110 0");
    EXPECT_EQ(Compile("BEGIN\n X.lpndx := 1;\nEND.", Model(sysdata::kModelZmu9)).FirstCode(), 1507);
    // The project's user-variable size limits CI n and CD n.
    CompileSetup limited;
    limited.userVariableLimit = 10;
    EXPECT_TRUE(Compile("BEGIN\n CD9 := CI9;\nEND.", limited).ok);
    EXPECT_EQ(Compile("BEGIN\n CI10 := 1;\nEND.", limited).FirstCode(), 3);
}

// Numbered names (CI n, CD n, the bus variables) are predefined like every other name: they
// cannot be declared again in any case, while a name they do not spell stays free.
TEST_F(DriverTest, NumberedNamesAreReserved) {
    struct Case {
        const char* declarations;
        std::int32_t error;  // 0: compiles
    };
    const Case cases[] = {
        {"VAR ci5: INTEGER;", 4},  {"VAR CD999: DOUBLE;", 4},
        {"VAR sr0: INTEGER;", 4},  {"PROCEDURE P;\nVAR Ibspd31: INTEGER;\nBEGIN STOP; END;", 4},
        {"VAR CI01: INTEGER;", 0}, {"VAR CI1000: INTEGER;", 0},
        {"VAR SR32: INTEGER;", 0}, {"VAR ci: INTEGER;", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        const Compiled result = Compile(std::string(c.declarations) + "\nBEGIN\n STOP;\nEND.",
                                        Model(sysdata::kModelZmu7100));
        EXPECT_EQ(result.FirstCode(), c.error);
    }
}

TEST_F(DriverTest, EvtoasmByModel) {
    const char* source = "PROCEDURE EVTOASM;\nBEGIN STOP; END;\nBEGIN STOP; END.";
    struct Case {
        sysdata::ModelCode model;
        bool acceptAll;
        bool handler;
    };
    for (const Case c : {Case{32, false, false}, Case{4, false, false}, Case{2, false, true},
                         Case{0, false, true}, Case{32, true, true}}) {
        SCOPED_TRACE(int(c.model));
        CompileSetup setup = Model(c.model);
        setup.acceptAll = c.acceptAll;
        const Compiled result = Compile(source, setup);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.file.events[0] != 0, c.handler);
    }
    // EVTOKVU names event 0 for every model.
    EXPECT_NE(Compile("PROCEDURE EVTOKVU;\nBEGIN STOP; END;\nBEGIN STOP; END.").file.events[0], 0);
}

TEST_F(DriverTest, PredefinedNamesInAnyCase) {
    EXPECT_EQ(BodyOf("VAR d: DOUBLE;", "d := trac; Trvl := d;"), "53 0; 32 8; 31 8; 54 8");
}

TEST_F(DriverTest, AxisNames) {
    // Axis i sits at offset 4i also when it has no name; FULLSYSTEM raises the axis count.
    CompileSetup setup;
    setup.axisNames = {"X", "", "Z"};
    EXPECT_EQ(Listing(Compile("BEGIN\n Z.rp := 1;\nEND.", setup).file),
              "10; 1 12; 8; 16 1; 50 7 8; 11");

    CompileOptions options;
    options.source = dir.Write("main.src", "{$FULLSYSTEM}\nBEGIN\n Z.rp := 1;\nEND.");
    options.output = dir.Path("main.cnc");
    for (int i = 0; i < kMaxAxes; ++i) options.axisNames[i] = std::string(1, char('A' + i));
    options.axisCount = 2;
    const Compiled full = Run(options, CompileMode::Compile);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(Listing(full.file), "10; 1 104; 8; 16 1; 50 7 100; 11");
    options.source = dir.Write("main.src", "BEGIN\n Z.rp := 1;\nEND.");
    EXPECT_EQ(Run(options, CompileMode::Compile).FirstCode(), 3);
}

TEST_F(DriverTest, IncludeFiles) {
    // Code from an include file carries the line of the include directive in the main source;
    // a message carries the include file's own name and line.
    // A bare name is found beside the including file, whatever its case.
    dir.Write("DEFS.INC", "CONST Ten = 10;\n");
    const std::string body = dir.Write("lib/body.inc", " STOP;\n ABORT;\n");
    const Compiled c =
        Compile("{$I defs.inc}\nVAR i: INTEGER;\nBEGIN\n i := Ten;\n{$I " + body + "}\nEND.\n");
    ASSERT_TRUE(c.ok) << c.texts.front();
    EXPECT_EQ(Body(c.file, true), "4:14 10; 4:24 8; 5:105; 5:106");

    dir.Write("lib/body.inc", " STOP;\n nothing := 1;\n");
    const Compiled bad = Compile("BEGIN\n{$I " + body + "}\nEND.\n");
    EXPECT_EQ(bad.FirstCode(), 3);
    EXPECT_EQ(bad.FirstLine(), 2);
    EXPECT_EQ(std::string(session.errors().At(0).file), dir.Path("lib/body.inc"));
}

TEST_F(DriverTest, WarningsDoNotFail) {
    const Compiled c = Compile("{ a { nested } comment }\nBEGIN STOP; END.");
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.codes, std::vector<std::int32_t>{502});
    EXPECT_FALSE(c.bytes.empty());
}

TEST_F(DriverTest, PatchTableLimit) {
    // Every IF takes one forward patch; the 4001st overflows the table.
    auto program = [](int ifs) {
        std::string s = "VAR b: BOOLEAN;\nBEGIN\n";
        for (int i = 0; i < ifs; ++i) s += " IF b THEN STOP;\n";
        return s + "END.\n";
    };
    EXPECT_TRUE(Compile(program(kPatchTableSize)).ok);
    const Compiled over = Compile(program(kPatchTableSize + 1));
    EXPECT_EQ(over.FirstCode(), 1002);
    EXPECT_EQ(over.FirstLine(), kPatchTableSize + 3);
}

TEST_F(DriverTest, OutputLargerThanAChunk) {
    // Code goes to the file in chunks while it is compiled: the task number, the event block,
    // the patch of the IF and the call of the procedure declared FORWARD reach words written
    // to the file long before they are known.
    std::string source =
        "{$TASK 2}\nVAR i: INTEGER;\nPROCEDURE Late; FORWARD;\nPROCEDURE Early;\nBEGIN Late; END;\n"
        "PROCEDURE Late;\nBEGIN ABORT; END;\nPROCEDURE EVCAN;\nBEGIN STOP; END;\n"
        "BEGIN\n Early;\n IF i > 0 THEN\n BEGIN\n";
    const int stores = 3 * static_cast<int>(Emitter::kImageChunk) / 28;  // 28 bytes each
    for (int k = 0; k < stores; ++k) source += "  i := i + 1;\n";
    source += " END;\n STOP;\nEND.\n";
    const Compiled c = Compile(source);
    ASSERT_TRUE(c.ok) << (c.texts.empty() ? "" : c.texts.front());
    ASSERT_GT(c.bytes.size(), 3 * Emitter::kImageChunk);
    EXPECT_EQ(c.file.header.taskNumber, 2);

    auto find = [&c](std::uint16_t opcode, std::size_t from = 0) {
        for (std::size_t k = from; k < c.file.code.size(); ++k)
            if (!c.file.code[k].isDescriptor && c.file.code[k].opcode == opcode) return k;
        return c.file.code.size();
    };
    const std::size_t late = find(op::Abort);
    const std::size_t handler = find(op::Stop);
    const std::size_t branch = find(op::JumpIfFalse);
    const std::size_t stop = find(op::Stop, branch);
    ASSERT_LT(stop, c.file.code.size());
    // The handler's entry: after Late's ABORT, at or before the handler's STOP.
    EXPECT_GT(c.file.events[7], static_cast<std::int32_t>(c.file.code[late].address));
    EXPECT_LE(c.file.events[7], static_cast<std::int32_t>(c.file.code[handler].address));
    EXPECT_EQ(c.file.code[branch].operands.at(0).value,
              static_cast<std::int32_t>(c.file.code[stop].address));
    EXPECT_GT(c.file.code[stop].address, 3 * Emitter::kImageChunk);
    // Early's call of Late, resolved at the end of the main block, goes to Late's entry (at or
    // before its ABORT, after the call).
    const std::size_t call = find(op::Call);
    ASSERT_LT(call, late);
    const std::int32_t target = c.file.code[call].operands.at(0).value;
    EXPECT_GT(target, static_cast<std::int32_t>(c.file.code[call].address));
    EXPECT_LE(target, static_cast<std::int32_t>(c.file.code[late].address));
}

}  // namespace
}  // namespace zmu::compiler
