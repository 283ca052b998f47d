// `diagtool --report ethercat` on a virtual card with a simulated bus of every device row: the
// declarations it prints, compiled into a task program, read the inputs the bus file gives the
// EL1014 (0x5) and the task copies them into CI words. This proves the addresses, not only the
// text. On a bus with two drives the axes run, the drives' declared entries are where the
// controller registered them: what the controller reads and writes is found there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The name of the declaration of the entry `entry` (its name as the declarations write it, after
// the slave's) in the block of the slave at `position` and `direction` ("Inputs" or "Outputs").
std::string VarIn(const std::string& decls, int position, const std::string& direction,
                  const std::string& entry) {
    std::istringstream in(decls);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("// Slave ", 0) == 0)
            inside = line.rfind("// Slave " + std::to_string(position) + " (", 0) == 0 &&
                     line.find(" - " + direction + ")") != std::string::npos;
        if (!inside || line.rfind("var ", 0) != 0) continue;
        std::string name = line.substr(4, line.find(':') - 4);
        name = name.substr(0, name.find(' '));
        if (name.size() > entry.size() &&
            name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '_')
            return name;
    }
    return {};
}

// Runs `source` as task 1 and returns CI words 1 to `words` once the task has set CI 0 to 1.
std::vector<std::int32_t> RunTask(BoardSession& session, const std::string& source, int words) {
    const std::string src = (session.work() / "ecreport.src").string();
    std::ofstream(src) << source;
    Child kvcc({KVCC, "--sysdat", (session.work() / "system.dat").string(), "--task", "1", src}, {},
               session.work().path());
    EXPECT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    const std::string file = src.substr(0, src.rfind('.')) + ".CNC";
    EXPECT_EQ(txbf2(file.c_str()), 0);
    EXPECT_EQ(startcnct(1), 1);
    std::vector<std::int32_t> ci(static_cast<std::size_t>(words) + 1,
                                 -1);  // rdci reads values[index]
    ZmuTaskStatus status{};
    EXPECT_TRUE(Eventually([&] {
        rdcncts(1, &status);
        rdci(0, ci.data());
        return ci[0] == 1 || status.error != 0;
    })) << session.log();
    EXPECT_EQ(status.error, 0) << session.log();
    for (int i = 1; i <= words; ++i) rdci(i, ci.data());
    return {ci.begin() + 1, ci.end()};
}

std::string Report(BoardSession& session) {
    Child diag({DIAGTOOL, "--card", std::to_string(session.card()), "--report", "ethercat",
                "--esi-dir", ESI_CATALOGUE});
    EXPECT_EQ(diag.Wait(120000), 0) << diag.output();
    return diag.output();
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

    const std::string report = Report(session);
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
                               "  CI[1] := " +
                               packed +
                               ";\n"
                               "  CI[2] := 0;\n"
                               "  IF " +
                               bit0 +
                               " THEN CI[2] := 1;\n"
                               "  CI[0] := 1;\n"
                               "END.\n";
    const std::vector<std::int32_t> ci = RunTask(session, source, 2);
    EXPECT_EQ(ci[0], 0x5);
    EXPECT_EQ(ci[1], 1);
}

// The byte of the declared address of `var` ("AT %..ECBus.PD_DOMAIN_n.BYTE.BIT").
int ByteOf(const std::string& decls, const std::string& var) {
    std::istringstream in(decls);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("var " + var + " ", 0) != 0) continue;
        const std::size_t domain = line.find("PD_DOMAIN_");
        if (domain == std::string::npos) return -1;
        const std::size_t dot = line.find('.', domain);
        return std::stoi(line.substr(dot + 1));
    }
    return -1;
}

