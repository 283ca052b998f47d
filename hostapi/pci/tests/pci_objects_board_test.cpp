// PCI objects end to end: the board program simulates two further PCI cards beside the
// controller (--pci-card). The library's session start copies the configuration headers of its
// bus scan into the controller's configuration table, which therefore lists both cards after the
// controller itself. A QPL program compiled with kvcc reads a register of the first card through
// a PCI memory object and writes registers through PCI memory and I/O objects; the host reaches
// the same registers through its own object accesses. Addresses outside the cards' windows are
// refused, to the host with 16 and to a task with error 512.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "board_session.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/mxidev.h"

namespace {

using namespace zmut5_test;

// The cards: vendor 0x10B5 device 0x9050 with 256 bytes of memory registers and 32 I/O ports;
// vendor 0x1234 device 0x5678 with 64 bytes of memory registers.
const std::vector<std::string> kCards{"--pci-card", "10b5:9050,mem@e0001000+256,io@d000+32",
                                      "--pci-card", "1234:5678,mem@e0100000+64"};
constexpr std::int32_t kFirst = 0x10B59050;  // DN: vendor × 65536 + device
constexpr std::int32_t kSecond = 0x12345678;
constexpr std::int32_t kBar0 = 1 * 65536 + 0;  // I: the first matching card, base register 0
constexpr std::int32_t kBar1 = 1 * 65536 + 1;
constexpr std::int32_t kBnIo = 100, kBnMemory = 200;
constexpr std::int32_t kTask = 1;

bool Eventually(const std::function<bool()>& ok, int seconds = 30) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::int32_t HostWrite(std::int32_t bn, std::int32_t dn, std::int32_t i, std::int32_t si,
                       std::int32_t v) {
    ATDescriptor d{0, 2, 3, bn, dn, i, si};
    return wrOptionInt(&d, &v);
}
// The register's value, or the refusal's code as a negative number.
std::int64_t HostRead(std::int32_t bn, std::int32_t dn, std::int32_t i, std::int32_t si) {
    ATDescriptor d{0, 1, 3, bn, dn, i, si};
    std::int32_t v = -1;
    const std::int32_t r = rdOptionInt(&d, &v);
    return r == 4 ? v : -std::int64_t{r};
}

std::uint32_t Word(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Compiles `source` for the task with kvcc; the task code file, empty on a compile error.
std::string Compile(BoardSession& board, const std::string& name, const std::string& source) {
    const std::filesystem::path src = board.work().path() / name;
    std::ofstream(src) << source;
    Child kvcc({KVCC, "--sysdat", (board.work().path() / "system.dat").string(), "--task",
                std::to_string(kTask), src.string()},
               {}, board.work().path());
    EXPECT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    return (board.work().path() / src.stem()).string() + ".CNC";
}

struct TaskEnd {
    bool ended = false;
    std::int32_t error = 0;
};
// Downloads and starts the task; waits until it has set CI 0 to 1 at its end, or stopped with
// an error.
TaskEnd RunTask(const std::string& file) {
    TaskEnd end;
    std::int32_t zero = 0;
    if (txbf2(file.c_str()) != 0 || wrci(0, &zero) != 1 || startcnct(kTask) != 1) return end;
    end.ended = Eventually([&] {
        ZmuTaskStatus s{};
        std::int32_t ci0 = 0;
        rdcncts(kTask, &s);
        end.error = s.error;
        return (rdci(0, &ci0) == 1 && ci0 == 1) || s.error != 0;
    });
    return end;
}

TEST(PciObjectsOnTheBoard, TheConfigurationTableListsTheSimulatedCards) {
    BoardSession board("NumberAxis=1\n", kCards);
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    const zmu::board::vcard::Card card = zmu::board::vcard::Card::open(board.card());
    const auto& dev = *reinterpret_cast<const zmu::wire::MxiDev*>(card.ram());
    ASSERT_EQ(dev.pcicfgsize, zmu::wire::kPciCfgAreaSize);
    const std::uint32_t at =
        static_cast<std::uint32_t>(dev.pcicfgpos) & zmu::wire::kMxiPositionMask;
    ASSERT_LT(at + zmu::wire::kPciCfgAreaSize, card.ram_size());
    const std::uint8_t* table = card.ram() + at;
    // The controller card, then its two neighbours with their base address registers; then the
    // table is empty.
    EXPECT_EQ(Word(table), 0x0180102Fu);
    EXPECT_EQ(Word(table + 64), 0x905010B5u);
    EXPECT_EQ(Word(table + 64 + 16), 0xE0001000u);
    EXPECT_EQ(Word(table + 64 + 20), 0xD001u);  // an I/O register
    EXPECT_EQ(Word(table + 128), 0x56781234u);
    EXPECT_EQ(Word(table + 128 + 16), 0xE0100000u);
    EXPECT_EQ(Word(table + 192), 0u);
}

TEST(PciObjectsOnTheBoard, ACompiledProgramReachesTheRegistersOfASimulatedCard) {
    BoardSession board("NumberAxis=1\n", kCards);
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    ASSERT_EQ(HostWrite(kBnMemory, kFirst, kBar0, 16, 0x12345), 4);
    ASSERT_EQ(HostWrite(kBnMemory, kSecond, kBar0, 60, 77), 4);

    const std::string program =
        "VAR\n"
        "  seen : INTEGER AT %ID 200.280334416.65536.16;\n"
        "  done : INTEGER AT %QD 200.280334416.65536.20;\n"
        "  port : INTEGER AT %QD 100.280334416.65537.4;\n"
        "  other : INTEGER AT %ID 200.305419896.65536.60;\n"
        "BEGIN\n"
        "  done := seen + 1;\n"
        "  port := seen * 2;\n"
        "  CI[3] := other;\n"
        "  CI[0] := 1;\n"
        "END.\n";
    const TaskEnd end = RunTask(Compile(board, "pci.src", program));
    ASSERT_TRUE(end.ended) << board.log();
    EXPECT_EQ(end.error, 0) << board.log();
    EXPECT_EQ(HostRead(kBnMemory, kFirst, kBar0, 20), 0x12346);
    EXPECT_EQ(HostRead(kBnIo, kFirst, kBar1, 4), 2 * 0x12345);
    std::int32_t ci[4] = {-1, -1, -1, -1};  // rdci reads variable 3 into ci[3]
    ASSERT_EQ(rdci(3, ci), 1);
    EXPECT_EQ(ci[3], 77);
    // The card's memory registers end at byte 256, the second card's at 64. (I/O addresses
    // below 64 KiB always reach a port.)
    EXPECT_EQ(HostRead(kBnMemory, kFirst, kBar0, 256), -16);
    EXPECT_EQ(HostRead(kBnMemory, kSecond, kBar0, 64), -16);
    EXPECT_EQ(HostRead(kBnMemory, kFirst, 2 * 65536, 0), -16) << "no second card of that kind";

    // A task's access outside the windows stops it with the object error.
    const std::string outside =
        "VAR\n"
        "  beyond : INTEGER AT %QD 200.280334416.65536.256;\n"
        "BEGIN\n"
        "  beyond := 1;\n"
        "  CI[0] := 1;\n"
        "END.\n";
    const TaskEnd refused = RunTask(Compile(board, "outside.src", outside));
    ASSERT_TRUE(refused.ended) << board.log();
    EXPECT_EQ(refused.error, 512);
    EXPECT_TRUE(board.WaitForLog("QPL (Bool/Int/Flt)-Write failed! 16", 10000)) << board.log();
}

}  // namespace
