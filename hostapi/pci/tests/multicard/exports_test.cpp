// libzmut5mc.so exports the names of libzmut5.so but DllEntryPoint, family by family as the
// multi-card library lists them; the exports that act on a card take it first, with the
// single-card types behind it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "zmu/host/testing/exports.h"
#include "zmu/win/version_note.h"
#include "zmut5mc.h"

namespace {

using zmu::host::testing::DefinedDynamicSymbols;

// Extraction with >> skips any run of blanks, so the texts may be wrapped freely and an empty text
// gives an empty set. A name written twice in one text counts once, because the result is a set.
std::set<std::string> Words(const char* text) {
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

// The exports of the multi-card library by family. Families 1 to 22 act on a card; 23 to 25 are
// those of the single-card library (23 with an unused card first for its first two).
struct Family {
    // Used only in the failure text of the row check, to tell which family a name came from.
    int number;
    // True when each name of the family must have a row in the table of card exports, false when
    // none may have one. Names in kNotInTheSingleCardLibrary are left out of that check.
    bool card_first;
    // Adjacent literals are joined without a separator, so each piece but the last must end in a
    // blank. Without it "InitZmuSystem4 " and "ZmuClose" would become the single name
    // InitZmuSystem4ZmuClose, and both real names would be missing from the expected exports.
    const char* names;
};
// A new export needs its name here, in one family only, and in families 1 to 22 a row in
// zmut5mc_exports.h as well. The tests below compare this list with the built libraries and with
// those rows in both directions.
const Family kFamilies[] = {
    {1, true,
     "zmuinit zmuinit2 zmuinit3 InitZmuSystem InitZmuSystem2 InitZmuSystem3 InitZmuSystem4 "
     "ZmuClose CardSelect SelectedCard MsgToScreen ReadLinkStatus InitZmuErrorReport "
     "txbfErrorReport BootErrorReport"},
    {2, true,
     "txbf txbf2 BootFile BootFileNPC CpuSoftReset TerminateZrmos Dummy CheckZrmosBusy SelectIrq "
     "SelectQpramAddress rdDriverVersion rdUsTimer24b rdSampleTime burnaplpar"},
    {3, true,
     "wrrp wrdp wrlp wrtp shp wrjac wrjvl wrjtvl wrhac wrhvl wrjovr wrsll wrslr wripw wrmpe wrsdec "
     "wrgf wraux wrlpndx wrmcp wrdigo wrasmo uf rifs rasms rdigi"},
    {4, true,
     "rdlp rdlpndx rdaxst rdhac rdhvl rdjac rdjvl rdjtvl rdjovr rdsll rdslr rdipw rdmpe rdsdec "
     "rdgf rdaux rdrpsync rdauxsync rdtpd rdepc rdasmepc rddigo rdasmo rdmcp rdifs rdasms rdf rdap "
     "rdasmecs gettimers"},
    {5, true, "rddp rdaxstf rdrp rdlsm rdtp rddigi rddv rdasmi rdrpd rddigof rddpd rdauxf rdpeaux"},
    {6, true, "rdaxstb rddigob rddigib rdasmob rdasmib wrdigob rdifsb wrasmob rdasmsb"},
    {7, true, "ra jhl cl jhr clv utrovr ol ms ssms js sstps RPtoDP sdels accstop sstvl rs azo"},
    {8, true,
     "jr ja jhi mlr mla mcr mca mhr mha smlr smla smlri smlai smcr smca smhr smha mca3d mcr3d "
     "smca3d smcr3d LdSSplineA LdSSplineR ExeSSpline ssfn ssfni lprs ssf ssfi"},
    {9, true,
     "startcnct stopcnct contcnct stepcnct rdcncts rdcbcnct wrcbcnct getcnctsrclinenr getcnctfh "
     "gettskstr gettskinfo getmsgstr ctru"},
    {10, true, "rdci rdcd wrci wrci_ wrcd ClearCI ClearCI99"},
    {11, true, "wrledrd wrledyl wrledgn rdledrd rdledyl rdledgn rdirqpc"},
    {12, true,
     "wrtrovr rdtrovr wrtrovrst rdtrovrst wrShortProfile rdShortProfile wrtrjerk rdtrjerk wrtrac "
     "rdtrac wrtrvl rdtrvl wrtrtvl rdtrtvl"},
    {13, true,
     "wrJerkRel rdJerkRel wrJerk rdJerk wrdpoffset rddpoffset wrdvoffset rddvoffset wrMDVel "
     "rdMDVel "
     "wrVBError rdVBError wrMaxVel rdMaxVel wrMaxAcc rdMaxAcc wrEffRadius rdEffRadius wrslsp "
     "rdslsp "
     "wrgfaux rdgfaux wrGCR rdGCR wrSpecFunc rdSpecFunc wrControllerFlags rdControllerFlags rdrv "
     "rdPosErr rdPE rdMCiS rdZeroOffset rdptp szp szpa szpr lps cm scp"},
    {14, true,
     "wrModeReg rdModeReg wrnfrax rdnfrax wrErrorReg rdErrorReg wrSplineBlockSize "
     "rdSplineBlockSize wrSampleTimeExpansion rdSampleTimeExpansion rdPldVersion rdOsVersion "
     "rdNumDigIO rdpir rddtv rdZmuStatus rdAsmSecureParams wrAsmSecureParams getEnvStr rdAin"},
    {15, true, "lpr olsr rdlrpr rdldpr rdlmcpr spd spda spdr spvtd spd2d wrBlk rdBlk"},
    {16, true,
     "wrOptionInt rdOptionInt wrOptionDbl rdOptionDbl wrOptionBuf rdOptionBuf freeOptionHandle "
     "wrElCamTable32 wrElCamTable64 rdScannerBufferSize rdScannerStatus rdScannerLsm "
     "rdScannerBuffer SendReqScannerBuffer"},
    {17, true,
     "VelToAOut HeaderToAOut SelectTable rdPcapIndex rdSysVarInt wrSysVarInt rdSysVarDbl "
     "wrSysVarDbl rdAxVarInt wrAxVarInt rdAxVarDbl wrAxVarDbl"},
    {18, true, "chkIbsOption rdIbsActCfg rdIbsActDiag"},
    {19, true,
     "ec_chk_option ec_mxi_attach_master ec_mxi_ioctl_master ec_mxi_ioctl_slave "
     "ec_mxi_ioctl_slave_sync ec_mxi_ioctl_slave_sync_pdo ec_mxi_ioctl_slave_sync_pdo_entry "
     "ec_mxi_ioctl_domain ec_mxi_ioctl_domain_fmmu ec_mxi_ioctl_domain_data "
     "ec_mxi_ioctl_slave_state ec_mxi_ioctl_salve_state"},
    {20, true,
     "wrFilename ecFileToRead ReqSendFileBlock wrFile wrCmdLine wrCmdLineX rdDmesg rdECdiag"},
    {21, true,
     "zrMXI_GetpOSTRACE zrMXI_GetpHANDSHAKE SetOfflineTrace StopTrace rdOsTraceBuffer "
     "wrZmut5Handshake"},
    {22, true,
     "ZMUT5_SetBoardIntRoutine ZMUT5_ResetBoardIntRoutine ZMUT5_SetIntMask "
     "ZMUT5_SimulateInterrupt"},
    {23, false, "ZR_allocPhysMem ZR_readmem CleanServiceData CleanServiceUsers"},
    {24, false,
     "zr_OpenMiniPortDriver zr_GetHwBoardType zr_GetBoardSubSysDev zr_FindPciCards "
     "zr_SelectPciCard zr_CloseMiniPortDriver zrMXI_Open zrMXI_GetpGDC zrMXI_GetpMxiDev "
     "zrMXI_GetpCI "
     "zrMXI_GetpCD zrMXI_GetpSysGlobal zr_GetBusDataSelectedCard zr_GetBusDataSelectedCardText "
     "zr_ElfFileLoad zr_FlashEraseDevice zr_FlashEraseSector zr_Delay zr_LocalCpuWarmReset "
     "zr_LocalCpuSoftReset zr_LocalCpuSoftReset2 zr_FlexReset zr_GetPciBridgeType zr_GetRegBank16m "
     "zrMXI_MonitorWriteData zrMXI_MonitorReadData zrMXI_TxWaitCommandShort zrMXI_TxWaitCommand "
     "zrMXI_RxWaitResult zrMXI_CheckZrMosRunning zrMXI_OpCodeToLink zr_ReadTimer zrMXI_BootFile "
     "zrMXI_RstMxiPtrsShort zrMXI_OpCodeToLinkW zrMXI_LongFromLink zrMXI_OpCodeToLinkMTX "
     "zrMXI_RstMxiPtrs zrMXI_CheckZrmosBusy zrMXI_OpCodeToLinkC zrMXI_OpCodeToLinkZ "
     "zrMXI_ByteToLink zrMXI_LongToLink zrMXI_DoubleToLink zrMXI_WriteLink zrMXI_ByteFromLink "
     "zrMXI_ByteFromLinkVoid zrMXI_DoubleFromLink zrMXI_ReadLink zrMXI_SendAchsTab zr_MapPhysMem "
     "zr_ClearFatalAccessErrors GetAppPointerSCS0 zr_GetAppPointerSCS0 zr_GetDevSizeRAM "
     "zr_GetOffsetDpramMask zrMXI_GetElfEp"},
    {25, false, "WEP IntToPointer DblToPointer CharToPointer PciCardsFound"},
};
// Family 23's two exports with an unused card first.
const char* const kUnusedCardPhysMem = "allocPhysMem freePhysMem";

// Listed exports that the single-card library does not have, so that neither library has them:
// the physical-memory calls of a kit that the virtual bus does not have.
const char* const kNotInTheSingleCardLibrary = "ZR_allocPhysMem ZR_readmem";
// Exported by both libraries beside the families: the message-box printer.
const char* const kBesideTheFamilies = "v_PrintInformation";

// The names of the table of card exports, by the kind of their row.
std::map<std::string, std::string> TableRows() {
    // Keyed by export name, so a second row of the same name would replace the first and the size
    // counts distinct names.
    std::map<std::string, std::string> rows;
// The header is included inside this function, so each of its rows has to expand to a statement
// here. A row of this kind named wrrp becomes rows["wrrp"] = "card"; and its result type,
// parameters and arguments are dropped. A parameter list that contains commas has to come in
// parentheses to count as one macro argument.
#define ZMUT5MC_CARD(result, name, params, args) rows[#name] = "card";
#define ZMUT5MC_START(result, name, params, args) rows[#name] = "start";
#define ZMUT5MC_ANY(result, name, params, args) rows[#name] = "any";
// This kind passes the name alone, so the table holds no signature for it.
#define ZMUT5MC_OWN(name) rows[#name] = "own";
#include "zmut5mc_exports.h"
#undef ZMUT5MC_CARD
#undef ZMUT5MC_START
#undef ZMUT5MC_ANY
#undef ZMUT5MC_OWN
    return rows;
}

// Compares three sets: the names listed above, the symbols the multi-card library defines and
// those of the single-card library.
TEST(Zmut5mcExports, TheFamiliesLessWhatTheSingleCardLibraryLacksAreExportedAndNothingElse) {
    // The two names outside the families go in first, so that a family repeating one of them fails
    // the insertion below.
    std::set<std::string> listed = Words(kUnusedCardPhysMem);
    // The second member of the insertion's result is false when the name is already there, which
    // reports a name listed in two families.
    for (const Family& f : kFamilies)
        for (const std::string& n : Words(f.names)) EXPECT_TRUE(listed.insert(n).second) << n;
    const std::set<std::string> lacking = Words(kNotInTheSingleCardLibrary);
    // Starts with the printer, which belongs to no family and would otherwise show up as an
    // unexpected export.
    std::set<std::string> expected = Words(kBesideTheFamilies);
    // Of family 23 only CleanServiceData and CleanServiceUsers get through this filter, and
    // allocPhysMem and freePhysMem come from the separate text.
    for (const std::string& n : listed)
        if (!lacking.contains(n)) expected.insert(n);

    // Read from the built library file, so the check covers what the linker really exported and
    // not what the header declares.
    const std::set<std::string> multi = DefinedDynamicSymbols(ZMUT5MC_LIBRARY);
    // Equality of the sets catches a missing export as well as an additional one.
    EXPECT_EQ(multi, expected);
    // Not const, because the one permitted difference is erased before the comparison.
    std::set<std::string> single = DefinedDynamicSymbols(ZMUT5_LIBRARY);
    // Keeps the exception list honest: once the single-card library exports one of these names,
    // this fails and the name has to leave kNotInTheSingleCardLibrary.
    for (const std::string& n : lacking) EXPECT_FALSE(single.contains(n)) << n << " is there now";
    single.erase("DllEntryPoint");
    EXPECT_EQ(multi, single);
}

// Checks the rows of the export table against the families, first for presence and then for the
// kind of row where it matters.
TEST(Zmut5mcExports, FamiliesOneToTwentyTwoTakeTheCardTheOthersAreTheSingleCardOnes) {
    const auto rows = TableRows();
    const std::set<std::string> lacking = Words(kNotInTheSingleCardLibrary);
    // Counts the family names that need a row, for the comparison of sizes after the loop.
    std::size_t carded = 0;
    for (const Family& f : kFamilies) {
        for (const std::string& n : Words(f.names)) {
            // These names have no export, so they must neither be looked up nor counted.
            if (lacking.contains(n)) continue;
            // Works both ways: a name of family 5 without a row fails, and so does a name of
            // family 24 that has one.
            EXPECT_EQ(rows.contains(n), f.card_first) << "family " << f.number << ": " << n;
            carded += f.card_first ? 1 : 0;
        }
    }
    // The lookup with at throws when the row is missing, so a lost row fails the test and is not
    // taken for an empty kind.
    for (const std::string& n : Words(kUnusedCardPhysMem)) EXPECT_EQ(rows.at(n), "any");
    // The 2 stands for allocPhysMem and freePhysMem, which have rows but are in no family. The
    // loop above cannot see a row whose name is listed nowhere; such a row makes the left side
    // larger. The sum relies on each name being in one family only, which the first test checks.
    EXPECT_EQ(rows.size(), carded + 2);
    // This list and the next two, 5 + 7 + 3 names, cover the 15 names of family 1. For families 2
    // to 22 only the presence of a row is checked, not its kind.
    for (const char* n : {"MsgToScreen", "ReadLinkStatus", "InitZmuErrorReport", "txbfErrorReport",
                          "BootErrorReport"})
        EXPECT_EQ(rows.at(n), "any") << n;
    for (const char* n : {"zmuinit", "zmuinit2", "zmuinit3", "InitZmuSystem", "InitZmuSystem2",
                          "InitZmuSystem3", "InitZmuSystem4"})
        EXPECT_EQ(rows.at(n), "start") << n;
    for (const char* n : {"CardSelect", "SelectedCard", "ZmuClose"})
        EXPECT_EQ(rows.at(n), "own") << n;
}

// The multi-card list shows these with a pointer behind the card; they keep the single-card
// library's value parameter (the arguments behind the card are the single-card ones).
static_assert(std::is_same_v<decltype(wrModeReg), int32_t(int32_t, int32_t)>);
// The types must match exactly, without conversions, so a pointer in place of the value stops the
// build of this test.
static_assert(std::is_same_v<decltype(wrnfrax), int32_t(int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrErrorReg), int32_t(int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrSplineBlockSize), int32_t(int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrSampleTimeExpansion), int32_t(int32_t, int32_t)>);
// From here on one more argument stands between the card and the value, so the value is the third
// parameter.
static_assert(std::is_same_v<decltype(wrGCR), int32_t(int32_t, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrSpecFunc), int32_t(int32_t, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrControllerFlags), int32_t(int32_t, int32_t, int32_t)>);
// An ordinary call with a whole number would compile for an integer parameter too; comparing the
// function types pins the double.
static_assert(std::is_same_v<decltype(wrMDVel), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrMaxVel), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrMaxAcc), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrEffRadius), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrslsp), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrgfaux), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrVBError), int32_t(int32_t, int32_t, double)>);
static_assert(std::is_same_v<decltype(wrSysVarInt), int32_t(int32_t, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrSysVarDbl), int32_t(int32_t, int32_t, double)>);
// Two arguments stand between the card and the value here, which makes four parameters.
static_assert(std::is_same_v<decltype(wrAxVarInt), int32_t(int32_t, int32_t, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(wrAxVarDbl), int32_t(int32_t, int32_t, int32_t, double)>);
// A few of the card-first forms as the list gives them.
static_assert(std::is_same_v<decltype(wrrp), int32_t(int32_t, ZmuAxisRecord*)>);
// The read counterpart of wrVBError above: the result comes back through the pointer, and the
// return value is left for the status.
static_assert(std::is_same_v<decltype(rdVBError), int32_t(int32_t, int32_t, double*)>);
static_assert(std::is_same_v<decltype(zrMXI_GetpOSTRACE), int32_t(int32_t, void**)>);
// The card is a plain signed number because the callers also pass -1, which closes all cards.
static_assert(std::is_same_v<decltype(ZmuClose), void(int32_t)>);
static_assert(std::is_same_v<decltype(CardSelect), int32_t(int32_t)>);
// Same shape as CardSelect, but the argument is not an added card: the name is in family 24, whose
// exports have no row in the table.
static_assert(std::is_same_v<decltype(zr_ReadTimer), int32_t(int32_t)>);  // link layer unchanged

TEST(Zmut5mcExports, TheLibraryCarriesItsVersionNote) {
    // Read from the library file itself, so the test sees the note that was linked in.
    const auto note = zmu::win::read_version_note(ZMUT5MC_LIBRARY);
    // Stops the test here, since the loop below dereferences the note.
    ASSERT_TRUE(note.has_value());
    // The file version is spelled out, so a new version of the library needs a change here too.
    const std::pair<const char*, const char*> expected[] = {
        {"FileVersion", "2.6.0.64000"},
        {"OriginalFileName", "libzmut5mc.so"},
        {"FileDescription", "ZmuT5 Library Multi Card"},
        {"Comments", "for 64 bit programs"}};
    for (const auto& [key, value] : expected) {
        const std::string* found = note->find(key);
        // A missing key gives a null pointer, so this has to stop the test before the next line
        // dereferences it. A wrong value only records a failure, and the remaining keys are still
        // compared.
        ASSERT_NE(found, nullptr) << key;
        // Compares the text, since the left side is a std::string, and not the addresses.
        EXPECT_EQ(*found, value);
    }
}

}  // namespace
