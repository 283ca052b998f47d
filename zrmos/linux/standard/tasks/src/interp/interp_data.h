// Inside the task interpreter: the handlers of the object, common buffer and text instructions
// (interp_data.cpp), for the rows of the dispatch table.
#pragma once

#include "ncarea.h"

namespace zmu::tasks::data {

// Object accesses through the descriptor whose code address is the operand.
void ReadInt(NcTask& t, const NcOperands& o);        // 160, 164, 166
void ReadDouble(NcTask& t, const NcOperands& o);     // 162
void ReadInt64(NcTask& t, const NcOperands& o);      // 171
void WriteInt(NcTask& t, const NcOperands& o);       // 161, 165, 167
void WriteDouble(NcTask& t, const NcOperands& o);    // 163
void Int64ToDouble(NcTask& t, const NcOperands& o);  // 170
void TakeHandle(NcTask& t, const NcOperands& o);     // 2001

// The task's common buffer by byte offset.
void ReadCbInt(NcTask& t, const NcOperands& o);      // 120
void WriteCbInt(NcTask& t, const NcOperands& o);     // 121
void ReadCbSingle(NcTask& t, const NcOperands& o);   // 122
void WriteCbSingle(NcTask& t, const NcOperands& o);  // 123
void ReadCbDouble(NcTask& t, const NcOperands& o);   // 124
void WriteCbDouble(NcTask& t, const NcOperands& o);  // 125
void WriteCbString(NcTask& t, const NcOperands& o);  // 10029

// The task's text line.
void TextString(NcTask& t, const NcOperands& o);  // 10012
void TextLine(NcTask& t, const NcOperands& o);    // 10013
void TextInt(NcTask& t, const NcOperands& o);     // 10014
void TextDouble(NcTask& t, const NcOperands& o);  // 10015

}  // namespace zmu::tasks::data