// Two servo drives that the axes run (boot keys MT0=100 and MT1=100): the controller registered
// their entries itself, with a mapping of its own (gaps included). Each axis stands at a position
// of its own. At the declared input addresses the task reads each drive's actual position (from
// which the controller takes the axis's real position); at the declared output addresses the
// output image holds the target position the controller wrote there, which the drive has reached.
TEST(EcReportBoard, DeclaredDriveEntriesLieWhereTheControllerRegisteredThem) {
    BoardSession session("MT0=100\nMT1=100\n", {"--ecbus", DRIVES_BUS});
    ASSERT_TRUE(session.ok()) << session.status() << session.log();
    ZmuAxisRecord r[2]{};
    const auto status = [&](int a) {
        r[a].an = a;
        return rdaxstf(&r[a]) == 1 ? r[a].axst : -1;
    };
    constexpr std::int32_t kDriveNotReady = 0x4, kProfileEnd = 0x1000;
    ASSERT_TRUE(Eventually([&] {
        return status(0) >= 0 && !(status(0) & kDriveNotReady) && !(status(1) & kDriveNotReady);
    })) << session.log();
    std::int32_t axes[3] = {2, 0, 1};
    ASSERT_EQ(cl(axes), 1);
    const double target[2] = {12000.0, -7000.0};
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        r[a].jac = 2e6;
        r[a].jvl = 2e5;
        ASSERT_EQ(wrjac(&r[a]), 1);
        ASSERT_EQ(wrjvl(&r[a]), 1);
        r[a].tp = target[a];
    }
    ASSERT_EQ(ja(axes, r), 1);
    for (int a = 0; a < 2; ++a)
        ASSERT_TRUE(Eventually([&] {
            return rdrp(&r[a]) == 1 && (status(a) & kProfileEnd) && r[a].rp == target[a];
        })) << "axis "
            << a << " rp " << double{r[a].rp} << session.log();

    const std::string report = Report(session);
    EXPECT_EQ(report.find("master offset"), std::string::npos) << report;
    const std::string decls = Declarations(report);
    std::string source = decls + "BEGIN\n  CI[0] := 0;\n";
    std::vector<std::string> targets;
    for (int drive : {3, 4}) {  // the ring positions of the two drives in the bus file
        const std::string actual = VarIn(decls, drive, "Inputs", "Position_actual_value");
        targets.push_back(VarIn(decls, drive, "Outputs", "Target_position"));
        ASSERT_FALSE(actual.empty()) << drive << "\n" << decls;
        ASSERT_FALSE(targets.back().empty()) << drive << "\n" << decls;
        source += "  CI[" + std::to_string(drive - 2) + "] := " + actual + ";\n";
    }
    source += "  CI[0] := 1;\nEND.\n";
    const std::vector<std::int32_t> actual = RunTask(session, source, 2);

    // The output image as the master holds it (a task may not read outputs).
    const std::int32_t master = ec_mxi_attach_master(0);
    ASSERT_NE(master, 0);
    wire::ec_ioctl_domain_t domain{};
    ASSERT_EQ(ec_mxi_ioctl_domain(master, 1, &domain), 0);
    std::vector<std::uint8_t> outputs(domain.data_size, 0);
    ASSERT_EQ(ec_mxi_ioctl_domain_data(master, 1, static_cast<std::int32_t>(outputs.size()),
                                       outputs.data()),
              0);
    for (std::size_t d = 0; d < 2; ++d) {
        const int at = ByteOf(decls, targets[d]);
        ASSERT_TRUE(at >= 0 && static_cast<std::size_t>(at) + 4 <= outputs.size())
            << targets[d] << " " << at;
        std::int32_t wanted = 0;
        std::memcpy(&wanted, outputs.data() + at, sizeof wanted);
        EXPECT_EQ(wanted, actual[d]) << targets[d];
    }
    // The two drives stand where the two axes stand, in either order of the axes (the drive
    // counts a multiple of the axis's units).
    EXPECT_NE(actual[0], 0);
    EXPECT_TRUE(std::int64_t{actual[0]} * -7000 == std::int64_t{actual[1]} * 12000 ||
                std::int64_t{actual[0]} * 12000 == std::int64_t{actual[1]} * -7000)
        << actual[0] << " " << actual[1];
}

}  // namespace
