/*
 * Builds a small program file in memory from constants: a header, a zero-filled block and the code
 * words. Build runs once, on the first call of LLCncBuffer, and later calls return a reference to
 * the same array. The code length is checked at compile time, which is why PutWord does no bounds
 * check of its own.
 */
#include "llcnc.h"

#include <cstring>
#include <string_view>

#include "zmu/sysdata/fileheader.h"

namespace {

// One instruction: source line, opcode and, when `has_operand`, one int32 operand.
struct Instr {
    std::uint16_t line;
    std::uint16_t opcode;
    // Needed because 0 is a real operand: I(11, 13, 0) takes two words, I(10, 34) only one.
    bool has_operand;
    std::int32_t operand;
};

constexpr Instr I(std::uint16_t line, std::uint16_t op) {
    return {line, op, false, 0};
}
constexpr Instr I(std::uint16_t line, std::uint16_t op, std::int32_t operand) {
    return {line, op, true, operand};
}

// The program's code from byte 1536. Jump operands are byte offsets in the file: 1584 is the
// loop head (the counter test), 1828 the pause update, 1868 the final instruction.
constexpr Instr kCode[] = {
    I(2, 10),      I(5, 1, 80),    I(5, 8),       I(6, 14, 800), I(6, 24, 72),   I(7, 14, 1),
    I(7, 24, 76),  I(7, 23, 76),   I(7, 14, 30),  I(8, 12, 9),   I(8, 2, 4),     I(8, 4, 1868),
    I(9, 13, 1),   I(9, 36, 70),   I(10, 23, 72), I(10, 34),     I(11, 13, 0),   I(11, 36, 70),
    I(12, 13, 1),  I(12, 36, 71),  I(13, 23, 72), I(13, 34),     I(14, 13, 0),   I(14, 36, 71),
    I(16, 13, 1),  I(16, 36, 72),  I(17, 23, 72), I(17, 34),     I(18, 13, 0),   I(18, 36, 72),
    I(19, 23, 72), I(19, 14, 200), I(19, 12, 11), I(19, 2, 4),   I(20, 4, 1828), I(20, 23, 72),
    I(20, 14, 50), I(20, 12, 5),   I(20, 24, 72), I(7, 23, 76),  I(8, 14, 1),    I(8, 12, 4),
    I(7, 24, 76),  I(8, 3, 1584),  I(23, 11),
};

constexpr std::size_t CodeWords() {
    std::size_t n = 0;
    for (const Instr& i : kCode) n += i.has_operand ? 2 : 1;
    return n;
}
// 39 instructions with an operand and 6 without make 84 words, so the file ends at 1536 + 336 =
// 1872. Only the total is checked: inserting an instruction also means adjusting the jump operands
// by hand.
static_assert(kLLCncCodeOffset + 4 * CodeWords() == kLLCncSize, "84 code words end the file");

void PutWord(std::array<std::uint8_t, kLLCncSize>& file, std::size_t at, std::uint32_t w) {
    std::memcpy(file.data() + at, &w, sizeof w);
}

void PutText(char* field, std::size_t size, std::string_view text) {
    // Text that fills or exceeds the field is cut to size - 1. No terminator is written, so the
    // field must already be zero, as `h{}` makes it.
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
        // I(5, 1, 80) is the second instruction, at byte 1540: the word 0x00050001, followed by 80
        // at byte 1544.
        PutWord(file, at, static_cast<std::uint32_t>(i.line) << 16 | i.opcode);
        at += 4;
        if (i.has_operand) {
            PutWord(file, at, static_cast<std::uint32_t>(i.operand));
            at += 4;
        }
    }
    return file;
}

}  // namespace

const std::array<std::uint8_t, kLLCncSize>& LLCncBuffer() {
    static const std::array<std::uint8_t, kLLCncSize> file = Build();
    return file;
}
