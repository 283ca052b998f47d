// Both libraries export exactly the plain C names of their version scripts, every name the
// development environment's binding table requires of a local library, and their version notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zmu/host/testing/exports.h"
#include "zmu/win/version_note.h"

namespace {

using zmu::host::testing::DefinedDynamicSymbols;
using zmu::host::testing::ScriptNames;

// What the binding table of the development environment requires of a local library: the 114
// names of both variants, the 11 of the local variant, the roles and the trace entries.
const char* const kRequired[] = {
    "BootFile", "burnaplpar", "cl", "contcnct", "getcnctfh", "getcnctsrclinenr", "ja", "jr", "js",
    "lpr", "ol", "olsr", "ra", "rdasmecs", "rdaxst", "rdcd", "rdci", "rdcncts", "rddigi", "rddigo",
    "rddigob", "rddp", "rddpd", "rdtp", "rdtpd", "rdepc", "rddv", "rdifs", "rdldpr", "rdlrpr",
    "rdlmcpr", "rdlsm", "rdrpd", "rs", "startcnct", "stopcnct", "stepcnct", "uf", "wrcd", "wrci",
    "wrdigo", "wrdigob", "wrdp", "wrjac", "wrjtvl", "wrjvl", "wrrp", "rdjovr", "rdtrovr", "rdsdec",
    "ssf", "ssfn", "ssms", "wrOptionInt", "wrjovr", "wrsdec", "wrtrovr", "utrovr", "wrcbcnct",
    "wrOptionDbl", "rdaxstb", "rdrp", "rdrv", "scp", "rdjac", "rdjvl", "rdhvl", "szpa", "wrJerkRel",
    "rdJerkRel", "wrModeReg", "rdModeReg", "wrErrorReg", "rdErrorReg", "ctru", "rdSampleTime",
    "gettskstr", "gettskinfo", "rdOsVersion", "rdPldVersion", "rdNumDigIO", "getEnvStr",
    "zrMXI_OpCodeToLinkMTX", "rdmpe", "rdDriverVersion", "rdZmuStatus", "rdOptionInt", "rdasms",
    "rddigib", "rdigi", "rdmcp", "wrmcp", "wrMDVel", "rdMDVel", "wrEffRadius", "rdEffRadius",
    "rdPosErr", "rdslsp", "wrslsp", "wrdpoffset", "rddpoffset", "wrdvoffset", "rddvoffset",
    "wrgfaux", "rdgfaux", "rdZeroOffset", "rdSysVarInt", "rdSysVarDbl", "wrSysVarInt",
    "wrSysVarDbl", "rdAxVarInt", "rdAxVarDbl", "wrAxVarInt", "wrAxVarDbl",
    // local variant only
    "rdtrovrst", "wrtrovrst", "zrMXI_GetpCI", "rdMCiS", "wrJerk", "rdJerk", "wrtrjerk", "rdptp",
    "rdpir", "rddtv", "rdcbcnct",
    // roles, the secure parameters, the trace entries
    "InitZmuSystem3", "ZmuClose", "ReadLinkStatus", "CardSelect", "txbf2", "rdAsmSecureParams",
    "zrMXI_GetpOSTRACE", "rdOsTraceBuffer"};

struct Library {
    const char* path;
    const char* map;
    std::size_t count;
};
const Library kLibraries[] = {{ZMUT4_LIBRARY, ZMUT4_MAP, 241}, {KT4715_LIBRARY, KT4715_MAP, 230}};

TEST(LinkExports, ExactlyTheListedPlainCNames) {
    for (const Library& l : kLibraries) {
        const std::set<std::string> listed = ScriptNames(l.map);
        EXPECT_EQ(listed.size(), l.count) << l.map;
        EXPECT_EQ(DefinedDynamicSymbols(l.path), listed) << l.path;
    }
}

TEST(LinkExports, EveryNameTheBindingTableRequires) {
    EXPECT_EQ(std::size(kRequired), 114u + 11u + 8u);
    for (const Library& l : kLibraries) {
        const std::set<std::string> exported = DefinedDynamicSymbols(l.path);
        for (const char* name : kRequired)
            EXPECT_TRUE(exported.count(name)) << l.path << ": " << name;
    }
}

TEST(LinkExports, OnlyZmut4HasTheLinkExportsAndLprs) {
    const std::set<std::string> kt = DefinedDynamicSymbols(KT4715_LIBRARY);
    const std::set<std::string> t4 = DefinedDynamicSymbols(ZMUT4_LIBRARY);
    for (const char* name :
         {"OpenLink", "CloseLink", "ReadLink", "WriteLink", "ResetLink", "AnalyseLink", "TestError",
          "TestRead", "TestWrite", "T4Timer", "lprs"}) {
        EXPECT_TRUE(t4.count(name)) << name;
        EXPECT_FALSE(kt.count(name)) << name;
    }
}

TEST(LinkExports, VersionNotes) {
    for (const Library& l : kLibraries) {
        const auto note = zmu::win::read_version_note(l.path);
        ASSERT_TRUE(note.has_value()) << l.path;
        const std::string* version = note->find("FileVersion");
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(*version, "2.60.0.0");  // the development environment's major and minor
    }
}

}  // namespace
