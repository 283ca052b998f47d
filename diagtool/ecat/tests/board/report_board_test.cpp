// `diagtool --report ethercat` on a virtual card with a simulated bus of every device row: the
// declarations it prints, compiled into a task program, read the inputs the bus file gives the
// EL1014 (0x5) and the task copies them into CI words. This proves the addresses, not only the text.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "board_session.h"
#include "zmu/wire/ethercat.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;

bool Eventually(const std::function<bool()>& ok, int seconds = 60) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The declaration part of the report: from "// EtherCAT declarations" to the closing separator.
std::string Declarations(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "// EtherCAT declarations") inside = true;
        if (inside && line.rfind("----", 0) == 0) break;
        if (inside) out += line + "\n";
    }
    return out;
}

// The name of the first declaration of `type` in the block of the slave comment `slave`.
std::string NameIn(const std::string& decls, const std::string& slave, const std::string& type) {
    std::istringstream in(decls);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("// Slave ", 0) == 0) inside = line.find(slave) != std::string::npos;
        if (!inside || line.rfind("var ", 0) != 0) continue;
        if (line.find(": " + type + " ") == std::string::npos) continue;
        std::string name = line.substr(4, line.find(':') - 4);
        return name.substr(0, name.find(' '));
    }
    return {};
}

TEST(EcReportBoard, DeclaredInputsReadWhatTheBusSets) {
    BoardSession session("", {"--ecbus", EVERY_ROW_BUS});
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    ASSERT_TRUE(Eventually([] { return ec_chk_option() == 1; }));
    const std::int32_t master = ec_mxi_attach_master(0);
    ASSERT_NE(master, 0);
    ASSERT_TRUE(Eventually([&] {
        wire::ec_ioctl_domain_t in{};
        return ec_mxi_ioctl_domain(master, 0, &in) == 0 && in.working_counter != 0 &&
               in.working_counter == in.expected_working_counter;
    })) << session.log();
    wire::ec_ioctl_master_t record{};
    ASSERT_EQ(ec_mxi_ioctl_master(master, &record), 0);
    EXPECT_EQ(record.phase, 2u) << "the running master reads as in operation";

    Child diag({DIAGTOOL, "--card", std::to_string(session.card()), "--report", "ethercat", "--esi-dir",
                ESI_CATALOGUE});
    ASSERT_EQ(diag.Wait(120000), 0) << diag.output();
    const std::string report = diag.output();
    EXPECT_EQ(report.find("master offset"), std::string::npos) << report;
    const std::string decls = Declarations(report);
    // The EL1014's four input bits as one packed byte, and its first bit alone.
    const std::string packed = NameIn(decls, "(EL1014 - Inputs)", "integer");
    const std::string bit0 = NameIn(decls, "(EL1014 - Inputs)", "boolean");
    ASSERT_FALSE(packed.empty()) << decls;
    ASSERT_FALSE(bit0.empty()) << decls;

    const std::string source = decls +
                               "BEGIN\n"
                               "  CI[0] := 0;\n"
                               "  CI[1] := " + packed + ";\n"
                               "  CI[2] := 0;\n"
                               "  IF " + bit0 + " THEN CI[2] := 1;\n"
                               "  CI[0] := 1;\n"
                               "END.\n";
    const std::string src = (session.work() / "ecreport.src").string();
    std::ofstream(src) << source;
    Child kvcc({KVCC, "--sysdat", (session.work() / "system.dat").string(), "--task", "1", src}, {},
               session.work().path());
    ASSERT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    const std::string file = src.substr(0, src.rfind('.')) + ".CNC";
    ASSERT_EQ(txbf2(file.c_str()), 0);
    ASSERT_EQ(startcnct(1), 1);
    std::int32_t ci[3] = {-1, -1, -1};  // rdci reads values[index] of the caller's array
    ZmuTaskStatus status{};
    EXPECT_TRUE(Eventually([&] {
        rdcncts(1, &status);
        rdci(0, ci);
        return ci[0] == 1 || status.error != 0;
    })) << session.log();
    EXPECT_EQ(status.error, 0) << session.log();
    rdci(1, ci);
    rdci(2, ci);
    EXPECT_EQ(ci[1], 0x5);
    EXPECT_EQ(ci[2], 1);
}

}  // namespace
