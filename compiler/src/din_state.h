// The DIN 66025 translator's state and the numbers its code uses.
//
// A part program is a sequence of programs, each between its opening and its closing '%'; a
// program is a sequence of blocks, one per line, made of address words (N set number, G and M
// codes, axis values, F, I, J, K, R and other variables, S, T, D, L, O, WRITE). G01 to G03 and
// G92 become motion instructions of the running task; every other G code and the M, S, T and D
// words are handed to a handler program in task 0: the translated code stores the code number
// in CI0 (G), CI1 (M) or CI2 (1 S, 2 T, 3 D), the values in CD0, CD1, ... or, for axis words,
// through instruction 1007, their count in NUMPARAM and an axis mask in AXSEL, starts task 0
// and stops its own task until the handler lets it continue.
//
// The translator itself is part of the Parser (din.cpp); this header holds what it keeps
// between words and blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "symbols.h"

namespace zmu::compiler {

namespace din {

// No G code (motion code, current or delegated G number).
inline constexpr std::int32_t kNoCode = -1;

// The DIN state word: bits 0..23 the interpolation axis mask, bit 29 the plane choice of
// G150/G151, bit 30 absolute dimensions (G90), bit 31 always set. The first program writes it
// with bit 24 also set into IPOLMODE.
inline constexpr std::uint32_t kStateMaskBits = 0x00FFFFFFu;
inline constexpr std::uint32_t kIpolStartBit = 0x01000000u;
inline constexpr std::uint32_t kStatePlaneChoice = 0x20000000u;
inline constexpr std::uint32_t kStateAbsolute = 0x40000000u;
inline constexpr std::uint32_t kStateAlways = 0x80000000u;

// Offsets of the system variables the translated code writes.
inline constexpr std::int32_t kUnitOffset288 = 288;
inline constexpr std::int32_t kPU = 292;
inline constexpr std::int32_t kUnitOffset300 = 300;
inline constexpr std::int32_t kTU = 296;
inline constexpr std::int32_t kTRTVL = 16;
inline constexpr std::int32_t kTimeUnitOffset304 = 304;
inline constexpr std::int32_t kSSFP = 312;
inline constexpr std::int32_t kAXSEL = 324;
inline constexpr std::int32_t kNUMPARAM = 360;
inline constexpr std::int32_t kCUTVELCFG = 400;
inline constexpr std::int32_t kIPOLMODE = 404;

// Parameter variables of the handler interface.
inline constexpr std::int32_t kCodeG = 0;     // CI0: the delegated G number
inline constexpr std::int32_t kCodeM = 1;     // CI1: the delegated M number
inline constexpr std::int32_t kCodeWord = 2;  // CI2: 1 S, 2 T, 3 D
inline constexpr std::int32_t kWordS = 1, kWordT = 2, kWordD = 3;
// CD0 to CD999: a block's parameter values beyond these would lie outside the area.
inline constexpr std::int32_t kParameterSlots = 1000;

inline constexpr std::int32_t kPathEndFunction = 2001;        // SSFP value of the path end
inline constexpr std::int32_t kSettleWait = 60;               // wait after G53 to G58 and G92
inline constexpr std::int32_t kCircleClockwise = 0x50000000;  // G02
inline constexpr std::int32_t kCircleCounterClockwise = 0x40000000;  // G03
inline constexpr std::int32_t kOutputFunctionSet = 1001;             // M26
inline constexpr std::int32_t kOutputFunctionClear = 1002;           // M27
inline constexpr std::int32_t kDigoWriteCode = 10;                   // M80

// Program labels: %100 and L100 name "_Lbl_100".
inline constexpr std::string_view kLabelPrefix = "_Lbl_";

}  // namespace din

// Flags of the block being compiled, cleared at its end.
struct DinBlockFlags {
    bool setNumber = false;         // its N word was read
    bool programStart = false;      // the '%' block
    bool setNumberInStart = false;  // an N word in the '%' block (set numbers optional)
    bool qplLine = false;           // a QPL line: no set number needed
    bool jumps = false;             // M96: L words are jumps
    bool ignoreLabels = false;      // M97: L words are read and ignored
    bool calls = false;             // M98: L words are subroutine calls
    bool circle = false;            // a G02 or G03 move was written
    bool radiusWord = false;        // R was written (a variable, not the circle's radius)
    bool centreWord = false;        // I, J or K was written
};

struct DinState {
    // State word and the interpolation axis mask (AXSEL of M0 and M1); G60 changes both.
    std::uint32_t stateWord = 0;
    std::uint32_t ipolMask = 0;
    // The last G code of the motion group (0, 1, 2, 3, 92) or of a delegated code.
    std::int32_t motionCode = din::kNoCode;
    // The G number of the block's last G word; cleared when the pending motion is written.
    std::int32_t currentG = din::kNoCode;
    // The delegated G code waiting to be handed over.
    std::int32_t delegatedG = din::kNoCode;
    std::optional<std::int32_t> lastSetNumber;  // none before the first program
    bool programOpen = false;
    bool ipolStarted = false;  // the first program wrote IPOLMODE
    bool stopSeen = false;     // M2 or M30 in the program
    bool returnSeen = false;   // M17 in the program
    DinBlockFlags block;
    // Axes named with values since the last motion was written, in order.
    std::vector<CVars*> axes;
};

}  // namespace zmu::compiler
