// Host command numbers.
//
// One numbering serves the controller's dispatcher, every host library and the task-code
// functions that reach the same machine functions. Each constant carries the name of the host
// function that sends the number; where several host functions send one number the others are
// aliases. The commands that read or write a system variable take their numbers from its row
// (sysvars.h), where they are spelled once. Numbers below 256 are, with a few exceptions, the
// older generation's command bytes; "older" marks numbers that only the older generation's host
// function of that name sends (the PCI host library reads those values straight from the shared
// records).
//
// kCommandIndex lists every number the dispatcher knows, with its family; every other number
// (among them 114, 2061 and 2062, which some host libraries send) is an unknown command.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "zmu/wire/sysvars.h"

namespace zmu::wire {
namespace cmd {

// Common task parameters.
inline constexpr std::int32_t ctru = 1;

// Axis and system values.
inline constexpr std::int32_t wrjac = sysvar::HostWrite("jac");
// Seven rows, wrjac to wrdp, stand in kCommandIndex between ctru (1) and shp (9). Since that table
// has to ascend, they can only hold 2 to 8, which makes this one 3 and wrdp 8. The number is
// looked up at compile time, so a change in the variable's row reaches both this constant and the
// index row built from it.
inline constexpr std::int32_t wrjvl = sysvar::HostWrite("jvl");
inline constexpr std::int32_t wrjtvl = sysvar::HostWrite("jtvl");
inline constexpr std::int32_t wrhac = sysvar::HostWrite("hac");
inline constexpr std::int32_t wrhvl = sysvar::HostWrite("hvl");
inline constexpr std::int32_t wrrp = sysvar::HostWrite("rp");
inline constexpr std::int32_t wrdp = sysvar::HostWrite("dp");
// A second gapless run begins here. Twenty-one rows lie in the index between shp (9) and cl (31),
// which leaves exactly 10 to 30 for them: wrdigo is 10, wrdigob 11, rdrp 12, and so on up to rdhvl
// at 30. A new number for one of them must therefore come with a move of its index row.
inline constexpr std::int32_t wrdigo = sysvar::HostWrite("digo");
inline constexpr std::int32_t wrdigob = sysvar::HostWrite("digob");
inline constexpr std::int32_t rdrp = sysvar::HostRead("rp");      // older rdrp
inline constexpr std::int32_t rddp = sysvar::HostRead("dp");      // older rddp
inline constexpr std::int32_t rdtp = sysvar::HostRead("tp");      // older rdtp
inline constexpr std::int32_t rddv = sysvar::HostRead("dv");      // older rddv
// Value 16. The similar rdigi further down takes the write number of the same "digi" row, 108.
// Both are plain int32 constants, so the compiler does not notice when one is used for the other.
inline constexpr std::int32_t rddigi = sysvar::HostRead("digi");  // older rddigi
inline constexpr std::int32_t rddigib = sysvar::HostRead("digib");
inline constexpr std::int32_t rdifs = sysvar::HostRead("ifs");
inline constexpr std::int32_t rdifsb = sysvar::HostRead("ifsb");
// No constant in this namespace takes a write number for epc, and the same holds for lsm, axst and
// axstb below. Whether their rows carry one is a matter of sysvars.h.
inline constexpr std::int32_t rdepc = sysvar::HostRead("epc");
inline constexpr std::int32_t rddigo = sysvar::HostRead("digo");
inline constexpr std::int32_t rddigob = sysvar::HostRead("digob");
inline constexpr std::int32_t rdlsm = sysvar::HostRead("lsm");  // older rdlsm
inline constexpr std::int32_t rdaxst = sysvar::HostRead("axst");
inline constexpr std::int32_t rdaxstb = sysvar::HostRead("axstb");
// The five reads from here to rdhvl lie 24 above their writes: jac is 2 and 26, hvl is 6 and 30.
// The distance is no general rule, as rp is written with 7 and read with 12.
inline constexpr std::int32_t rdjac = sysvar::HostRead("jac");
inline constexpr std::int32_t rdjvl = sysvar::HostRead("jvl");
inline constexpr std::int32_t rdjtvl = sysvar::HostRead("jtvl");
inline constexpr std::int32_t rdhac = sysvar::HostRead("hac");
inline constexpr std::int32_t rdhvl = sysvar::HostRead("hvl");
// The two mcp numbers fill the gap between wrcd (67) and wrledrd (70), so the read is 68 and the
// write 69. The jovr pair below runs the other way, write 79 and read 80. Never compute one
// direction from the other; use the constant.
inline constexpr std::int32_t rdmcp = sysvar::HostRead("mcp");
inline constexpr std::int32_t wrmcp = sysvar::HostWrite("mcp");
inline constexpr std::int32_t wrjovr = sysvar::HostWrite("jovr");
inline constexpr std::int32_t rdjovr = sysvar::HostRead("jovr");
// TROVR takes 81 for the write and 82 for the read, directly below utrovr (83). FindCommand still
// answers Values for these two and Motion for utrovr, because the family comes from the index row
// and not from the neighbourhood of the number.
inline constexpr std::int32_t wrtrovr = sysvar::HostWrite("TROVR");
inline constexpr std::int32_t rdtrovr = sysvar::HostRead("TROVR");
// A literal, so a change in sysvars.h does not touch it. Its row must stay between utrovr (83) and
// rdap (85).
inline constexpr std::int32_t rdf = 84;
// Ten constants, rdsll to wrsdec, fill 86 to 95 between rdap (85) and spd (96), with the read
// first in each pair: sll is 86 and 87, sdec 94 and 95.
inline constexpr std::int32_t rdsll = sysvar::HostRead("sll");
inline constexpr std::int32_t wrsll = sysvar::HostWrite("sll");
inline constexpr std::int32_t rdslr = sysvar::HostRead("slr");
inline constexpr std::int32_t wrslr = sysvar::HostWrite("slr");
inline constexpr std::int32_t rdipw = sysvar::HostRead("ipw");
inline constexpr std::int32_t wripw = sysvar::HostWrite("ipw");
inline constexpr std::int32_t rdmpe = sysvar::HostRead("mpe");
inline constexpr std::int32_t wrmpe = sysvar::HostWrite("mpe");
inline constexpr std::int32_t rdsdec = sysvar::HostRead("sdec");
inline constexpr std::int32_t wrsdec = sysvar::HostWrite("sdec");
// Here the write comes first again: wrgf is 97 and rdgf 98. After spvtd (99) the lp pair has the
// read first, 100, and the write second, 101.
inline constexpr std::int32_t wrgf = sysvar::HostWrite("gf");
inline constexpr std::int32_t rdgf = sysvar::HostRead("gf");
inline constexpr std::int32_t rdlp = sysvar::HostRead("lp");
inline constexpr std::int32_t wrlp = sysvar::HostWrite("lp");
inline constexpr std::int32_t rdaux = sysvar::HostRead("aux");
inline constexpr std::int32_t wraux = sysvar::HostWrite("aux");
// In spite of the leading r this is the write number of the "ifs" row, 107, and not the read
// number, which is rdifs (18). Code that wants the value of the variable needs rdifs.
inline constexpr std::int32_t rifs = sysvar::HostWrite("ifs");
// An alias has no index row of its own. A second row with the same number would never be found,
// since the search in FindCommand stops at the first match.
inline constexpr std::int32_t rasms = rifs;
inline constexpr std::int32_t rdigi = sysvar::HostWrite("digi");
inline constexpr std::int32_t rdlpndx = sysvar::HostRead("lpndx");
inline constexpr std::int32_t wrlpndx = sysvar::HostWrite("lpndx");
// Four jerk rows stand between wrBlk (113) and spda (120). As 114 is an unknown command, they
// share the five values 115 to 119 and one of those stays free.
inline constexpr std::int32_t wrJerkRel = sysvar::HostWrite("jerkrel");
inline constexpr std::int32_t rdJerkRel = sysvar::HostRead("jerkrel");
inline constexpr std::int32_t wrJerk = sysvar::HostWrite("jerk");
inline constexpr std::int32_t rdJerk = sysvar::HostRead("jerk");
// The write number lies far from rdtp (14). The row stands between sstvl (122) and rdrpd (129), so
// the value must stay within 123 to 128 or the index loses its order.
inline constexpr std::int32_t wrtp = sysvar::HostWrite("tp");
// This and the next two are literals and do not follow sysvars.h. They bound the looked-up number
// of wrtp from above, so a renumbering there has to be checked against 129.
inline constexpr std::int32_t rdrpd = 129;  // older rdrpd
inline constexpr std::int32_t rddpd = 130;  // older rddpd
inline constexpr std::int32_t rdtpd = 131;
// The single value left between getmsgstr (140) and lprs (142) is 141. The result goes into the
// fourth scratch word of AxisRecord, at offset 224 + 3 × 4 = 236. The gettimers command fills the
// three words before it, so both results fit in one record side by side.
inline constexpr std::int32_t rdasmecs = sysvar::HostRead("asmecs");

// Motion, spooler and recording.
inline constexpr std::int32_t shp = 9;
// The numbers from cl (31) to sdels (55) are consecutive and match 25 neighbouring Motion rows in
// the index. There is no free value inside the run for a further command.
inline constexpr std::int32_t cl = 31;
inline constexpr std::int32_t ol = 32;
inline constexpr std::int32_t ra = 33;
inline constexpr std::int32_t rs = 34;
inline constexpr std::int32_t azo = 35;
inline constexpr std::int32_t jr = 36;
inline constexpr std::int32_t ja = 37;
inline constexpr std::int32_t jhi = 38;
inline constexpr std::int32_t jhl = 39;
inline constexpr std::int32_t jhr = 40;
inline constexpr std::int32_t mlr = 41;
inline constexpr std::int32_t mla = 42;
inline constexpr std::int32_t mcr = 43;
inline constexpr std::int32_t mca = 44;
inline constexpr std::int32_t mhr = 45;
inline constexpr std::int32_t mha = 46;
// The six names from smlr to smha repeat mlr to mha with a leading s, and each number is six
// higher: mla is 42 and smla 48, mha is 46 and smha 52.
inline constexpr std::int32_t smlr = 47;
inline constexpr std::int32_t smla = 48;
inline constexpr std::int32_t smcr = 49;
inline constexpr std::int32_t smca = 50;
inline constexpr std::int32_t smhr = 51;
inline constexpr std::int32_t smha = 52;
inline constexpr std::int32_t ssms = 53;
inline constexpr std::int32_t sstps = 54;
inline constexpr std::int32_t sdels = 55;
// From here on the Motion numbers are mixed with those of other families, for example 83 between
// rdtrovr (82) and rdf (84). A range test cannot decide whether a command is Motion; FindCommand
// can.
inline constexpr std::int32_t utrovr = 83;
inline constexpr std::int32_t spd = 96;
inline constexpr std::int32_t spvtd = 99;
inline constexpr std::int32_t ms = 102;
inline constexpr std::int32_t js = 103;
inline constexpr std::int32_t lps = 104;
inline constexpr std::int32_t mca3d = 111;
inline constexpr std::int32_t ssf = 112;
// Together with ssf and ssfn this is one command, 112. A handler cannot tell from the number which
// of the three names the host called.
inline constexpr std::int32_t ssfi = ssf;
inline constexpr std::int32_t ssfn = ssf;
inline constexpr std::int32_t wrBlk = 113;
// A read name and a write name share 113 here, so the prefix of a constant does not settle the
// direction of the transfer. FindCommand gives Motion for both.
inline constexpr std::int32_t rdAin = wrBlk;
inline constexpr std::int32_t rdBlk = 114;  // not in the index: the dispatcher has no case for it
inline constexpr std::int32_t spda = 120;
inline constexpr std::int32_t spdr = 121;
inline constexpr std::int32_t sstvl = 122;
inline constexpr std::int32_t lpr = 132;
// Although 133 and 134 are named like reads, their index rows say Motion and not Values. Code that
// selects reads by family would miss them.
inline constexpr std::int32_t rdlrpr = 133;
inline constexpr std::int32_t rdldpr = 134;
inline constexpr std::int32_t olsr = 135;
inline constexpr std::int32_t lprs = 142;
inline constexpr std::int32_t spd2d = 246;
// The highest Motion number; the family begins with shp (9). Motion commands from 2001 upwards
// belong to ExtendedMotion, so a check for motion in general has to accept both families.
inline constexpr std::int32_t scp = 254;

// Download and tasks.
inline constexpr std::int32_t txbf = 56;  // download a task code file or SYSTEM.DAT
// Another name for 56. One such command carries at most kMaxTransferBlock bytes, so longer data
// has to be split by the sender.
inline constexpr std::int32_t txbf2 = txbf;
inline constexpr std::int32_t startcnct = 57;
inline constexpr std::int32_t stopcnct = 58;
inline constexpr std::int32_t contcnct = 59;
inline constexpr std::int32_t stepcnct = 60;
inline constexpr std::int32_t rdcncts = 61;
inline constexpr std::int32_t rdcbcnct = 62;
inline constexpr std::int32_t wrcbcnct = 63;
// 138 and 139 are DownloadTasks although their neighbours gettimers (137) and getmsgstr (140) are
// StatusInformation. Their index rows follow the number, not the family.
inline constexpr std::int32_t getcnctfh = 138;
inline constexpr std::int32_t getcnctsrclinenr = 139;
// Four consecutive numbers belong to three families here: getEnvStr (2057) is StatusInformation,
// 2058 and 2059 are DownloadTasks, and rdNumDigIO (2060) is ExtendedValues.
inline constexpr std::int32_t gettskstr = 2058;
inline constexpr std::int32_t gettskinfo = 2059;
inline constexpr std::int32_t cbcnctaddr =
    2097;  // rdcbcnct and wrcbcnct for larger transfers: the common buffer's bus address

// CI and CD areas.
inline constexpr std::int32_t rdci = 64;  // older rdci
inline constexpr std::int32_t rdcd = 65;  // older rdcd
inline constexpr std::int32_t wrci = 66;
// Both ClearCI names stand for 66, so they reach the dispatcher under the number of wrci and have
// no case of their own.
inline constexpr std::int32_t ClearCI = wrci;
inline constexpr std::int32_t ClearCI99 = wrci;
inline constexpr std::int32_t wrcd = 67;

// LEDs and host interrupt.
inline constexpr std::int32_t wrledrd = 70;
// The three writes 70 to 72 and the three reads 73 to 75 keep the same colour order, so a read is
// its write plus 3: wrledyl is 71 and rdledyl 74.
inline constexpr std::int32_t wrledyl = 71;
inline constexpr std::int32_t wrledgn = 72;
inline constexpr std::int32_t rdledrd = 73;
inline constexpr std::int32_t rdledyl = 74;
inline constexpr std::int32_t rdledgn = 75;
// The read is a literal 76, while wrirqpc takes its number from the "IRQPC" row. In the index the
// two are far apart, because wrirqpc stands between lprs (142) and spd2d (246).
inline constexpr std::int32_t rdirqpc = 76;
inline constexpr std::int32_t wrirqpc =
    sysvar::HostWrite("IRQPC");  // set the interrupt line to the host

// No-operation commands.
inline constexpr std::int32_t Dummy = 78;  // interface checks only
// Being ignored is not the same as being unknown: 250 has an index row, so FindCommand returns
// NoOperation for it and not an empty result.
inline constexpr std::int32_t cm = 250;    // accepted and ignored

// Axis record.
inline constexpr std::int32_t rdap = 85;  // read the 240-byte axis record

// Flash parameter blocks.
inline constexpr std::int32_t burnaplpar = 136;
// Shares the FlashParameters family with wrAsmSecureParams (1007) and the much lower burnaplpar
// (136).
inline constexpr std::int32_t rdAsmSecureParams = 1006;
inline constexpr std::int32_t wrAsmSecureParams = 1007;

// Status and information.
inline constexpr std::int32_t gettimers = 137;
inline constexpr std::int32_t getmsgstr = 140;
inline constexpr std::int32_t rdSampleTime = 251;
inline constexpr std::int32_t zmuinit2 = 255;
// Same number as zmuinit2, 255, which is the last index entry before the jump to 1000.
inline constexpr std::int32_t zmuinit3 = zmuinit2;
// Its family is StatusInformation, although the command has no effect beyond the log entry. Code
// that looks for ignored commands through NoOperation finds 78 and 250 but not this one.
inline constexpr std::int32_t TerminateZrmos = 1000;  // logged and ignored
inline constexpr std::int32_t rdZmuStatus = 1001;
inline constexpr std::int32_t resettimers = 1002;  // reset the cycle-time statistics
inline constexpr std::int32_t reseterrors = 1003;  // reset the error counters
// As no reply comes, a host function that sends this must not wait for one.
inline constexpr std::int32_t haltforreset =
    1011;  // sent just before a board reset; never answered
inline constexpr std::int32_t getEnvStr = 2057;

// Filter parameters.
inline constexpr std::int32_t uf = 1008;

// Extended values.
inline constexpr std::int32_t szp = 2000;
// The five rows from rdrv to szpa stand between clv (2004) and szpr (2010), which fixes them at
// 2005 to 2009: rdrv 2005, rdPE 2006, rdGCR 2007, wrGCR 2008, szpa 2009.
inline constexpr std::int32_t rdrv = sysvar::HostRead("rv");
// The row is called "poserr", not after the constant. Other constants differ from their row name
// too, such as rddtv with "dtv0", so search sysvars.h for the quoted string.
inline constexpr std::int32_t rdPE = sysvar::HostRead("poserr");
inline constexpr std::int32_t rdPosErr = rdPE;
inline constexpr std::int32_t rdGCR = sysvar::HostRead("gcr");
inline constexpr std::int32_t wrGCR = sysvar::HostWrite("gcr");
// This is the write side of "zerooffset"; the read side is rdZeroOffset further down. The
// following szpr (2010) is a literal with no link to that row.
inline constexpr std::int32_t szpa = sysvar::HostWrite("zerooffset");
inline constexpr std::int32_t szpr = 2010;
inline constexpr std::int32_t rdSpecFunc = sysvar::HostRead("specfunc");
inline constexpr std::int32_t wrSpecFunc = sysvar::HostWrite("specfunc");
inline constexpr std::int32_t wrModeReg = sysvar::HostWrite("MODEREG");
inline constexpr std::int32_t rdModeReg = sysvar::HostRead("MODEREG");
inline constexpr std::int32_t wrMDVel = sysvar::HostWrite("mdvel");
inline constexpr std::int32_t rdMDVel = sysvar::HostRead("mdvel");
inline constexpr std::int32_t rdMCiS = sysvar::HostRead("mcis");
inline constexpr std::int32_t wrMaxVel = sysvar::HostWrite("maxvel");
inline constexpr std::int32_t rdMaxVel = sysvar::HostRead("maxvel");
// A fixed point among looked-up numbers. The rows from rdSpecFunc to rdMaxVel have to stay above
// smcr3d (2014) and below 2027, and those from wrdpoffset to wrControllerFlags between 2027 and
// rdlmcpr (2048). Otherwise the index is no longer ascending.
inline constexpr std::int32_t rdPldVersion = 2027;
inline constexpr std::int32_t wrdpoffset = sysvar::HostWrite("dpoffset");
inline constexpr std::int32_t rddpoffset = sysvar::HostRead("dpoffset");
inline constexpr std::int32_t wrMaxAcc = sysvar::HostWrite("maxacc");
inline constexpr std::int32_t rdMaxAcc = sysvar::HostRead("maxacc");
inline constexpr std::int32_t rdEffRadius = sysvar::HostRead("effradius");
inline constexpr std::int32_t wrEffRadius = sysvar::HostWrite("effradius");
inline constexpr std::int32_t rdnfrax = sysvar::HostRead("NFRAX");
inline constexpr std::int32_t wrnfrax = sysvar::HostWrite("NFRAX");
inline constexpr std::int32_t wrErrorReg = sysvar::HostWrite("ERRORREG");
inline constexpr std::int32_t rdErrorReg = sysvar::HostRead("ERRORREG");
inline constexpr std::int32_t rdOsVersion = sysvar::HostRead("OSVERSION");
inline constexpr std::int32_t rdControllerFlags = sysvar::HostRead("cflags");
inline constexpr std::int32_t wrControllerFlags = sysvar::HostWrite("cflags");
inline constexpr std::int32_t rdZeroOffset = sysvar::HostRead("zerooffset");
inline constexpr std::int32_t wrslsp = sysvar::HostWrite("slsp");
inline constexpr std::int32_t rdslsp = sysvar::HostRead("slsp");
inline constexpr std::int32_t rdNumDigIO = 2060;
inline constexpr std::int32_t rdptp = sysvar::HostRead("ptp");
inline constexpr std::int32_t rdpir = sysvar::HostRead("pir");
inline constexpr std::int32_t rddtv = sysvar::HostRead("dtv0");
inline constexpr std::int32_t rdgfaux = sysvar::HostRead("gfaux");
inline constexpr std::int32_t wrgfaux = sysvar::HostWrite("gfaux");
inline constexpr std::int32_t wrSplineBlockSize = sysvar::HostWrite("splineblocksize");
inline constexpr std::int32_t rdSplineBlockSize = sysvar::HostRead("splineblocksize");
inline constexpr std::int32_t rdSampleTimeExpansion = sysvar::HostRead("EXPANDSAMPLETIME");
inline constexpr std::int32_t wrSampleTimeExpansion = sysvar::HostWrite("EXPANDSAMPLETIME");
// Path jerk: sent by the PCI host library, not in the index (the dispatcher has no case for it).
inline constexpr std::int32_t wrtrjerk = 2061;
// With no row for 2061 or 2062, FindCommand returns nothing for both. Rows for them would belong
// directly after rdNumDigIO (2060) and before rdptp.
inline constexpr std::int32_t rdtrjerk = 2062;
inline constexpr std::int32_t rdtrovrst = sysvar::HostRead("TROVRST");
inline constexpr std::int32_t wrtrovrst = sysvar::HostWrite("TROVRST");
// Literals 2085 and 2086. The dvoffset pair that follows in the index has to fit into 2087 to
// 2089, because RPtoDP holds 2090.
inline constexpr std::int32_t rdrpsync = 2085;
inline constexpr std::int32_t rdauxsync = 2086;
inline constexpr std::int32_t wrdvoffset = sysvar::HostWrite("dvoffset");
inline constexpr std::int32_t rddvoffset = sysvar::HostRead("dvoffset");
inline constexpr std::int32_t wrVBError = sysvar::HostWrite("vberror");
inline constexpr std::int32_t rdVBError = sysvar::HostRead("vberror");
inline constexpr std::int32_t wrShortProfile = sysvar::HostWrite("SHORTPROFILE");
// The read number is written out, while wrShortProfile looks its number up. A change to the
// "SHORTPROFILE" row therefore moves the write alone, and the write must remain below 2124 to keep
// the index in order.
inline constexpr std::int32_t rdShortProfile = 2124;
// The six numbers for TRAC, TRVL and TRTVL form the end of ExtendedValues. Their rows come after
// the EtherCAT queries (up to 2519) and before VelToAOut (3003), so this family is not one closed
// range either.
inline constexpr std::int32_t wrtrac = sysvar::HostWrite("TRAC");
inline constexpr std::int32_t rdtrac = sysvar::HostRead("TRAC");
inline constexpr std::int32_t wrtrvl = sysvar::HostWrite("TRVL");
inline constexpr std::int32_t rdtrvl = sysvar::HostRead("TRVL");
inline constexpr std::int32_t wrtrtvl = sysvar::HostWrite("TRTVL");
inline constexpr std::int32_t rdtrtvl = sysvar::HostRead("TRTVL");

// Extended motion and recording.
inline constexpr std::int32_t LdSSplineA = 2001;
inline constexpr std::int32_t LdSSplineR = 2002;
inline constexpr std::int32_t ExeSSpline = 2003;
inline constexpr std::int32_t clv = 2004;
// Of the four 3d commands, mca3d (111) is in Motion, while mcr3d, smca3d and smcr3d (2012 to 2014)
// are in ExtendedMotion.
inline constexpr std::int32_t mcr3d = 2012;
inline constexpr std::int32_t smca3d = 2013;
inline constexpr std::int32_t smcr3d = 2014;
inline constexpr std::int32_t rdlmcpr = 2048;
inline constexpr std::int32_t accstop = 2056;
inline constexpr std::int32_t RPtoDP = 2090;

// Object interface.
inline constexpr std::int32_t freeOptionHandle = 2100;
// The write of each type is odd and its read is the next even number: Int 2101 and 2102, Dbl 2103
// and 2104, Buf 2105 and 2106.
inline constexpr std::int32_t wrOptionInt = 2101;
inline constexpr std::int32_t rdOptionInt = 2102;
inline constexpr std::int32_t wrOptionDbl = 2103;
inline constexpr std::int32_t rdOptionDbl = 2104;
inline constexpr std::int32_t wrOptionBuf = 2105;
inline constexpr std::int32_t rdOptionBuf = 2106;

// Option queries.
inline constexpr std::int32_t chkIbsOption = 2200;
inline constexpr std::int32_t rdIbsActCfg = 2201;
inline constexpr std::int32_t rdIbsActDiag = 2202;
// Filed under OptionQueries with chkIbsOption (2200), not under EtherCATQueries. A filter on the
// EtherCAT family covers 2510 to 2519 and leaves this one out.
inline constexpr std::int32_t ec_chk_option = 2500;

// EtherCAT queries.
inline constexpr std::int32_t ec_mxi_attach_master = 2510;
inline constexpr std::int32_t ec_mxi_ioctl_master = 2511;
inline constexpr std::int32_t ec_mxi_ioctl_slave = 2512;
inline constexpr std::int32_t ec_mxi_ioctl_slave_sync = 2513;
inline constexpr std::int32_t ec_mxi_ioctl_slave_sync_pdo = 2514;
inline constexpr std::int32_t ec_mxi_ioctl_slave_sync_pdo_entry = 2515;
inline constexpr std::int32_t ec_mxi_ioctl_domain = 2516;
inline constexpr std::int32_t ec_mxi_ioctl_domain_fmmu = 2517;
inline constexpr std::int32_t ec_mxi_ioctl_domain_data = 2518;
// The slave state query comes last, after the domain queries, and not beside the other slave
// queries (2512 to 2515).
inline constexpr std::int32_t ec_mxi_ioctl_slave_state = 2519;

// Analog-output tables.
inline constexpr std::int32_t VelToAOut = 3003;
inline constexpr std::int32_t SelectTable = 3004;
// Separated from VelToAOut (3003) and SelectTable (3004) by the indexed variables at 3005 to 3013,
// so its index row follows wrSysVarDbl although the family is AnalogOutputTables.
inline constexpr std::int32_t HeaderToAOut = 3017;

// Indexed variables.
inline constexpr std::int32_t rdPcapIndex = 3005;
// The eight numbers from here to wrSysVarDbl follow a pattern: 3006, plus 4 for a system variable,
// plus 2 for a double, plus 1 for a write. Thus wrAxVarDbl is 3006 + 2 + 1 = 3009 and wrSysVarDbl
// 3006 + 4 + 2 + 1 = 3013.
inline constexpr std::int32_t rdAxVarInt = 3006;
inline constexpr std::int32_t wrAxVarInt = 3007;
inline constexpr std::int32_t rdAxVarDbl = 3008;
inline constexpr std::int32_t wrAxVarDbl = 3009;
inline constexpr std::int32_t rdSysVarInt = 3010;
inline constexpr std::int32_t wrSysVarInt = 3011;
inline constexpr std::int32_t rdSysVarDbl = 3012;
inline constexpr std::int32_t wrSysVarDbl = 3013;

// Files and command line.
inline constexpr std::int32_t wrFilename = 3019;
// The first block has its own number, which marks the start of a file. A file of 250000 bytes sent
// in full blocks of kMaxTransferBlock takes one 3020 with 102368 bytes, then two 3022 with 102368
// and 45264 bytes.
inline constexpr std::int32_t wrFileFirst = 3020;  // wrFile, first block
// Carries the lines of boardupdate.h: the program's path, then the argument vector, whose first
// element is the path again. Its number falls between the two file block commands, so 3020 and
// 3022 are not adjacent.
inline constexpr std::int32_t wrCmdLine = 3021;
inline constexpr std::int32_t wrCmdLineX = wrCmdLine;
inline constexpr std::int32_t wrFile = 3022;  // wrFile, further blocks
inline constexpr std::int32_t ecFileToRead = 3023;
inline constexpr std::int32_t ReqSendFileBlock = 3024;

}  // namespace cmd

// The largest file block that one download or file-transfer command carries.
inline constexpr std::size_t kMaxTransferBlock = 102368;

// Groups the command numbers by subject; FindCommand hands one of these to its caller. The
// families are no number ranges, since several of them are scattered over the index. The
// enumerators count from 0, so a zero-filled CommandIndexEntry would read as number 0 with
// TaskParameters.
enum class CommandFamily : std::uint8_t {
    TaskParameters,      // common task parameters
    Values,              // axis and system values
    Motion,              // motion, spooler and recording
    DownloadTasks,       // download and tasks
    UserVariables,       // CI and CD areas
    LedsInterrupt,       // LEDs and host interrupt
    NoOperation,         // no-operation commands
    // The enum is scoped, which keeps this name apart from the struct AxisRecord in the same
    // namespace.
    AxisRecord,          // axis record
    FlashParameters,     // flash parameter blocks
    StatusInformation,   // status and information
    FilterParameters,    // filter parameters
    // Separate from Values: the Values rows run from 2 to 141, while these begin at szp (2000).
    ExtendedValues,      // extended values
    ExtendedMotion,      // extended motion and recording
    ObjectInterface,     // object interface
    OptionQueries,       // option queries
    EtherCATQueries,     // EtherCAT queries
    AnalogOutputTables,  // analog-output tables
    IndexedVariables,    // indexed variables
    FilesCommandLine,    // files and command line
};

// One row of kCommandIndex. A new command needs its row at the place its number demands and a
// higher array size. Too many rows for the size do not compile, but too few do: the remaining
// entries are zero-filled at the end, which breaks the ascending order that FindCommand depends
// on.
struct CommandIndexEntry {
    // The sort key. It has to be unique within the table, which is why aliases such as rasms or
    // zmuinit3 are left out.
    std::int32_t number;
    CommandFamily family;
};

// Every command number the dispatcher knows, in ascending order.
inline constexpr std::array<CommandIndexEntry, 260> kCommandIndex{{
    {cmd::ctru, CommandFamily::TaskParameters},
    {cmd::wrjac, CommandFamily::Values},
    {cmd::wrjvl, CommandFamily::Values},
    {cmd::wrjtvl, CommandFamily::Values},
    {cmd::wrhac, CommandFamily::Values},
    {cmd::wrhvl, CommandFamily::Values},
    {cmd::wrrp, CommandFamily::Values},
    {cmd::wrdp, CommandFamily::Values},
    {cmd::shp, CommandFamily::Motion},
    {cmd::wrdigo, CommandFamily::Values},
    {cmd::wrdigob, CommandFamily::Values},
    {cmd::rdrp, CommandFamily::Values},
    {cmd::rddp, CommandFamily::Values},
    {cmd::rdtp, CommandFamily::Values},
    {cmd::rddv, CommandFamily::Values},
    {cmd::rddigi, CommandFamily::Values},
    {cmd::rddigib, CommandFamily::Values},
    {cmd::rdifs, CommandFamily::Values},
    {cmd::rdifsb, CommandFamily::Values},
    {cmd::rdepc, CommandFamily::Values},
    {cmd::rddigo, CommandFamily::Values},
    {cmd::rddigob, CommandFamily::Values},
    {cmd::rdlsm, CommandFamily::Values},
    {cmd::rdaxst, CommandFamily::Values},
    {cmd::rdaxstb, CommandFamily::Values},
    {cmd::rdjac, CommandFamily::Values},
    {cmd::rdjvl, CommandFamily::Values},
    {cmd::rdjtvl, CommandFamily::Values},
    {cmd::rdhac, CommandFamily::Values},
    {cmd::rdhvl, CommandFamily::Values},
    {cmd::cl, CommandFamily::Motion},
    {cmd::ol, CommandFamily::Motion},
    {cmd::ra, CommandFamily::Motion},
    {cmd::rs, CommandFamily::Motion},
    {cmd::azo, CommandFamily::Motion},
    {cmd::jr, CommandFamily::Motion},
    {cmd::ja, CommandFamily::Motion},
    {cmd::jhi, CommandFamily::Motion},
    {cmd::jhl, CommandFamily::Motion},
    {cmd::jhr, CommandFamily::Motion},
    {cmd::mlr, CommandFamily::Motion},
    {cmd::mla, CommandFamily::Motion},
    {cmd::mcr, CommandFamily::Motion},
    {cmd::mca, CommandFamily::Motion},
    {cmd::mhr, CommandFamily::Motion},
    {cmd::mha, CommandFamily::Motion},
    {cmd::smlr, CommandFamily::Motion},
    {cmd::smla, CommandFamily::Motion},
    {cmd::smcr, CommandFamily::Motion},
    {cmd::smca, CommandFamily::Motion},
    {cmd::smhr, CommandFamily::Motion},
    {cmd::smha, CommandFamily::Motion},
    {cmd::ssms, CommandFamily::Motion},
    {cmd::sstps, CommandFamily::Motion},
    {cmd::sdels, CommandFamily::Motion},
    {cmd::txbf, CommandFamily::DownloadTasks},
    {cmd::startcnct, CommandFamily::DownloadTasks},
    {cmd::stopcnct, CommandFamily::DownloadTasks},
    {cmd::contcnct, CommandFamily::DownloadTasks},
    {cmd::stepcnct, CommandFamily::DownloadTasks},
    {cmd::rdcncts, CommandFamily::DownloadTasks},
    {cmd::rdcbcnct, CommandFamily::DownloadTasks},
    {cmd::wrcbcnct, CommandFamily::DownloadTasks},
    {cmd::rdci, CommandFamily::UserVariables},
    {cmd::rdcd, CommandFamily::UserVariables},
    {cmd::wrci, CommandFamily::UserVariables},
    {cmd::wrcd, CommandFamily::UserVariables},
    {cmd::rdmcp, CommandFamily::Values},
    {cmd::wrmcp, CommandFamily::Values},
    {cmd::wrledrd, CommandFamily::LedsInterrupt},
    {cmd::wrledyl, CommandFamily::LedsInterrupt},
    {cmd::wrledgn, CommandFamily::LedsInterrupt},
    {cmd::rdledrd, CommandFamily::LedsInterrupt},
    {cmd::rdledyl, CommandFamily::LedsInterrupt},
    {cmd::rdledgn, CommandFamily::LedsInterrupt},
    {cmd::rdirqpc, CommandFamily::LedsInterrupt},
    {cmd::Dummy, CommandFamily::NoOperation},
    {cmd::wrjovr, CommandFamily::Values},
    {cmd::rdjovr, CommandFamily::Values},
    {cmd::wrtrovr, CommandFamily::Values},
    {cmd::rdtrovr, CommandFamily::Values},
    {cmd::utrovr, CommandFamily::Motion},
    {cmd::rdf, CommandFamily::Values},
    {cmd::rdap, CommandFamily::AxisRecord},
    {cmd::rdsll, CommandFamily::Values},
    {cmd::wrsll, CommandFamily::Values},
    {cmd::rdslr, CommandFamily::Values},
    {cmd::wrslr, CommandFamily::Values},
    {cmd::rdipw, CommandFamily::Values},
    {cmd::wripw, CommandFamily::Values},
    {cmd::rdmpe, CommandFamily::Values},
    {cmd::wrmpe, CommandFamily::Values},
    {cmd::rdsdec, CommandFamily::Values},
    {cmd::wrsdec, CommandFamily::Values},
    {cmd::spd, CommandFamily::Motion},
    {cmd::wrgf, CommandFamily::Values},
    {cmd::rdgf, CommandFamily::Values},
    {cmd::spvtd, CommandFamily::Motion},
    {cmd::rdlp, CommandFamily::Values},
    {cmd::wrlp, CommandFamily::Values},
    {cmd::ms, CommandFamily::Motion},
    {cmd::js, CommandFamily::Motion},
    {cmd::lps, CommandFamily::Motion},
    {cmd::rdaux, CommandFamily::Values},
    {cmd::wraux, CommandFamily::Values},
    {cmd::rifs, CommandFamily::Values},
    {cmd::rdigi, CommandFamily::Values},
    {cmd::rdlpndx, CommandFamily::Values},
    {cmd::wrlpndx, CommandFamily::Values},
    {cmd::mca3d, CommandFamily::Motion},
    {cmd::ssf, CommandFamily::Motion},
    {cmd::wrBlk, CommandFamily::Motion},
    {cmd::wrJerkRel, CommandFamily::Values},
    {cmd::rdJerkRel, CommandFamily::Values},
    {cmd::wrJerk, CommandFamily::Values},
    {cmd::rdJerk, CommandFamily::Values},
    {cmd::spda, CommandFamily::Motion},
    {cmd::spdr, CommandFamily::Motion},
    {cmd::sstvl, CommandFamily::Motion},
    {cmd::wrtp, CommandFamily::Values},
    {cmd::rdrpd, CommandFamily::Values},
    {cmd::rddpd, CommandFamily::Values},
    {cmd::rdtpd, CommandFamily::Values},
    {cmd::lpr, CommandFamily::Motion},
    {cmd::rdlrpr, CommandFamily::Motion},
    {cmd::rdldpr, CommandFamily::Motion},
    {cmd::olsr, CommandFamily::Motion},
    {cmd::burnaplpar, CommandFamily::FlashParameters},
    {cmd::gettimers, CommandFamily::StatusInformation},
    {cmd::getcnctfh, CommandFamily::DownloadTasks},
    {cmd::getcnctsrclinenr, CommandFamily::DownloadTasks},
    {cmd::getmsgstr, CommandFamily::StatusInformation},
    {cmd::rdasmecs, CommandFamily::Values},
    {cmd::lprs, CommandFamily::Motion},
    {cmd::wrirqpc, CommandFamily::LedsInterrupt},
    {cmd::spd2d, CommandFamily::Motion},
    {cmd::cm, CommandFamily::NoOperation},
    {cmd::rdSampleTime, CommandFamily::StatusInformation},
    {cmd::scp, CommandFamily::Motion},
    {cmd::zmuinit2, CommandFamily::StatusInformation},
    {cmd::TerminateZrmos, CommandFamily::StatusInformation},
    {cmd::rdZmuStatus, CommandFamily::StatusInformation},
    {cmd::resettimers, CommandFamily::StatusInformation},
    {cmd::reseterrors, CommandFamily::StatusInformation},
    {cmd::rdAsmSecureParams, CommandFamily::FlashParameters},
    {cmd::wrAsmSecureParams, CommandFamily::FlashParameters},
    {cmd::uf, CommandFamily::FilterParameters},
    {cmd::haltforreset, CommandFamily::StatusInformation},
    {cmd::szp, CommandFamily::ExtendedValues},
    {cmd::LdSSplineA, CommandFamily::ExtendedMotion},
    {cmd::LdSSplineR, CommandFamily::ExtendedMotion},
    {cmd::ExeSSpline, CommandFamily::ExtendedMotion},
    {cmd::clv, CommandFamily::ExtendedMotion},
    {cmd::rdrv, CommandFamily::ExtendedValues},
    {cmd::rdPE, CommandFamily::ExtendedValues},
    {cmd::rdGCR, CommandFamily::ExtendedValues},
    {cmd::wrGCR, CommandFamily::ExtendedValues},
    {cmd::szpa, CommandFamily::ExtendedValues},
    {cmd::szpr, CommandFamily::ExtendedValues},
    {cmd::mcr3d, CommandFamily::ExtendedMotion},
    {cmd::smca3d, CommandFamily::ExtendedMotion},
    {cmd::smcr3d, CommandFamily::ExtendedMotion},
    {cmd::rdSpecFunc, CommandFamily::ExtendedValues},
    {cmd::wrSpecFunc, CommandFamily::ExtendedValues},
    {cmd::wrModeReg, CommandFamily::ExtendedValues},
    {cmd::rdModeReg, CommandFamily::ExtendedValues},
    {cmd::wrMDVel, CommandFamily::ExtendedValues},
    {cmd::rdMDVel, CommandFamily::ExtendedValues},
    {cmd::rdMCiS, CommandFamily::ExtendedValues},
    {cmd::wrMaxVel, CommandFamily::ExtendedValues},
    {cmd::rdMaxVel, CommandFamily::ExtendedValues},
    {cmd::rdPldVersion, CommandFamily::ExtendedValues},
    {cmd::wrdpoffset, CommandFamily::ExtendedValues},
    {cmd::rddpoffset, CommandFamily::ExtendedValues},
    {cmd::wrMaxAcc, CommandFamily::ExtendedValues},
    {cmd::rdMaxAcc, CommandFamily::ExtendedValues},
    {cmd::rdEffRadius, CommandFamily::ExtendedValues},
    {cmd::wrEffRadius, CommandFamily::ExtendedValues},
    {cmd::rdnfrax, CommandFamily::ExtendedValues},
    {cmd::wrnfrax, CommandFamily::ExtendedValues},
    {cmd::wrErrorReg, CommandFamily::ExtendedValues},
    {cmd::rdErrorReg, CommandFamily::ExtendedValues},
    {cmd::rdOsVersion, CommandFamily::ExtendedValues},
    {cmd::rdControllerFlags, CommandFamily::ExtendedValues},
    {cmd::wrControllerFlags, CommandFamily::ExtendedValues},
    {cmd::rdlmcpr, CommandFamily::ExtendedMotion},
    {cmd::rdZeroOffset, CommandFamily::ExtendedValues},
    {cmd::wrslsp, CommandFamily::ExtendedValues},
    {cmd::rdslsp, CommandFamily::ExtendedValues},
    {cmd::accstop, CommandFamily::ExtendedMotion},
    {cmd::getEnvStr, CommandFamily::StatusInformation},
    {cmd::gettskstr, CommandFamily::DownloadTasks},
    {cmd::gettskinfo, CommandFamily::DownloadTasks},
    {cmd::rdNumDigIO, CommandFamily::ExtendedValues},
    {cmd::rdptp, CommandFamily::ExtendedValues},
    {cmd::rdpir, CommandFamily::ExtendedValues},
    {cmd::rddtv, CommandFamily::ExtendedValues},
    {cmd::rdgfaux, CommandFamily::ExtendedValues},
    {cmd::wrgfaux, CommandFamily::ExtendedValues},
    {cmd::wrSplineBlockSize, CommandFamily::ExtendedValues},
    {cmd::rdSplineBlockSize, CommandFamily::ExtendedValues},
    {cmd::rdSampleTimeExpansion, CommandFamily::ExtendedValues},
    {cmd::wrSampleTimeExpansion, CommandFamily::ExtendedValues},
    {cmd::rdtrovrst, CommandFamily::ExtendedValues},
    {cmd::wrtrovrst, CommandFamily::ExtendedValues},
    {cmd::rdrpsync, CommandFamily::ExtendedValues},
    {cmd::rdauxsync, CommandFamily::ExtendedValues},
    {cmd::wrdvoffset, CommandFamily::ExtendedValues},
    {cmd::rddvoffset, CommandFamily::ExtendedValues},
    {cmd::RPtoDP, CommandFamily::ExtendedMotion},
    {cmd::cbcnctaddr, CommandFamily::DownloadTasks},
    {cmd::freeOptionHandle, CommandFamily::ObjectInterface},
    {cmd::wrOptionInt, CommandFamily::ObjectInterface},
    {cmd::rdOptionInt, CommandFamily::ObjectInterface},
    {cmd::wrOptionDbl, CommandFamily::ObjectInterface},
    {cmd::rdOptionDbl, CommandFamily::ObjectInterface},
    {cmd::wrOptionBuf, CommandFamily::ObjectInterface},
    {cmd::rdOptionBuf, CommandFamily::ObjectInterface},
    {cmd::wrVBError, CommandFamily::ExtendedValues},
    {cmd::rdVBError, CommandFamily::ExtendedValues},
    {cmd::wrShortProfile, CommandFamily::ExtendedValues},
    {cmd::rdShortProfile, CommandFamily::ExtendedValues},
    {cmd::chkIbsOption, CommandFamily::OptionQueries},
    {cmd::rdIbsActCfg, CommandFamily::OptionQueries},
    {cmd::rdIbsActDiag, CommandFamily::OptionQueries},
    {cmd::ec_chk_option, CommandFamily::OptionQueries},
    {cmd::ec_mxi_attach_master, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_master, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_slave, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_slave_sync, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_slave_sync_pdo, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_slave_sync_pdo_entry, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_domain, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_domain_fmmu, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_domain_data, CommandFamily::EtherCATQueries},
    {cmd::ec_mxi_ioctl_slave_state, CommandFamily::EtherCATQueries},
    {cmd::wrtrac, CommandFamily::ExtendedValues},
    {cmd::rdtrac, CommandFamily::ExtendedValues},
    {cmd::wrtrvl, CommandFamily::ExtendedValues},
    {cmd::rdtrvl, CommandFamily::ExtendedValues},
    {cmd::wrtrtvl, CommandFamily::ExtendedValues},
    {cmd::rdtrtvl, CommandFamily::ExtendedValues},
    {cmd::VelToAOut, CommandFamily::AnalogOutputTables},
    {cmd::SelectTable, CommandFamily::AnalogOutputTables},
    {cmd::rdPcapIndex, CommandFamily::IndexedVariables},
    {cmd::rdAxVarInt, CommandFamily::IndexedVariables},
    {cmd::wrAxVarInt, CommandFamily::IndexedVariables},
    {cmd::rdAxVarDbl, CommandFamily::IndexedVariables},
    {cmd::wrAxVarDbl, CommandFamily::IndexedVariables},
    {cmd::rdSysVarInt, CommandFamily::IndexedVariables},
    {cmd::wrSysVarInt, CommandFamily::IndexedVariables},
    {cmd::rdSysVarDbl, CommandFamily::IndexedVariables},
    {cmd::wrSysVarDbl, CommandFamily::IndexedVariables},
    {cmd::HeaderToAOut, CommandFamily::AnalogOutputTables},
    {cmd::wrFilename, CommandFamily::FilesCommandLine},
    {cmd::wrFileFirst, CommandFamily::FilesCommandLine},
    {cmd::wrCmdLine, CommandFamily::FilesCommandLine},
    {cmd::wrFile, CommandFamily::FilesCommandLine},
    {cmd::ecFileToRead, CommandFamily::FilesCommandLine},
    {cmd::ReqSendFileBlock, CommandFamily::FilesCommandLine},
}};

// The family of a known command number; nothing for an unknown one.
constexpr std::optional<CommandFamily> FindCommand(std::int32_t number) noexcept {
    // Binary search, so the 260 entries take about nine comparisons, and a row out of order can
    // make known numbers look unknown. The comparator receives the entry first and the wanted
    // number second, the order std::lower_bound uses. The result is the first entry whose number
    // is not below the wanted one.
    const auto it = std::lower_bound(
        kCommandIndex.begin(), kCommandIndex.end(), number,
        [](const CommandIndexEntry& entry, std::int32_t n) { return entry.number < n; });
    // The end test must come first, because the end iterator must not be dereferenced. For 3025
    // the search runs to the end, as the last entry is 3024. For 77 it stops at Dummy (78), and
    // for 0 or a negative number at ctru (1); the comparison of the numbers then turns these near
    // hits into an empty result.
    if (it == kCommandIndex.end() || it->number != number) return std::nullopt;
    // Reached with an exact match alone: 113 stops at the wrBlk row and yields Motion, whichever
    // of its two names the caller used.
    return it->family;
}

}  // namespace zmu::wire
