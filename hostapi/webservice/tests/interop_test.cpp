// Interoperability with a second, independent SOAP implementation: Perl's SOAP::Lite (Debian:
// libsoap-lite-perl) decodes the library's requests and answers them with responses it encodes
// itself, computed from what it decoded. Skipped, with a message, when Perl or SOAP::Lite is
// missing, except in CI (CI=true), which installs it: there its absence fails the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection.h"
#include "zmut5x.h"

extern char** environ;

namespace zmu::zmut5x {
namespace {

bool PerlSoapLiteInstalled() {
    return std::system("perl -MSOAP::Lite -MHTTP::Daemon -MMIME::Base64 -e 1 >/dev/null 2>&1") == 0;
}

// The Perl peer as a child process; its first line is its port.
class PerlPeer {
  public:
    PerlPeer() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char perl[] = "perl";
        char script[] = INTEROP_PEER;
        char* argv[] = {perl, script, nullptr};
        if (posix_spawnp(&pid_, "perl", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[32] = {};
        if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) port_ = std::atoi(line);
        if (f != nullptr) std::fclose(f);
    }
    ~PerlPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    bool running() const { return pid_ > 0 && port_ > 0; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class Interop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PerlSoapLiteInstalled()) {
            // CI installs it (scripts/bootstrap): there a missing peer is a failure, not a skip.
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << "Perl's SOAP::Lite is not installed (Debian package libsoap-lite-perl), "
                          "which scripts/bootstrap installs for CI";
            GTEST_SKIP()
                << "Perl's SOAP::Lite is not installed (Debian package libsoap-lite-perl); "
                   "the interop test with a second SOAP implementation is skipped";
        }
        peer_ = std::make_unique<PerlPeer>();
        ASSERT_TRUE(peer_->running());
        std::int32_t result = -1;
        c_.reset(OpenConnection(peer_->url().c_str(), "/dev/zmut5/c/0", 5, &result));
        ASSERT_NE(c_, nullptr);
        ASSERT_EQ(result, 0) << "the open through SOAP::Lite";
        c_->errors = 0;
    }
    void TearDown() override {
        if (c_) {
            EXPECT_EQ(CloseConnection(c_.release()), 0)
                << "the remote handle as SOAP::Lite gave it";
        }
    }
    template <class Call>
    std::int32_t Run(Call call) {
        return RunFrame(*c_, "interop", call);
    }

    std::unique_ptr<PerlPeer> peer_;
    std::unique_ptr<ZmuT5XConnection> c_;
};

TEST_F(Interop, ValuesBothWays) {
    EXPECT_EQ(c_->hndl, 14001);  // from the length of the device name SOAP::Lite decoded
    int v = 0;
    EXPECT_EQ(Run([&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(c_->hndl, exERRORREG, 3, v); }),
              0);
    EXPECT_EQ(v, 1003);
    double d = 0;
    EXPECT_EQ(Run([&](zmut5Xapi& p) { p.Call<zmut5api__rddblobject>(c_->hndl, exRP, 3, d); }), 0);
    EXPECT_EQ(d, 0.75);
    LONG64 opened = 0;
    EXPECT_EQ(Run([&](zmut5Xapi& p) {
                  p.Call<zmut5api__fopenX>(const_cast<char*>("\xE9t"), const_cast<char*>("r"),
                                           opened);
              }),
              0);
    EXPECT_EQ(opened, 233 * 1000 + 2);  // the byte 0xE9 arrived as the one character 233
}

TEST_F(Interop, ArraysBytesAndStructures) {
    unsigned char name[] = "TASK1.TSK";
    ByteArray bytes{name, 9};
    int r = 0;
    EXPECT_EQ(
        Run([&](zmut5Xapi& p) { p.Call<zmut5api__writeBuffer>(c_->hndl, exTXBF, &bytes, r); }), 0);
    EXPECT_EQ(r, 901);
    int axes[] = {4, 5, 6};
    IntegerArray asx{axes, 3};
    zmut5api__NoResponse none;
    EXPECT_EQ(Run([&](zmut5Xapi& p) {
                  p.Call<zmut5api__fAs>(c_->hndl, exCL, &asx, none);
                  if (p.soap->error) ADD_FAILURE() << FaultText(p.soap);
              }),
              0);
    zmut5api__doInitZmuSystemResponse init;
    EXPECT_EQ(Run([&](zmut5Xapi& p) {
                  p.Call<zmut5api__InitZmuSystem>(c_->hndl, const_cast<char*>("SYSTEM.DAT"), init);
                  if (p.soap->error) {
                      ADD_FAILURE() << FaultText(p.soap);
                      return;
                  }
                  ASSERT_EQ(init.result.tsrp.count, 2);
                  EXPECT_EQ(init.result.tsrp.items[1].an, 1);
                  EXPECT_EQ(init.result.tsrp.items[1].tp, -2.25);
                  EXPECT_STREQ(init.result.rosi.revision, "SYSTEM.DAT");
                  EXPECT_EQ(init.result.BoardType, 3);
              }),
              0);
}

// SOAP::Lite writes an array that the response holds twice in full at its first place, a member
// the library does not know, with an id, and "tsrp" refers to it by href: the records arrive.
TEST_F(Interop, RecordsByReference) {
    zmut5api__doInitZmuSystemResponse init;
    EXPECT_EQ(Run([&](zmut5Xapi& p) {
                  p.Call<zmut5api__InitZmuSystem>(c_->hndl, const_cast<char*>("SHARED.DAT"), init);
                  if (p.soap->error) {
                      ADD_FAILURE() << FaultText(p.soap);
                      return;
                  }
                  ASSERT_EQ(init.result.tsrp.count, 2);
                  EXPECT_EQ(init.result.tsrp.items[0].tp, 1.5);
                  EXPECT_EQ(init.result.tsrp.items[1].an, 1);
                  EXPECT_EQ(init.result.tsrp.items[1].tp, -2.25);
              }),
              0);
}

TEST_F(Interop, FaultsOfTheOtherImplementation) {
    int v = 0;
    EXPECT_EQ(Run([&](zmut5Xapi& p) {
                  p.Call<zmut5api__rdbitobject>(c_->hndl, exAIN, 0, 0, v);
                  EXPECT_NE(FaultText(p.soap).find("no such bit"), std::string::npos)
                      << FaultText(p.soap);
              }),
              1);
    EXPECT_EQ(c_->errors, 1);
}

}  // namespace
}  // namespace zmu::zmut5x
