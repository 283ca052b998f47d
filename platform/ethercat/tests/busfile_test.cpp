// The bus description file: accepted forms and every refusal naming file and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/catalogue.h"

namespace zmu::ethercat {
namespace {

// Mixes line ends with and without a carriage return, a comment line, a blank line and trailing
// comments. Only device lines take a position, counted from 0, so the first identity line becomes
// slave 1.
TEST(BusFile, NamesIdentitiesAndSettings) {
    std::string error;
    auto bus = ParseBusDescription(
        "ECSIM V1.0\r\n"
        "# a coupler and what hangs on it\n"
        "EK1100\n"
        "\n"
        "0x2:0x03F63052 inputs=0x5   # EL1014 by identity\n"
        "0x2:0x13893052:0x00010000\n"
        "AKD serial=17 alias=3 delay=4 drift=-20 sdo_latency=0 wire_delay=250000\n",
        "bus.ecbus", &error);
    ASSERT_NE(bus, nullptr) << error;
    // A fatal check, because the lines below index slaves up to 3.
    ASSERT_EQ(bus->size(), 4u);
    EXPECT_EQ(bus->slave(1).device().name, "EL1014");
    EXPECT_EQ(bus->slave(1).settings().inputs, 5u);
    // The optional third part of an identity is the revision.
    EXPECT_EQ(bus->slave(2).revision(), 0x00010000u);
    EXPECT_EQ(bus->slave(3).settings().serial, 17u);
    EXPECT_EQ(bus->slave(3).settings().alias, 3);
    EXPECT_EQ(bus->slave(3).settings().transport_delay, 4u);
    EXPECT_EQ(bus->slave(3).settings().drift_ppm, -20);
    EXPECT_EQ(bus->slave(3).settings().wire_delay_ns, 250000u);
}

TEST(BusFile, RefusalsNameTheFileAndLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "f:1: first line must be 'ECSIM V1.0'"},
        {"ECSIM V2.0\n", "f:1: first line must be 'ECSIM V1.0'"},
        {"ECSIM V1.0\nEK1100\nEL9999\n", "f:3: unknown device 'EL9999'"},
        {"ECSIM V1.0\n0x2:0x1\n", "f:2: unknown device '0x2:0x1'"},
        {"ECSIM V1.0\n0x2:zz\n", "f:2: malformed identity '0x2:zz'"},
        {"ECSIM V1.0\n0x2:0x1:0x2:0x3\n", "f:2: malformed identity '0x2:0x1:0x2:0x3'"},
        {"ECSIM V1.0\n0x2:0x123456789\n", "f:2: malformed identity '0x2:0x123456789'"},
        {"ECSIM V1.0\nAKD delay=16\n", "f:2: setting out of range 'delay=16'"},
        {"ECSIM V1.0\nAKD wire_delay=10000001\n",
         "f:2: setting out of range 'wire_delay=10000001'"},
        {"ECSIM V1.0\nAKD colour=1\n", "f:2: unknown setting 'colour'"},
        {"ECSIM V1.0\nAKD serial\n", "f:2: malformed setting 'serial'"},
        {"ECSIM V1.0\nAKD serial=12x\n", "f:2: malformed setting 'serial=12x'"},
    };
    for (const auto& c : cases) {
        // A fresh string per case keeps an earlier message from satisfying the check.
        std::string error;
        EXPECT_EQ(ParseBusDescription(c.text, "f", &error), nullptr) << c.text;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The long line would also be an unknown device; the expected message shows that length is
    // judged first and that the text is not quoted.
    EXPECT_EQ(ParseBusDescription("ECSIM V1.0\n" + std::string(2000, 'A'), "f", &error), nullptr);
    EXPECT_EQ(error, "f:2: line too long");
    std::string many = "ECSIM V1.0\n";
    for (int i = 0; i < 513; ++i) many += "EL1014\n";
    EXPECT_EQ(ParseBusDescription(many, "f", &error), nullptr);
    EXPECT_EQ(error, "f:514: more than 512 slaves");
    EXPECT_EQ(LoadBusFile("/nonexistent/bus", &error), nullptr);
    EXPECT_EQ(error, "/nonexistent/bus:0: cannot open the file");
}

// Bytes of the file that would not print (a NUL, an escape) are written as \xHH in the message.
TEST(BusFile, ControlBytesOfTheFileAreEscapedInMessages) {
    std::string error;
    // The NUL is added as a single char, since a string literal converted to std::string would end
    // there.
    const std::string text = std::string("ECSIM V1.0\nEL") + '\0' + "9\x1b[2J\x7f\n";
    EXPECT_EQ(ParseBusDescription(text, "f", &error), nullptr);
    // The 9 after \x00 is the file's own character: an escape has exactly two digits, and
    // printable bytes such as [2J pass unchanged.
    EXPECT_EQ(error, "f:2: unknown device 'EL\\x009\\x1B[2J\\x7F'");
}

// Only a regular file is read: a directory, a FIFO or a device is refused at once, never waited on.
TEST(BusFile, OnlyARegularFileIsRead) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zmu-busfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo";
    // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang the
    // test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string(dir), std::string("/dev/zero")}) {
        std::string error;
        // Non-fatal checks let the loop finish and the cleanup below run even when a path fails.
        EXPECT_EQ(LoadBusFile(path, &error), nullptr) << path;
        EXPECT_EQ(error, path + ":0: not a regular file");
    }
    // The FIFO goes first, as rmdir removes only an empty directory.
    unlink(fifo.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace zmu::ethercat
