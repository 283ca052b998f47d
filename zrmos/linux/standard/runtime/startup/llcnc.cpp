/*
 * Assembles the start-up program as a byte image: a header, a zeroed event block and the
 * instructions of `kCode`. Build() encodes the table word by word, and LLCncBuffer() keeps the
 * result for StartProgramInTask0, which copies it into task 0. Jump targets in the table are
 * absolute file offsets, so they depend on the size of every instruction before them.
 */
#include "startup/llcnc.h"

#include <cstring>
#include <string_view>

#include "zmu/sysdata/fileheader.h"
#include "zmu/wire/opcodes.h"

namespace zmu::runtime {

namespace {

namespace op = zmu::wire::op;
namespace oper = zmu::wire::oper;

// One instruction: source line, opcode and, when `has_operand`, one int32 operand.
struct Instr {
    std::uint16_t line;
    std::uint16_t opcode;
    bool has_operand;
    // Stays 0 and is not written to the image when `has_operand` is false.
    std::int32_t operand;
};

constexpr Instr I(std::uint16_t line, std::uint16_t opcode) {
    return {line, opcode, false, 0};
}
constexpr Instr I(std::uint16_t line, std::uint16_t opcode, std::int32_t operand) {
    return {line, opcode, true, operand};
}

// The program's code from byte 1536. Jump operands are byte offsets in the file: 1584 is the
// loop head (the counter test), 1828 the pause update, 1868 the final instruction.
constexpr Instr kCode[] = {
    I(2, op::Start),
    I(5, op::Reserve, 80),
    I(5, op::Begin),
    I(6, op::PushInteger, 800),
    I(6, op::StoreInteger, 72),
    I(7, op::PushInteger, 1),
    I(7, op::StoreInteger, 76),
    I(7, op::LoadInteger, 76),
    I(7, op::PushInteger, 30),
    I(8, op::Operator, oper::Le),
    I(8, op::Release, 4),
    I(8, op::JumpIfFalse, 1868),
    I(9, op::PushBoolean, 1),
    I(9, op::StoreLed, 70),
    I(10, op::LoadInteger, 72),
    I(10, op::Wait),
    I(11, op::PushBoolean, 0),
    I(11, op::StoreLed, 70),
    I(12, op::PushBoolean, 1),
    I(12, op::StoreLed, 71),
    I(13, op::LoadInteger, 72),
    I(13, op::Wait),
    I(14, op::PushBoolean, 0),
    I(14, op::StoreLed, 71),
    I(16, op::PushBoolean, 1),
    I(16, op::StoreLed, 72),
    I(17, op::LoadInteger, 72),
    I(17, op::Wait),
    I(18, op::PushBoolean, 0),
    I(18, op::StoreLed, 72),
    I(19, op::LoadInteger, 72),
    I(19, op::PushInteger, 200),
    I(19, op::Operator, oper::Gt),
    I(19, op::Release, 4),
    I(20, op::JumpIfFalse, 1828),
    I(20, op::LoadInteger, 72),
    I(20, op::PushInteger, 50),
    I(20, op::Operator, oper::Sub),
    I(20, op::StoreInteger, 72),
    I(7, op::LoadInteger, 76),
    I(8, op::PushInteger, 1),
    I(8, op::Operator, oper::Add),
    I(7, op::StoreInteger, 76),
    I(8, op::Jump, 1584),
    I(23, op::End),
};

// An instruction takes one word, or two with an operand: 39 of the 45 entries have one, which
// gives 39 * 2 + 6 = 84.
constexpr std::size_t CodeWords() {
    std::size_t n = 0;
    for (const Instr& i : kCode) n += i.has_operand ? 2 : 1;
    return n;
}
// Guards the total size but not the jump operands; after inserting an instruction these must be
// recomputed by hand. For example 1828 is 1868 minus the 8 bytes of the jump and four 8-byte
// instructions, which is the load of counter 76, so a pause of 200 or less skips the subtraction.
static_assert(kLLCncCodeOffset + 4 * CodeWords() == kLLCncSize, "84 code words end the file");

// Stores the word in the byte order of the machine; `at + 4` must not pass the end of the file.
void PutWord(std::array<std::uint8_t, kLLCncSize>& file, std::size_t at, std::uint32_t w) {
    std::memcpy(file.data() + at, &w, sizeof w);
}

// Writes no terminator and relies on a field that is already zero. Text that would fill the field
// is cut to `size - 1`, so the last byte stays 0.
void PutText(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

std::array<std::uint8_t, kLLCncSize> Build() {
    std::array<std::uint8_t, kLLCncSize> file{};
    zmu::sysdata::FileHeader h{};
    h.taskNumber = 0;
    PutText(h.firstName, sizeof h.firstName, "LLSTART.SRC");
    PutText(h.secondName, sizeof h.secondName, "LLSTART.CNC");
    PutText(h.identification, sizeof h.identification, "CNC ZMU-7000 V2.52");
    PutText(h.dateText, sizeof h.dateText, "Thu Feb 17 14:36:13 2011\n");
    std::memcpy(file.data(), &h, sizeof h);
    // Bytes 1024..1535: the event vector block, no handlers.
    std::size_t at = kLLCncCodeOffset;
    for (const Instr& i : kCode) {
        PutWord(file, at, zmu::wire::OpcodeWord(i.opcode, i.line));
        at += 4;
        if (i.has_operand) {
            PutWord(file, at, static_cast<std::uint32_t>(i.operand));
            at += 4;
        }
    }
    return file;
}

}  // namespace

// Built on the first call; later calls return the same array.
const std::array<std::uint8_t, kLLCncSize>& LLCncBuffer() {
    static const std::array<std::uint8_t, kLLCncSize> file = Build();
    return file;
}

}  // namespace zmu::runtime
