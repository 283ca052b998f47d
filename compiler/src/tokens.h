// The tokens of the language, shared by the scanner, its keyword tables and the parser, and the
// words that make them: the keyword, address-word and event tables and their look-ups.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "namekey.h"

namespace zmu::compiler {

// Token numbers: what the scanner hands the parser. Keyword tokens come from the scanner's
// keyword tables (below) and the instruction words (`instruction_words.h`).
enum Token : std::int32_t {
    kTokNone = 0,  // a character that starts no token
    kTokStar = 1,
    kTokSlash = 2,
    kTokMod = 3,
    kTokAnd = 4,
    kTokOr = 5,
    kTokXor = 6,
    kTokShl = 7,
    kTokShr = 8,
    kTokPlus = 9,
    kTokMinus = 10,
    kTokNot = 11,
    kTokEqual = 14,
    kTokNotEqual = 15,
    kTokLess = 16,
    kTokLessEqual = 17,
    kTokGreaterEqual = 18,
    kTokGreater = 19,
    kTokComma = 21,
    kTokRParen = 22,
    kTokThen = 23,
    kTokLParen = 24,
    kTokAssign = 25,
    kTokColon = 26,
    kTokPercent = 27,
    kTokString = 28,
    kTokInteger = 29,
    kTokDouble = 30,
    kTokElse = 31,
    kTokEnd = 32,
    kTokUntil = 33,
    kTokTo = 34,
    kTokDownto = 35,
    kTokDo = 36,
    kTokChar = 37,
    kTokBoolean = 38,
    kTokIntegerType = 39,
    kTokSingle = 40,
    kTokDoubleType = 41,
    kTokAxis = 42,
    kTokPtr = 43,
    kTokTimer = 44,
    kTokSemicolon = 45,
    kTokPoint = 46,
    kTokEndOfSource = 47,
    kTokModule = 48,
    kTokIdentifier = 49,
    kTokBegin = 50,
    kTokConst = 51,
    kTokVar = 52,
    kTokLabel = 53,
    kTokProcedure = 54,
    kTokRepeat = 56,
    kTokIf = 57,
    kTokFor = 58,
    kTokWhile = 59,
    kTokGoto = 60,
    kTokAbort = 61,
    kTokAt = 62,
    kTokDisev = 63,
    kTokEnev = 64,
    kTokLpr = 65,
    kTokJr = 66,
    kTokJa = 67,
    kTokJrw = 68,
    kTokJaw = 69,
    kTokJhi = 70,
    kTokJhiw = 71,
    kTokJhl = 72,
    kTokJhr = 73,
    kTokJhlw = 74,
    kTokJhrw = 75,
    kTokMlr = 76,
    kTokMla = 77,
    kTokMlrw = 78,
    kTokMlaw = 79,
    kTokSmlr = 80,
    kTokSmla = 81,
    kTokMcr = 82,
    kTokMca = 83,
    kTokMcrw = 84,
    kTokMcaw = 85,
    kTokMca3d = 86,
    kTokMca3dw = 87,
    kTokSmcr = 88,
    kTokSmca = 89,
    kTokMhr = 90,
    kTokMha = 91,
    kTokMhrw = 92,
    kTokMhaw = 93,
    kTokSmhr = 94,
    kTokSmha = 95,
    kTokSsf = 96,
    kTokSsms = 97,
    kTokSsmsw = 98,
    kTokSstvl = 99,
    kTokShp = 100,
    kTokContcnct = 101,
    kTokStartcnct = 102,
    kTokStopcnct = 103,
    kTokStop = 104,
    kTokUf = 105,
    kTokUtrovr = 106,
    kTokCl = 107,
    kTokOl = 108,
    kTokRa = 109,
    kTokRs = 110,
    kTokJs = 111,
    kTokJsw = 112,
    kTokMs = 113,
    kTokMsw = 114,
    kTokTask = 115,
    kTokDefine = 117,
    kTokDinstart = 118,
    kTokDinCI = 119,
    kTokDinCD = 120,
    kTokDinD = 121,
    kTokDinG = 124,
    kTokDinL = 128,
    kTokDinM = 129,
    kTokDinN = 130,
    kTokDinO = 131,
    kTokDinS = 133,
    kTokDinT = 134,
    kTokDinPercent = 135,
    kTokDinColon = 136,
    kTokDinEndOfLine = 137,
    kTokDinSlash = 138,
    kTokDinend = 139,
    kTokSzpa = 140,
    kTokSzpr = 141,
    kTokSmsa = 142,
    kTokSmsr = 143,
    kTokClv = 144,
    kTokStepcnct = 145,
    kTokResetcnct = 146,
    kTokLprs = 147,
    kTokMcr3d = 148,
    kTokMcr3dw = 149,
    kTokSmca3d = 150,
    kTokSmcr3d = 151,
    kTokFullsystem = 152,
    kTokLBracket = 153,
    kTokRBracket = 154,
    kTokSdels = 155,
    kTokSstps = 156,
    kTokStoptoss = 157,
    kTokAccstop = 158,
    kTokAccstopw = 159,
    kTokSsmsiw = 160,
    kTokWrite = 161,
    kTokWriteln = 162,
    kTokRptodp = 163,
    kTokSsmsr = 164,
    kTokSsmsrw = 165,
    kTokSsmsLocW = 166,
    kTokFunction = 167,
    kTokForward = 168,
    kTokWritecb = 169,
    kTokInt64 = 170,
};

struct KeywordEntry {
    char word[16];
    std::uint8_t token;
};

// The QPL keyword table: 120 entries sorted without regard to case, with an empty entry before
// the first and the closing entry "ZZLSTNTRY" after the last.
extern const std::array<KeywordEntry, 122> kQplKeywords;
// The DIN 66025 address-word table: 13 entries, framed the same way.
extern const std::array<KeywordEntry, 15> kDinWords;

// The keyword token of `word` in the table's entries between the frame entries; 0 when it is
// none.
int FindQplKeyword(std::string_view word);  // without regard to case
// The same for a name of letters, digits and '_' by its key.
int FindQplKeyword(const NameKey& name);
int FindDinWord(std::string_view word, bool ignoreCase);

struct EventEntry {
    char name[10];
    std::uint16_t event;  // event number 0..7; 255 closes the table
};

// Event names: a procedure or function named like an event becomes its handler.
extern const std::array<EventEntry, 15> kEventNames;

struct EventMatch {
    int exact = -1;       // event number of the entry equal to the name, -1 when none
    int ignoreCase = -1;  // event number of an entry equal only without regard to case
};
// Compares `name` with every event name. `withEvtoasm` false leaves the name EVTOASM out (the
// models whose event 0 is called EVTOKVU only).
EventMatch FindEvent(std::string_view name, bool withEvtoasm);

}  // namespace zmu::compiler
