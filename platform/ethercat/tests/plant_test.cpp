// The plant alone, through the interface a master uses: the cabling a bus description makes,
// placements it refuses, the names of the process data, and a frame executed on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/plant.h"

namespace zmu::ethercat {
namespace {

std::unique_ptr<Bus> Parse(const std::string& slaves) {
    std::string error;
    auto bus = ParseBusDescription("ECSIM V1.0\n" + slaves, "t", &error);
    EXPECT_NE(bus, nullptr) << error;
    return bus;
}

// Upstream of every slave of a description, as the plant's port 0 names it.
std::vector<int> Upstreams(Plant& plant) {
    std::vector<int> up;
    for (std::size_t i = 0; i < plant.size(); ++i) up.push_back(plant.slave(i).port(0).neighbour);
    return up;
}

TEST(Plant, PlacementsMakeATreeInRingOrder) {
    const struct {
        const char* slaves;
        std::vector<int> upstream;
    } cases[] = {
        {"EK1100\nEL1014\nEL2004\n", {-1, 0, 1}},  // a line: port B of the previous slave
        {"EK1100\nEL1014\nEK1100 on=0:C\nEL2004\n", {-1, 0, 0, 2}},
        {"EK1122\nEK1100 on=0:D\nEL1014\nAKD on=0:B\nAKD on=0:C\n", {-1, 0, 1, 0, 0}},
        {"EK1122\nAKD on=0:C\nAKD\n", {-1, 0, 1}},
    };
    for (const auto& c : cases) {
        auto bus = Parse(c.slaves);
        ASSERT_NE(bus, nullptr);
        Plant& plant = *bus;
        EXPECT_EQ(Upstreams(plant), c.upstream) << c.slaves;
        // Every slave but the first is named on exactly one port of its upstream.
        for (std::size_t i = 1; i < plant.size(); ++i) {
            int seen = 0;
            const PlantSlave& up = plant.slave(static_cast<std::size_t>(c.upstream[i]));
            for (int p = 1; p < kSlavePorts; ++p)
                seen += up.port(p).neighbour == static_cast<int>(i);
            EXPECT_EQ(seen, 1) << c.slaves << " slave " << i;
        }
        EXPECT_TRUE(plant.slave(0).port(0).to_master);
    }
}

TEST(Plant, PlacementsOutOfRingOrderAreRefused) {
    const struct {
        const char* slaves;
        const char* error;
    } cases[] = {
        {"EK1100 on=0:B\n", "t:2: placement on a slave not yet placed 'on=0:B'"},
        {"EK1100\nEL1014 on=0:A\n", "t:3: malformed placement 'on=0:A'"},
        {"EK1100\nEL1014 on=x:B\n", "t:3: malformed placement 'on=x:B'"},
        {"EK1100\nEL1014 on=0\n", "t:3: malformed placement 'on=0'"},
        {"EK1100\nEL1014 on=0:D\n", "t:3: slave 0 has no port D"},
        {"EL1014\nEL1014 on=0:C\n", "t:3: slave 0 has no port C"},
        // Port B of the coupler is taken by the chain.
        {"EK1100\nEL1014\nEL2004 on=0:B\n",
         "t:4: port B of slave 0 is taken or lies before the ring's end"},
        // The frame passes port D before port C: D cannot follow once C is in use.
        {"EK1122\nAKD on=0:C\nAKD on=0:D\n",
         "t:4: port D of slave 0 is taken or lies before the ring's end"},
        // Slave 1's branch ended at slave 3: slave 1 is off the way back from slave 3.
        {"EK1122\nEK1100 on=0:D\nEL1014\nEK1100 on=0:C\nEL2004 on=1:C\n",
         "t:6: port C of slave 1 is taken or lies before the ring's end"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ParseBusDescription(std::string("ECSIM V1.0\n") + c.slaves, "t", &error), nullptr)
            << c.slaves;
        EXPECT_EQ(error, c.error);
    }
}

TEST(Plant, SlavesCarryTheNamesOfTheirProcessData) {
    auto bus = Parse("EL1014\nEL3064\nEK1814\nAKD\nEL3102\n");
    ASSERT_NE(bus, nullptr);
    Plant& plant = *bus;
    const struct {
        std::size_t slave, sync, pdo;
        int entry;  // -1: the PDO
        const char* name;
    } cases[] = {
        {0, 0, 1, -1, "Channel 2"},
        {0, 0, 1, 0, "Input"},
        {1, 3, 2, -1, "Channel 3"},
        {1, 3, 0, 0, "Underrange"},
        {1, 3, 0, 9, "Value"},
        {1, 3, 0, 5, ""},
        {1, 3, 0, 7, "TxPDO State"},
        {2, 0, 0, -1, "Channel 1"},
        {2, 1, 3, -1, "Channel 4"},  // inputs counted on their own
        {2, 0, 2, 0, "Output"},
        {3, 2, 0, -1, "Outputs (Rx PDO 1600)"},
        {3, 3, 0, -1, "Inputs (Tx PDO 1A00)"},
        {3, 3, 0, 6, "Error code"},
        {4, 3, 0, 0, "Status"},
        {4, 3, 1, 1, "Value"},
    };
    for (const auto& c : cases) {
        const PlantSlave& s = plant.slave(c.slave);
        const std::string name =
            c.entry < 0 ? s.PdoName(c.sync, c.pdo)
                        : s.EntryName(c.sync, c.pdo, static_cast<std::size_t>(c.entry));
        EXPECT_EQ(name, c.name) << "slave " << c.slave << " sync " << c.sync << " pdo " << c.pdo
                                << " entry " << c.entry;
    }
    EXPECT_EQ(plant.slave(0).PdoName(0, 9), "") << "no such PDO";
}

// A frame with one broadcast read of the ESC type register: every slave answers.
TEST(Plant, ExecutesAFrameOnTheWire) {
    auto bus = Parse("EK1100\nEL1014\nAKD\n");
    ASSERT_NE(bus, nullptr);
    Plant& plant = *bus;
    std::uint8_t frame[64] = {};
    frame[12] = 0x88, frame[13] = 0xA4;
    std::uint8_t* d = frame + 16;
    d[0] = 7;  // BRD
    d[6] = 1;  // one byte of register 0x0000
    const std::size_t size = 16 + 10 + 1 + 2;
    ASSERT_TRUE(plant.Execute(frame, size, 1'000'000));
    const std::uint8_t any_type = d[10];
    EXPECT_NE(any_type, 0) << "the ESC types are ORed into the answer";
    EXPECT_EQ(d[11] | d[12] << 8, 3) << "working counter: every slave";
    bus->SetLink(false);
    EXPECT_FALSE(plant.Execute(frame, size, 1'000'000));
    EXPECT_FALSE(plant.link());
}

}  // namespace
}  // namespace zmu::ethercat
