// The QPL statement keywords that compile to one instruction of the task code, one row each:
// the word, its token, the opcode it emits and the shape of its operands. The scanner's keyword
// table takes these words from here and the parser compiles each shape in one place, so a new
// instruction of a known shape is one row (plus its token, its opcode and the interpreter's row).
#pragma once

#include <cstdint>

#include "zmu/compiler/instructions.h"
#include "tokens.h"

namespace zmu::compiler {

// What follows the keyword.
enum class Operands : std::uint8_t {
    None,      // ';'
    AxisList,  // '(' axis {',' axis} ')'
    Motion,    // '(' assignment {',' assignment} ')', naming at least `minimumAxes` axes
    Task,      // '(' task ')'
    Event,     // '(' event ')'
};

struct InstructionWord {
    char word[16];
    Token token;
    std::uint16_t opcode;
    Operands operands;
    std::int8_t minimumAxes;  // Motion only
};

// In the order of the words, without regard to case.
inline constexpr InstructionWord kInstructionWords[] = {
    {"ABORT", kTokAbort, op::Abort, Operands::None, 0},
    {"ACCSTOP", kTokAccstop, op::AccStop, Operands::AxisList, 0},
    {"ACCSTOPW", kTokAccstopw, op::AccStopW, Operands::AxisList, 0},
    {"CL", kTokCl, op::Cl, Operands::AxisList, 0},
    {"CLV", kTokClv, op::Clv, Operands::AxisList, 0},
    {"CONTCNCT", kTokContcnct, op::ContinueTask, Operands::Task, 0},
    {"DISEV", kTokDisev, op::DisableEvent, Operands::Event, 0},
    {"ENEV", kTokEnev, op::EnableEvent, Operands::Event, 0},
    {"JA", kTokJa, op::Ja, Operands::Motion, 0},
    {"JAW", kTokJaw, op::Jaw, Operands::Motion, 0},
    {"JHI", kTokJhi, op::Jhi, Operands::Motion, 0},
    {"JHIW", kTokJhiw, op::Jhiw, Operands::Motion, 0},
    {"JHL", kTokJhl, op::Jhl, Operands::AxisList, 0},
    {"JHLW", kTokJhlw, op::Jhlw, Operands::AxisList, 0},
    {"JHR", kTokJhr, op::Jhr, Operands::AxisList, 0},
    {"JHRW", kTokJhrw, op::Jhrw, Operands::AxisList, 0},
    {"JR", kTokJr, op::Jr, Operands::Motion, 0},
    {"JRW", kTokJrw, op::Jrw, Operands::Motion, 0},
    {"JS", kTokJs, op::Js, Operands::AxisList, 0},
    {"JSW", kTokJsw, op::Jsw, Operands::AxisList, 0},
    {"LPRS", kTokLprs, op::Lprs, Operands::AxisList, 0},
    {"MCA", kTokMca, op::Mca, Operands::Motion, 2},
    {"MCA3D", kTokMca3d, op::Mca3d, Operands::Motion, 3},
    {"MCA3DW", kTokMca3dw, op::Mca3dw, Operands::Motion, 3},
    {"MCAW", kTokMcaw, op::Mcaw, Operands::Motion, 2},
    {"MCR", kTokMcr, op::Mcr, Operands::Motion, 2},
    {"MCR3D", kTokMcr3d, op::Mcr3d, Operands::Motion, 3},
    {"MCR3DW", kTokMcr3dw, op::Mcr3dw, Operands::Motion, 3},
    {"MCRW", kTokMcrw, op::Mcrw, Operands::Motion, 2},
    {"MHA", kTokMha, op::Mha, Operands::Motion, 0},
    {"MHAW", kTokMhaw, op::Mhaw, Operands::Motion, 0},
    {"MHR", kTokMhr, op::Mhr, Operands::Motion, 0},
    {"MHRW", kTokMhrw, op::Mhrw, Operands::Motion, 0},
    {"MLA", kTokMla, op::Mla, Operands::Motion, 0},
    {"MLAW", kTokMlaw, op::Mlaw, Operands::Motion, 0},
    {"MLR", kTokMlr, op::Mlr, Operands::Motion, 0},
    {"MLRW", kTokMlrw, op::Mlrw, Operands::Motion, 0},
    {"MS", kTokMs, op::Ms, Operands::AxisList, 0},
    {"MSW", kTokMsw, op::Msw, Operands::AxisList, 0},
    {"OL", kTokOl, op::Ol, Operands::AxisList, 0},
    {"RA", kTokRa, op::Ra, Operands::AxisList, 0},
    {"RESETCNCT", kTokResetcnct, op::ResetTask, Operands::Task, 0},
    {"RPTODP", kTokRptodp, op::Rptodp, Operands::AxisList, 0},
    {"RS", kTokRs, op::ResetStatus, Operands::None, 0},
    {"SDELS", kTokSdels, op::Sdels, Operands::AxisList, 0},
    {"SHP", kTokShp, op::Shp, Operands::Motion, 0},
    {"SMCA", kTokSmca, op::Smca, Operands::Motion, 2},
    {"SMCA3D", kTokSmca3d, op::Smca3d, Operands::Motion, 3},
    {"SMCR", kTokSmcr, op::Smcr, Operands::Motion, 2},
    {"SMCR3D", kTokSmcr3d, op::Smcr3d, Operands::Motion, 3},
    {"SMHA", kTokSmha, op::Smha, Operands::Motion, 0},
    {"SMHR", kTokSmhr, op::Smhr, Operands::Motion, 0},
    {"SMLA", kTokSmla, op::Smla, Operands::Motion, 0},
    {"SMLR", kTokSmlr, op::Smlr, Operands::Motion, 0},
    {"SMSA", kTokSmsa, op::Smsa, Operands::Motion, 0},
    {"SMSR", kTokSmsr, op::Smsr, Operands::Motion, 0},
    {"SSF", kTokSsf, op::SplineStart, Operands::Motion, 0},
    {"SSMS", kTokSsms, op::Ssms, Operands::AxisList, 0},
    {"SSMSIW", kTokSsmsiw, op::SsmsIpolWait, Operands::None, 0},
    {"SSMSR", kTokSsmsr, op::Ssmsr, Operands::AxisList, 0},
    {"SSMSRW", kTokSsmsrw, op::Ssmsrw, Operands::AxisList, 0},
    {"SSMSW", kTokSsmsw, op::Ssmsw, Operands::AxisList, 0},
    {"SSTPS", kTokSstps, op::Sstps, Operands::AxisList, 0},
    {"SSTVL", kTokSstvl, op::Sstvl, Operands::AxisList, 0},
    {"STARTCNCT", kTokStartcnct, op::StartTask, Operands::Task, 0},
    {"STEPCNCT", kTokStepcnct, op::StepTask, Operands::Task, 0},
    {"STOP", kTokStop, op::Stop, Operands::None, 0},
    {"STOPCNCT", kTokStopcnct, op::StopTask, Operands::Task, 0},
    {"STOPTOSS", kTokStoptoss, op::StopToss, Operands::Task, 0},
    {"SZPA", kTokSzpa, op::Szpa, Operands::Motion, 0},
    {"SZPR", kTokSzpr, op::Szpr, Operands::Motion, 0},
    {"UF", kTokUf, op::Uf, Operands::AxisList, 0},
    {"UTROVR", kTokUtrovr, op::Utrovr, Operands::AxisList, 0},
};

// The row of a keyword token; null for a token that is no instruction word.
constexpr const InstructionWord* FindInstructionWord(int token) {
    for (const InstructionWord& row : kInstructionWords)
        if (row.token == token) return &row;
    return nullptr;
}

}  // namespace zmu::compiler
