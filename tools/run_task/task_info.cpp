// The task code file is decoded with the compiler's own decoder, so the axis lists are read
// exactly as the controller reads them.
#include "task_info.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "zmu/sysdata/systemdata.h"
#include "zmu/compiler/systemfile.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/files/files.h"
#include "zmu/wire/axislist.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/opcodes.h"

namespace {

bool Decode(const char* path, zmu::compiler::TaskCodeFile& file) {
    std::string text;
    if (path == nullptr || !zmu::compiler::ReadRegularFile(path, text)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return zmu::compiler::DecodeTaskCode(std::span(bytes, text.size()), file);
}

// The causes of the task error codes, one bit each.
struct ErrorCause {
    std::int32_t code;
    const char* text;
};
constexpr ErrorCause kCauses[] = {
    {1, "arithmetic operation not defined for the operand type"},
    {2, "return value larger than 8 bytes, or arithmetic on a value that is no number"},
    {4, "undefined instruction or unusable operand"},
    {8, "stack overflow"},
    {16, "stack underflow"},
    {32, "event number not below 8"},
    {64, "unknown task command"},
    {128, "instruction pointer outside the task's code"},
    {512, "object access failed"},
    {1024, "index out of range"},
    {2048, "common buffer access outside the buffer or misaligned"},
    {8192, "cut-velocity axis configuration invalid"},
    {16384, "axis list not allowed in the current interpolation mode"},
    {32768, "integer division or modulo by zero"},
    {65536, "spline start list full"},
    {131072, "loop nesting deeper than 13, or a loop end without a loop"},
};

// Object fields that make the object drive an axis: writing the field names the driven axis.
struct DrivingField {
    std::int32_t type;      // the object type of the descriptor (its bus word)
    std::int32_t subindex;  // the field
    const char* object;
};
constexpr DrivingField kDrivingFields[] = {
    {1200, 4, "cam"},  // a cam's slave axis
};

const DrivingField* DrivingFieldOf(const zmu::compiler::FieldBusDescriptor& d) {
    for (const DrivingField& f : kDrivingFields)
        if (d.bus == f.type && d.subindex == f.subindex) return &f;
    return nullptr;
}

}  // namespace

extern "C" int TaskDrivenAxesOfFile(const char* task_file, DrivenAxis driven[26]) {
    namespace op = zmu::wire::op;
    zmu::compiler::TaskCodeFile file;
    if (!Decode(task_file, file)) return -1;
    // The descriptors of the program's object variables, by the address their stores name.
    std::map<std::int32_t, zmu::compiler::FieldBusDescriptor> descriptors;
    for (const auto& in : file.code)
        if (in.isDescriptor) descriptors[static_cast<std::int32_t>(in.address)] = in.descriptor;
    int count = 0;
    for (std::size_t i = 0; i < file.code.size() && count < 26; ++i) {
        const auto& in = file.code[i];
        if (in.opcode != op::StoreBusInteger || in.operands.empty()) continue;
        const auto d = descriptors.find(in.operands[0].value);
        const DrivingField* field = d != descriptors.end() ? DrivingFieldOf(d->second) : nullptr;
        if (field == nullptr) continue;
        const auto& before = i > 0 ? file.code[i - 1] : in;
        const bool constant = i > 0 && before.opcode == op::PushInteger && !before.operands.empty();
        DrivenAxis axis{constant ? before.operands[0].value : -1, d->second.index, field->object};
        bool known = false;
        for (int k = 0; k < count; ++k)
            known |= driven[k].axis == axis.axis && driven[k].index == axis.index;
        if (!known) driven[count++] = axis;
    }
    return count;
}

extern "C" int TaskWritesSystemVariable(const char* task_file, const char* name) {
    namespace op = zmu::wire::op;
    const auto var = zmu::wire::FindGcncpSysVar(name != nullptr ? name : "");
    zmu::compiler::TaskCodeFile file;
    if (!var || !Decode(task_file, file)) return -1;
    for (const auto& in : file.code)
        if ((in.opcode == op::StoreSysDouble || in.opcode == op::StoreSysInteger) &&
            !in.operands.empty() && in.operands[0].value == static_cast<std::int32_t>(var->offset))
            return 1;
    return 0;
}

namespace {

// Which common variables an instruction may store into: one by its constant operand, one by the
// index the code pushed before the value, or any.
enum class CommonStore { None, CiAt, CdAt, CiIndexed, CdIndexed, AnyCd };
struct CommonStoreRow {
    std::uint16_t opcode;
    CommonStore store;
};
constexpr CommonStoreRow kCommonStores[] = {
    {zmu::wire::op::StoreCI, CommonStore::CiAt},
    {zmu::wire::op::StoreCD, CommonStore::CdAt},
    {zmu::wire::op::StoreCIIndexed, CommonStore::CiIndexed},
    {zmu::wire::op::StoreCDIndexed, CommonStore::CdIndexed},
    {zmu::wire::op::Delegate, CommonStore::AnyCd},  // each listed axis's value into its CD
};

CommonStore CommonStoreOf(std::uint16_t opcode) {
    for (const CommonStoreRow& r : kCommonStores)
        if (r.opcode == opcode) return r.store;
    return CommonStore::None;
}

// The values an instruction of straight-line code takes from the stack and puts on it: false for
// one whose count its operands decide other than by an operator's arity, or that jumps.
bool StackCounts(const zmu::compiler::DecodedInstruction& in, int& pushes, int& pops) {
    using zmu::wire::StackRule;
    const zmu::wire::OpcodeInfo* info = zmu::wire::FindOpcode(in.opcode);
    if (info == nullptr || info->flow != zmu::wire::Flow::Next) return false;
    if (info->stack.rule == StackRule::Operator) {
        const std::int32_t op = in.operands.empty() ? -1 : in.operands[0].value;
        if (op < 0 || static_cast<std::size_t>(op) >= zmu::wire::kOperators.size()) return false;
        pushes = 1;
        pops = zmu::wire::kOperators[static_cast<std::size_t>(op)].arity;
        return true;
    }
    if (info->stack.rule != StackRule::Fixed) return false;
    pushes = info->stack.push != zmu::wire::ValueType::None ? 1 : 0;
    pops = 0;
    for (const zmu::wire::ValueType t : info->stack.pop)
        pops += t != zmu::wire::ValueType::None ? 1 : 0;
    return true;
}

// The index an indexed store at `at` takes (the value below the stored one), when straight-line
// code pushed it as a constant; -1 when it is computed or cannot be followed (an instruction of
// another stack rule or flow on the way).
std::int32_t ConstantIndexOf(const std::vector<zmu::compiler::DecodedInstruction>& code,
                             std::size_t at) {
    using zmu::wire::StackRule;
    int depth = 1;  // 0 is the stored value on top, 1 the index below it
    for (std::size_t j = at; j-- > 0;) {
        int pushes = 0, pops = 0;
        if (!StackCounts(code[j], pushes, pops)) return -1;
        if (pushes == 1 && depth == 0)
            return code[j].opcode == zmu::wire::op::PushInteger && !code[j].operands.empty()
                       ? code[j].operands[0].value
                       : -1;
        depth += pops - pushes;
    }
    return -1;
}

}  // namespace

extern "C" int TaskCommonWrites(const char* task_file, int count, int* writes_ci, int* writes_cd) {
    zmu::compiler::TaskCodeFile file;
    const bool known = Decode(task_file, file);
    for (int k = 0; k < count; ++k) writes_ci[k] = writes_cd[k] = known ? 0 : 1;
    if (!known) return -1;
    for (std::size_t i = 0; i < file.code.size(); ++i) {
        const auto& in = file.code[i];
        const CommonStore store = CommonStoreOf(in.opcode);
        if (store == CommonStore::None) continue;
        const bool ci = store == CommonStore::CiAt || store == CommonStore::CiIndexed;
        std::int32_t index = -1;  // -1: any
        if (store == CommonStore::CiAt || store == CommonStore::CdAt)
            index = in.operands.empty() ? -1 : in.operands[0].value;
        else if (store != CommonStore::AnyCd)
            index = ConstantIndexOf(file.code, i);
        int* writes = ci ? writes_ci : writes_cd;
        for (int k = 0; k < count; ++k) writes[k] |= index < 0 || index == k;
    }
    return 0;
}

extern "C" int TaskAxesOfFile(const char* task_file, int32_t axes[26]) {
    zmu::compiler::TaskCodeFile file;
    if (!Decode(task_file, file)) return -1;
    // An axis list entry of task code is the byte offset of the axis variable in the task's axis
    // map, one int32 per axis; the map names axis k in slot k unless the program reassigns it.
    std::set<int32_t> used;
    for (const auto& instruction : file.code)
        for (const auto& operand : instruction.operands)
            for (const std::uint32_t entry : operand.entries)
                if (const auto e = zmu::wire::DecodeAxisEntry(entry); e && e->axis % 4 == 0)
                    used.insert(e->axis / 4);
    int count = 0;
    for (const int32_t axis : used) axes[count++] = axis;
    return count;
}

extern "C" int32_t TaskNumberOfFile(const char* task_file) {
    // The first word of a regular file (a FIFO or a device is not read).
    std::vector<std::uint8_t> bytes;
    std::int32_t task = -1;
    if (task_file == nullptr || !zmu::files::ReadFilePrefix(task_file, sizeof task, bytes) ||
        bytes.size() != sizeof task)
        return -1;
    std::memcpy(&task, bytes.data(), sizeof task);
    return task;
}

extern "C" int TaskSourceLine(const char* task_file, int32_t line, char* text, size_t size) {
    zmu::compiler::TaskCodeFile file;
    if (size == 0 || line < 1 || !Decode(task_file, file)) return -1;
    const std::string name(file.header.firstName,
                           strnlen(file.header.firstName, sizeof file.header.firstName));
    if (name.empty()) return -1;
    std::string all;  // the source beside the task file, a regular file only
    if (!zmu::compiler::ReadRegularFile(
            (std::filesystem::path(task_file).parent_path() / name).string(), all))
        return -1;
    std::istringstream source(all);
    std::string current;
    for (int32_t n = 1; n <= line; ++n)
        if (!std::getline(source, current)) return -1;
    while (!current.empty() && (current.back() == '\r' || current.back() == '\n'))
        current.pop_back();
    std::snprintf(text, size, "%s", current.c_str());
    return 0;
}

extern "C" int TaskStopKind(const char* task_file, int32_t line, int32_t* other) {
    namespace op = zmu::wire::op;
    zmu::compiler::TaskCodeFile file;
    if (!Decode(task_file, file) || file.code.empty()) return -1;
    bool handover = false, stop = false, program_end = false;
    for (std::size_t i = 0; i < file.code.size(); ++i) {
        const auto& in = file.code[i];
        if (in.opcode == op::ProgramEnd) program_end = true;
        if (in.line != line) continue;
        // A STOP right before the END on the same line stops the task there: the line alone
        // cannot tell that stop from the end, the code can (only a continue reaches the END).
        if (in.opcode == op::End)
            return i > 0 && file.code[i - 1].opcode == op::Stop && file.code[i - 1].line == line &&
                           !(i > 1 && file.code[i - 2].opcode == op::StartTask)
                       ? kTaskStopped
                       : kTaskEnded;
        if (in.opcode == op::Stop) stop = true;
        if (in.opcode == op::StartTask && i + 1 < file.code.size() &&
            file.code[i + 1].opcode == op::Stop && !in.operands.empty()) {
            handover = true;
            if (other != nullptr) *other = in.operands[0].value;
        }
    }
    // A program end resets the task onto its first instruction.
    if (program_end && file.code.front().line == line) return kTaskEnded;
    if (handover) return kTaskHandedOver;
    return stop ? kTaskStopped : kTaskEnded;
}

extern "C" void TaskErrorText(int32_t error, char* text, size_t size) {
    if (size == 0) return;
    std::string all;
    std::int32_t known = 0;
    for (const ErrorCause& c : kCauses) {
        if ((error & c.code) == 0) continue;
        known |= c.code;
        all += (all.empty() ? "" : "; ") + std::string(c.text);
    }
    if ((error & ~known) != 0 || all.empty())
        all += (all.empty() ? "" : "; ") + std::string("unknown error code");
    std::snprintf(text, size, "%s", all.c_str());
}

extern "C" int AxisLabel(const char* system_file, int axis, char* name, size_t name_size,
                         char* unit, size_t unit_size) {
    std::snprintf(name, name_size, "axis %d", axis);
    std::snprintf(unit, unit_size, "units");
    zmu::sysdata::SystemData data;
    if (system_file == nullptr || axis < 0 || axis >= 26 ||
        zmu::sysdata::LoadSystemData(system_file, data) != zmu::sysdata::LoadStatus::Ok)
        return -1;
    const auto a = static_cast<std::size_t>(axis);
    const std::string n(zmu::sysdata::AxisName(data.axis[a]));
    const std::string u(zmu::sysdata::DistanceUnitName(data.axiscom[a].gf.uden));
    if (!n.empty()) std::snprintf(name, name_size, "%s", n.c_str());
    if (!u.empty()) std::snprintf(unit, unit_size, "%s", u.c_str());
    return 0;
}
