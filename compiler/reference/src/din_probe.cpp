// The DIN 66025 names: the address words of the scanner's table, the letters that DIN mode adds
// to the predefined list, and every G and M number below kProbedCodes with what the translation
// does with it, found by translating a one-block part program per number.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zmu/compiler/driver.h"
#include "symbols.h"
#include "zmu/compiler/session.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/reference/reference.h"
#include "zmu/wire/gcncp.h"

namespace zmu::reference {

namespace cc = zmu::compiler;

namespace {

// A scratch folder that is removed with the object.
class Scratch {
  public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qplref-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string Path(const char* name) const { return root_ + "/" + name; }

  private:
    std::string root_;
};

// Translates one block (and the return M17 a program needs) for task 3 of a three-axis ZMU-7100
// (axes X, Y, Z); the decoded code, or no instructions when the block is refused.
cc::TaskCodeFile Translate(cc::Session& session, const Scratch& dir, const std::string& block) {
    std::ofstream(dir.Path("probe.din"), std::ios::binary)
        << "%\nN10 " << block << "\nN20 M17\n%\n";
    cc::CompileOptions o;
    o.source = dir.Path("probe.din");
    o.output = dir.Path("probe.CNC");
    o.sourceName = "probe.din";
    o.outputName = "probe.CNC";
    o.axisCount = 3;
    o.axisNames[0] = "X";
    o.axisNames[1] = "Y";
    o.axisNames[2] = "Z";
    o.model = sysdata::kModelZmu7100;
    o.taskNumber = 3;
    o.din = true;
    std::remove(o.output.c_str());
    cc::TaskCodeFile file;
    if (!cc::CompileSource(session, cc::CompileMode::Compile, o)) return file;
    std::ifstream in(o.output, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (!cc::DecodeTaskCode(bytes, file)) file.code.clear();
    return file;
}

// Whether the code stores `number` into CI[index] (the hand-over of a G or M number).
bool StoresCode(const cc::TaskCodeFile& file, std::int32_t index, std::int32_t number) {
    for (std::size_t i = 0; i + 1 < file.code.size(); ++i) {
        const cc::DecodedInstruction& a = file.code[i];
        const cc::DecodedInstruction& b = file.code[i + 1];
        if (a.isDescriptor || b.isDescriptor || a.operands.empty() || b.operands.empty()) continue;
        if (a.opcode == cc::op::PushInteger && a.operands[0].value == number &&
            b.opcode == cc::op::StoreCI && b.operands[0].value == index)
            return true;
    }
    return false;
}

std::string CodeName(char letter, std::int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d", letter, static_cast<int>(n));
    return buf;
}

// The G numbers go to CI0, the M numbers to CI1.
void AddCodes(std::vector<Name>& out, char letter, std::int32_t index) {
    cc::Session session;
    Scratch dir;
    for (std::int32_t n = 0; n < kProbedCodes; ++n) {
        const cc::TaskCodeFile file =
            Translate(session, dir, std::string(1, letter) + std::to_string(n));
        const Handling h = StoresCode(file, index, n) ? Handling::HandedOver : Handling::Own;
        out.push_back(
            {letter == 'G' ? Section::GCode : Section::MCode, CodeName(letter, n), {}, h});
    }
}

std::string AliasOf(std::int32_t offset) {
    for (const wire::GcncpSysVar& v : wire::kGcncpSysVars)
        if (static_cast<std::int32_t>(v.offset) == offset) return "`" + std::string(v.name) + "`";
    return "";
}

}  // namespace

void AddDin(std::vector<Name>& out, cc::List& qpl, cc::List& din) {
    for (std::size_t i = 1; i + 1 < cc::kDinWords.size(); ++i)
        out.push_back({Section::DinWord, cc::kDinWords[i].word, {}});
    for (std::size_t i = 0; i < din.Size(); ++i) {
        cc::IdentName& s = din.At(i);
        if (s.kind != cc::SymbolKind::SystemVariable || qpl.Find(s.Name(), true) != nullptr)
            continue;
        const std::string type = s.type == cc::ValueType::Double ? "DOUBLE" : "INTEGER";
        out.push_back(
            {Section::DinVariable, std::string(s.Name()), {type, AliasOf(s.AsVars()->address)}});
    }
    AddCodes(out, 'G', 0);
    AddCodes(out, 'M', 1);
}

}  // namespace zmu::reference
