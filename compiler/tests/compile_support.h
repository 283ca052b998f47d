// Compiling test programs: a source text goes through the compile driver into a task code file
// in a scratch directory; the result is decoded, checked by the task code verifier (the oracle
// behind `cncdump --verify`) and listed compactly for table tests.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "zmu/compiler/driver.h"
#include "zmu/compiler/taskcode.h"

namespace zmu::compiler::testing {

struct CompileSetup {
    std::vector<std::string> axisNames = {"X", "Y"};  // their number is the axis count
    sysdata::ModelCode model = sysdata::kModelZmu7100;
    std::int32_t task = 0;
    bool acceptAll = false;
    std::int32_t userVariableLimit = 0;
    CompileMode mode = CompileMode::Compile;
    // DIN 66025 part programs.
    bool din = false;
    bool lineNumbers = true;
    std::uint32_t ipolAxes = 0;
    bool caseInsensitiveDin = false;
};

struct Compiled {
    bool ok = false;
    std::vector<std::int32_t> codes;  // message codes in order
    std::vector<std::int32_t> lines;  // their lines
    std::vector<std::string> texts;
    std::vector<std::uint8_t> bytes;  // the task code file, empty when none was written
    TaskCodeFile file;
    std::int32_t taskNumber = 0;

    std::int32_t FirstCode() const { return codes.empty() ? 0 : codes.front(); }
    std::int32_t FirstLine() const { return lines.empty() ? 0 : lines.front(); }
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One operand as the listings write it: numbers plainly, doubles in their shortest form,
// strings in quotes, axis lists as the count followed by the slots.
inline std::string OperandText(const DecodedOperand& o) {
    switch (o.kind) {
        case OperandKind::Float:
        case OperandKind::Double: {
            char buf[64];
            const double v = o.kind == OperandKind::Float ? o.single : o.dbl;
            const auto res = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, res.ptr);
        }
        case OperandKind::String:
            return "'" + o.text + "'";
        case OperandKind::AxisList: {
            std::string s = std::to_string(o.value);
            for (std::uint32_t e : o.entries) s += " " + std::to_string(e);
            return s;
        }
        default:
            return std::to_string(o.value);
    }
}

// "op operands" of each instruction in [first, last), joined by "; "; with `lines` each is
// preceded by "line:".
inline std::string Listing(const TaskCodeFile& file, std::size_t first, std::size_t last,
                           bool lines = false) {
    std::string out;
    for (std::size_t i = first; i < last && i < file.code.size(); ++i) {
        const DecodedInstruction& ins = file.code[i];
        if (!out.empty()) out += "; ";
        if (lines) out += std::to_string(ins.line) + ":";
        if (ins.isDescriptor) {
            const FieldBusDescriptor& d = ins.descriptor;
            out += "desc " + std::to_string(d.handle) + " " + std::to_string(d.access) + " " +
                   std::to_string(d.dataType) + " " + std::to_string(d.bus) + " " +
                   std::to_string(d.device) + " " + std::to_string(d.index) + " " +
                   std::to_string(d.subindex);
            continue;
        }
        out += std::to_string(ins.opcode);
        for (const DecodedOperand& o : ins.operands) out += " " + OperandText(o);
    }
    return out;
}

inline std::string Listing(const TaskCodeFile& file, bool lines = false) {
    return Listing(file, 0, file.code.size(), lines);
}

// The statements of the main program: the instructions after BEGIN (8) and before the final
// END (11).
inline std::string Body(const TaskCodeFile& file, bool lines = false) {
    std::size_t begin = 0;
    while (begin < file.code.size() &&
           (file.code[begin].isDescriptor || file.code[begin].opcode != op::Begin))
        ++begin;
    const std::size_t end = file.code.empty() ? 0 : file.code.size() - 1;
    return Listing(file, begin + 1, end, lines);
}

// Compiles source texts in a scratch directory of its own.
class CompileFixture : public ::testing::Test {
  protected:
    Compiled Compile(std::string_view source, const CompileSetup& setup = {}) {
        const std::string path = dir.Write("main.src", source);
        CompileOptions options;
        options.source = path;
        options.output = dir.Path("main.cnc");
        options.sourceName = "main.src";
        options.outputName = "main.cnc";
        options.axisCount = static_cast<std::int32_t>(setup.axisNames.size());
        for (std::size_t i = 0; i < setup.axisNames.size() && i < options.axisNames.size(); ++i)
            options.axisNames[i] = setup.axisNames[i];
        options.model = setup.model;
        options.taskNumber = setup.task;
        options.acceptAllSystemParameters = setup.acceptAll;
        options.userVariableLimit = setup.userVariableLimit;
        options.din = setup.din;
        options.lineNumbers = setup.lineNumbers;
        options.ipolAxes = setup.ipolAxes;
        options.caseInsensitiveDin = setup.caseInsensitiveDin;
        return Run(options, setup.mode);
    }

    Compiled Run(const CompileOptions& options, CompileMode mode) {
        Compiled c;
        std::remove(options.output.c_str());
        c.ok = CompileSource(session, mode, options, &c.taskNumber);
        for (int i = 0; i < session.errors().Count(); ++i) {
            c.codes.push_back(session.errors().At(i).code);
            c.lines.push_back(session.errors().At(i).line);
            c.texts.push_back(session.errors().At(i).text);
        }
        c.bytes = ReadBytes(options.output);
        if (!c.bytes.empty()) {
            EXPECT_TRUE(DecodeTaskCode(c.bytes, c.file));
            // Every program the compiler writes must pass the verifier.
            for (const std::string& problem : VerifyTaskCode(c.file))
                ADD_FAILURE() << "verify: " << problem << "\n" << Listing(c.file, true);
        }
        return c;
    }

    // The main program's statements of `declarations` BEGIN `body` END.
    std::string BodyOf(std::string_view declarations, std::string_view body,
                       const CompileSetup& setup = {}) {
        const Compiled c = Compile(
            std::string(declarations) + "\nBEGIN\n" + std::string(body) + "\nEND.\n", setup);
        if (!c.ok) return "error " + std::to_string(c.FirstCode()) + " " + c.texts.front();
        return Body(c.file);
    }

    TempDir dir;
    Session session;
};

}  // namespace zmu::compiler::testing
