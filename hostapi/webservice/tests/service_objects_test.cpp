// The test service's object codes on a virtual card, spoken to through the client proxy: before
// InitZmuSystem every object read and write is a fault (the service has no card yet, and an
// answer of 0 would be taken for a value); afterwards CD and CI variable 100, whose number is
// also the library's block-read form, are read and written as single variables. After it all the
// board stops on SIGTERM.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "proxy.h"
#include "test_support.h"

namespace {

using namespace zmut5_test;

TEST(ServiceObjects, BeforeInitializationFaultsAfterItVariableHundredIsItself) {
    ClaimedCards cards(1);
    TempDir state, root;
    const std::string card = std::to_string(cards[0]);
    setenv("ZMU_VCARDS", card.c_str(), 1);
    Child parmake({PARMAKE, "ZMU7100", "SRV", "DIN"}, {}, root.path());
    ASSERT_EQ(parmake.Wait(60000), 0) << parmake.output();
    Child board({ZMUBOARD, "--card", card, "--time", "paced"}, {"XDG_STATE_HOME=" + state.path().string()});
    ASSERT_TRUE(board.WaitFor("card " + card + " running", 60000)) << board.output();
    Child server({TESTSRV, "--card", card, "--root", root.path().string(), "--port", "0"});
    ASSERT_TRUE(server.WaitFor("\n", 30000)) << server.output();
    const std::string first = server.output().substr(0, server.output().find('\n'));
    const std::string url = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);

    zmut5Xapi p;
    zmu::zmut5x::ApplyCallRules(p.soap, 10, false);
    p.soap_endpoint = url.c_str();
    zmut5api__doZmut5OpenResult open{};
    ASSERT_EQ(p.Call<zmut5api__ZmuT5Open>(const_cast<char*>("/dev/zmut5/c/0"), open), SOAP_OK);
    const LONG64 h = open.result.hndl;
    zmut5api__NoResponse none{};
    double d = -1;
    int i = -1;
    EXPECT_NE(p.Call<zmut5api__wrdblobject>(h, exCDSingle, 5, 7.5, none), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rddblobject>(h, exCDSingle, 5, d), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rdintobject>(h, exCISingle, 5, i), SOAP_OK);
    EXPECT_NE(p.Call<zmut5api__rddblobject>(h, exRP, 0, d), SOAP_OK);

    zmut5api__doInitZmuSystemResponse init{};
    ASSERT_EQ(p.Call<zmut5api__InitZmuSystem>(h, const_cast<char*>("system.dat"), init), SOAP_OK);
    ASSERT_EQ(init.result.result, 0);
    for (const int index : {100, 5, 999}) {
        ASSERT_EQ(p.Call<zmut5api__wrdblobject>(h, exCDSingle, index, 9.25 + index, none), SOAP_OK) << index;
        ASSERT_EQ(p.Call<zmut5api__wrintobject>(h, exCISingle, index, 4000 + index, none), SOAP_OK) << index;
    }
    for (const int index : {100, 5, 999}) {
        ASSERT_EQ(p.Call<zmut5api__rddblobject>(h, exCDSingle, index, d), SOAP_OK) << index;
        EXPECT_EQ(d, 9.25 + index) << index;
        ASSERT_EQ(p.Call<zmut5api__rdintobject>(h, exCISingle, index, i), SOAP_OK) << index;
        EXPECT_EQ(i, 4000 + index) << index;
    }
    EXPECT_TRUE(board.EndsOn(SIGTERM, 30000)) << "the board stops on SIGTERM";
}

}  // namespace
