// The Interbus panel's model: decoding and numbering, both trees, the QPL view (checked by the
// compiler), the configuration file, damaged blocks, the clipboard limit and the requests with
// their busy budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fake_port.h"
#include "zmu/diagctrl/interbus.h"
#include "zmu/simboard/fieldpeers.h"

namespace {

using namespace zmu::diagctrl;
using namespace zmu::diagctrl::ibs;
namespace fs = std::filesystem;

// A valid configuration block of (id, length code) entries.
Block Config(const std::vector<std::pair<int, int>>& devices, std::int32_t count = -1) {
    // Value-initialised, so the entries behind the listed devices are zero and tests can rely on
    // what they did not set.
    Block b{};
    std::memcpy(b.data() + layout::kIdentOffset, layout::kIdent, sizeof layout::kIdent);
    // A negative count means "as many as listed". A count from 0 up is stored unchecked, which
    // lets a test claim 100000 devices with a single entry in the block.
    const std::int32_t n = count >= 0 ? count : static_cast<std::int32_t>(devices.size());
    std::memcpy(b.data() + layout::kCountOffset, &n, 4);
    // The loop stops at kMaxDevices as well, so a longer list cannot write past the block.
    for (std::size_t k = 0; k < devices.size() && k < layout::kMaxDevices; ++k) {
        // The pair is (id, length code), but the block holds the length code first: {190, 9}
        // becomes the bytes 9, 190.
        b[layout::kDevicesOffset + 2 * k] = static_cast<std::uint8_t>(devices[k].second);
        b[layout::kDevicesOffset + 2 * k + 1] = static_cast<std::uint8_t>(devices[k].first);
    }
    return b;
}

// A scratch directory that lives as long as the object. The process id keeps parallel test
// processes apart, but two objects alive at once in one process would share the path, and the
// first destroyed would delete the other's files. The error_code overload keeps the destructor
// from throwing when the removal fails.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("diagctrl-ibs-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(InterbusTables, LengthCodesAndIds) {
    // Indexed by the length code. Code 16 already gives 65535, the same answer as the codes 24 to
    // 31 that lie behind the table.
    const int bits[] = {0, 16, 32, 48,  64,    80,  128, 144, 4,   8,   12,  24,
                        1, 2,  96, 112, 65535, 416, 256, 384, 512, 160, 192, 224};
    for (int c = 0; c < 24; ++c) EXPECT_EQ(LengthCodeBits(c), bits[c]) << c;
    for (int c = 24; c < 32; ++c) EXPECT_EQ(LengthCodeBits(c), 65535) << c;
    EXPECT_EQ(IdTable().size(), 86u);
    EXPECT_STREQ(LookupId(0x53).name, "AI²O²");
    EXPECT_STREQ(LookupId(56).description, "µP_Not_Ready (with register locking) remote bus");
    EXPECT_STREQ(LookupId(100).name, "Unknown");
    EXPECT_STREQ(LookupId(100).description, "Device not contained in device list");
    // Both edges of the local-bus range are checked: 64 to 223 are local devices, the ids below
    // and above it open a segment.
    EXPECT_TRUE(IsSegmentDevice(63));
    EXPECT_FALSE(IsSegmentDevice(64));
    EXPECT_FALSE(IsSegmentDevice(223));
    EXPECT_TRUE(IsSegmentDevice(224));
}

TEST(InterbusDecode, NumberingTextsAndEntries) {
    // A segment device starts a new first number with .0 and the local devices after it count up:
    // 12 is 1.0, then 190, 189 and 191 are 1.1 to 1.3, and 224 opens 2.0.
    const auto d = Decode(Config({{12, 0}, {190, 9}, {189, 8}, {191, 7}, {224, 1}}));
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(DeviceText(d[0]), "1.0 BK ID=12 (0xc)");
    EXPECT_EQ(DeviceText(d[1]), "1.1 DI ID=190 (0xbe)");
    EXPECT_EQ(DeviceText(d[3]), "1.3 DIO ID=191 (0xbf)");
    EXPECT_EQ(DeviceText(d[4]), "2.0 DRIVECOM ID=224 (0xe0)");
    // Length code 9 is 8 bits and still gets the word letter W; only the 4 bits of the next device
    // (code 8) give B.
    const auto eight = ProcessDataEntries(d[1]);
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0].size_text, "8");
    EXPECT_EQ(eight[0].letter, "W");
    EXPECT_EQ(ProcessDataEntries(d[2])[0].letter, "B") << "4 bits";
    // Code 7 is 144 bits, split into 144 / 16 = 9 words, so the last entry has offset 8. The 3
    // passed to AtSpecifier is the device's position in the block counted from 0.
    const auto nine = ProcessDataEntries(d[3]);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(AtSpecifier(true, nine[8], 3), "%IWInterBus.DevicePD.3.8");
    EXPECT_TRUE(ProcessDataEntries(d[0]).empty());
}

TEST(InterbusDecode, DamagedBlocksAreBounded) {
    // More than 512 devices: the count stops at the block's entries.
    EXPECT_EQ(DeviceCount(Config({{2, 1}}, 100000)), 512);
    Block negative = Config({{2, 1}});
    const std::int32_t minus = -5;
    // Written into the block directly, because Config would take a negative count as the size of
    // its list.
    std::memcpy(negative.data() + layout::kCountOffset, &minus, 4);
    EXPECT_EQ(DeviceCount(negative), 0);
    // Only the entries in the bytes read.
    EXPECT_EQ(DeviceCount(Config({{2, 1}, {2, 1}, {2, 1}}), layout::kDevicesOffset + 4), 2);
    // 1000 bytes do not reach the end of the first entry, so the stored count of 1 must not be
    // believed.
    EXPECT_EQ(DeviceCount(Config({{2, 1}}), 1000), 0);
    // A local-bus device first hangs under a synthetic top node.
    const auto tree = ConfigTree(Decode(Config({{190, 1}, {12, 0}})));
    // The local device before any segment is numbered 0.1 and still sits two levels below its top
    // node, as under a real segment. The first segment device then starts at 1.0 as usual.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].text, kNoSegmentNode);
    EXPECT_EQ(tree[0].children[0].children[0].text, "0.1 DI ID=190 (0xbe)");
    EXPECT_EQ(tree[1].text, "1.0 BK ID=12 (0xc)");
}

TEST(InterbusTrees, ConfigurationTreeAsData) {
    // One segment device followed by three local ones: a 16-bit DIO, a DI with length code 0, and
    // id 100, which is not in the table but lies in the local range and so is numbered like the
    // others.
    const auto tree = ConfigTree(Decode(Config({{12, 0}, {191, 1}, {190, 0}, {100, 1}})));
    ASSERT_EQ(tree.size(), 1u);
    const TreeNode& seg = tree[0];
    EXPECT_EQ(seg.image, kSegmentWithLocal);
    ASSERT_EQ(seg.children.size(), 1u);
    EXPECT_EQ(seg.children[0].text, "BK with INTERBUS remote bus branch");
    // The level between a segment and its local devices is the segment's description, so every
    // path to a device goes through children[0].
    const auto& locals = seg.children[0].children;
    ASSERT_EQ(locals.size(), 3u);
    EXPECT_EQ(locals[0].text, "1.1 DIO ID=191 (0xbf)");
    EXPECT_EQ(locals[0].image, kInOut);
    const auto& entries = locals[0].children[0].children;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "16 Bits (AT = %IWInterBus.DevicePD.1.0)");
    EXPECT_EQ(entries[0].image, kPdInput);
    EXPECT_EQ(entries[1].text, "16 Bits (AT = %QWInterBus.DevicePD.1.0)");
    EXPECT_TRUE(locals[1].children[0].children.empty()) << "length code 0";
    EXPECT_EQ(locals[2].text, "1.3 Unknown ID=100 (0x64)");
    EXPECT_EQ(locals[2].children[0].text, "Device not contained in device list");
}

TEST(InterbusTrees, DiagnosticsTreeFlagsAndChangedConfiguration) {
    const Block cfg = Config({{12, 0}, {190, 1}, {189, 1}});
    // In the diagnostics block the first byte of an entry carries flags in its upper three bits:
    // 0xC0 sets two of them and yields two error nodes, 0x20 sets one. The lower five bits are 0
    // here where the configuration has code 1, and this alone does not count as a changed
    // configuration.
    Block diag = Config({{12, 0}, {190, 0xC0}, {189, 0x20}});
    auto tree = DiagTree(Decode(cfg), diag);
    ASSERT_EQ(tree.size(), 1u);
    const auto& locals = tree[0].children[0].children;
    ASSERT_EQ(locals[0].children[0].children.size(), 2u);
    EXPECT_EQ(locals[0].children[0].children[0].text, "PF Error");
    EXPECT_EQ(locals[0].children[0].children[1].text, "CRC Error");
    EXPECT_EQ(locals[1].children[0].children[0].text, "REC");
    // Byte 3 is the id of the second entry (2 * 1 + 1), so 190 becomes 50. One differing id is
    // enough to replace the whole tree with a single error node.
    diag[layout::kDevicesOffset + 3] = 50;
    tree = DiagTree(Decode(cfg), diag);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].text, "Configuration has been changed since last initialisation!");
    EXPECT_EQ(tree[0].image, kError);
    EXPECT_EQ(tree[0].children.size(), 3u);
}

TEST(InterbusQpl, LinesOfTheView) {
    // The two tables number devices differently. The structure table counts from 1, so the DIO is
    // device 2, while the AT table uses the position from 0 that also stands in the specifier, so
    // the same device is 1 there. The BK has no process data and is missing from the second table.
    const auto v = QplReport(Decode(Config({{12, 0}, {191, 9}})), HeaderText("DATE"));
    const std::vector<std::string> expected = {
        "ZMU-T5 INTERBUS BUS-STRUCTURE (physical order):",
        "IBS-UART T5 CFG V2.60. Date: DATE",
        std::string(99, '-'),
        "Device BusNo. PD-Bits       Device-Id  Name           Description",
        "       SegNo. (Length-Code) (Hex)",
        std::string(99, '-'),
        "  1     1.0     0 (0x00)     12 (0c)   BK             BK with INTERBUS remote bus branch",
        "  2     1.1     8 (0x09)    191 (bf)   DIO            Digital module with input and "
        "output data",
        std::string(99, '-'),
        "QPL (IEC1131-AT) Program Configuration:",
        std::string(71, '-'),
        "Device  AT-Specifier                   Access-Type    Length (Bits)",
        std::string(71, '-'),
        "  1     %IWInterBus.DevicePD.1.0       Input          8",
        "  1     %QWInterBus.DevicePD.1.0       Output         8",
        std::string(71, '-'),
        "Please include following lines in your QPL-Source-File:",
        "  const InterBus = 500;",
        "  const DevicePD = $200;",
    };
    EXPECT_EQ(v.lines, expected);
    // The clipboard holds just the specifiers, each ended by a newline, in the order of the AT
    // table.
    EXPECT_EQ(v.clipboard, "%IWInterBus.DevicePD.1.0\n%QWInterBus.DevicePD.1.0\n");
    const auto empty = QplReport({}, "H");
    ASSERT_EQ(empty.lines.size(), 3u);
    EXPECT_EQ(empty.lines[1], "Currently no valid configuration available.");
}

TEST(InterbusQpl, ClipboardStopsShortOfItsLimitOnALine) {
    // Code 20 is 512 bits, or 32 words. Two directions on 512 devices make 32768 specifiers of at
    // least 25 characters with their newline, over 800000 in all.
    std::vector<std::pair<int, int>> many(512, {191, 20});  // 32 entries each way per device
    const auto v = QplReport(Decode(Config(many)), "H");
    EXPECT_LT(v.clipboard.size(), kClipboardLimit);
    // The longest line, for device 511 and offset 31, has 28 characters with its newline. A gap
    // under 40 therefore shows that the text was filled almost to the limit and not cut off early.
    EXPECT_GT(v.clipboard.size(), kClipboardLimit - 40);
    EXPECT_EQ(v.clipboard.back(), '\n');
}

// The view of the demo bus: its constant lines and one declaration per listed AT specifier make
// a QPL program that the compiler takes.
TEST(InterbusQpl, DemoBusDeclarationsCompile) {
    std::string error;
    auto bus = zmu::simboard::LoadInterbusFile(INTERBUS_DEMO, &error);
    ASSERT_TRUE(bus) << error;
    zmu::simboard::SimInterbus sim(*bus);
    Block b{};
    // The simulated bus fills the block as a controller would; the returned byte count must cover
    // the whole block before it is decoded.
    ASSERT_EQ(sim.ReadBlock(false, std::as_writable_bytes(std::span(b))), layout::kBlockSize);
    const auto v = QplReport(Decode(b), HeaderText("now"));
    // The last two lines of the report are the constants InterBus and DevicePD, which the
    // specifiers name. A line added at the end of the report would break this program.
    std::string source = v.lines[v.lines.size() - 2] + "\n" + v.lines.back() + "\nVAR\n";
    int n = 0;
    std::istringstream specs(v.clipboard);
    for (std::string spec; std::getline(specs, spec);)
        source += "  pd" + std::to_string(n++) + ": INTEGER AT " + spec + ";\n";
    source += "BEGIN\n  STOP;\nEND.\n";
    // Guards the compile check: with an empty clipboard the program would have no declarations to
    // test.
    EXPECT_EQ(n, 9);
    TempDir dir;
    const fs::path file = dir.path / "interbus.src";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler opens it.
    std::ofstream(file) << source;
    const std::string command =
        std::string(KVCC) + " --check '" + file.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << source;
}

// The demo's bus runs from the board's start: the Interbus page greets it "IBS Running", its
// error register with the peripheral fault of its last input.
TEST(InterbusQpl, TheDemosBusRunsFromTheBoardsStart) {
    std::string error;
    auto bus = zmu::simboard::LoadInterbusFile(INTERBUS_DEMO, &error);
    ASSERT_TRUE(bus) << error;
    // Nothing is sent to the bus here, so the running state must come from the construction alone.
    const zmu::simboard::SimInterbus sim(*bus);
    EXPECT_TRUE(sim.running());
    EXPECT_EQ(sim.error_register(), 0x0002u);
}

TEST(InterbusFile, RoundTripShortFileAndTemporaryName) {
    TempDir dir;
    const std::string path = (dir.path / "bus.cfg").string();
    const Block b = Config({{12, 0}, {2, 1}});
    // An empty string means success; a failed save returns a text, as the missing directory at the
    // end of this test does.
    ASSERT_EQ(SaveConfigFile(path, b, "Tue Dez 15 01:02:03: 2026"), "");
    EXPECT_EQ(fs::file_size(path), 2056u);
    EXPECT_FALSE(fs::exists(path + ".part"));
    Block back{};
    // A fill pattern that is neither zero nor file content, so any byte the load leaves untouched
    // becomes visible.
    back.fill(0x55);
    const LoadResult r = LoadConfigFile(path, back);
    EXPECT_TRUE(r.opened && r.valid);
    EXPECT_EQ(r.bytes, 2056u);
    EXPECT_EQ(DateOf(back), "Tue Dez 15 01:02:03: 2026");
    // The date was passed to the save and is not in b, so it must have been stored in the file, as
    // a zero-terminated string at offset 556 of the block.
    EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 556), "Tue Dez 15 01:02:03: 2026");
    EXPECT_EQ(Decode(back).size(), 2u);
    // A short file: the rest of the block is zero, not the bytes of the last block.
    fs::resize_file(path, 1040);
    back.fill(0x55);
    const LoadResult s = LoadConfigFile(path, back);
    // The cut at 1040 bytes keeps both device entries, and byte 2000 lies behind it. Callers pass
    // the byte count on to Decode so that only entries really read are used.
    EXPECT_EQ(s.bytes, 1040u);
    EXPECT_EQ(back[2000], 0);
    EXPECT_EQ(Decode(back, s.bytes).size(), 2u);
    EXPECT_FALSE(LoadConfigFile((dir.path / "none.cfg").string(), back).opened);
    EXPECT_NE(SaveConfigFile((dir.path / "no" / "x.cfg").string(), b, "d"), "");
}

TEST(InterbusRequests, BusyBudgetAndSequences) {
    diagctrl_test::FakePort port;
    Master m(port);
    // More busy answers than the budget allows, so the loop ends by its own count and not because
    // the script runs out, which would answer done.
    port.answers.assign(200, kAnswerBusy);
    std::int32_t v = 0;
    EXPECT_EQ(m.Send(Request::RunningRead, v), kAnswerBusy);
    EXPECT_EQ(port.log.size(), 101u) << "one send and 100 repetitions";
    // Five waits of 1 ms in 100 repetitions, one for every 20 on average; most repetitions follow
    // without a pause.
    EXPECT_EQ(port.waits, std::vector<int>(5, 1));
    EXPECT_TRUE(m.budget_used_up());

    // Resets the port in place. The master keeps its reference to it, and its budget must start
    // afresh, because the two busy answers below are repeated again.
    port = {};
    port.answers = {kAnswerBusy, kAnswerBusy};
    port.values[{769, 0}] = 0;
    m.Initialise();
    // Two busy answers and a done make three reads. The flag at 769 reads 0, so it is set to 1
    // before the initialise write to 771.
    EXPECT_EQ(port.log,
              (std::vector<std::string>{"rd 500 768 769 0", "rd 500 768 769 0", "rd 500 768 769 0",
                                        "wr 500 768 769 0 1", "wr 500 768 771 0 1"}));
    port = {};
    // The answers belong to the read, the write to 769 and the write to 771. The 7 counts as a
    // failure and is not repeated.
    port.answers = {kAnswerDone, kAnswerDone, 7};
    port.values[{769, 0}] = 0;
    m.Initialise();
    EXPECT_EQ(port.log.back(), "wr 500 768 770 0 1") << "recovery after a failed initialise";
    port = {};
    // With the flag already 1, the write to 769 is left out. The answer 1 to the first write to
    // 774 leads to a repetition, without a beep.
    port.values[{769, 0}] = 1;
    port.answers = {kAnswerDone, 1};
    // The beep goes into the same log as the requests, so its place in the sequence is checked
    // too.
    const auto beep = [&port] { port.log.push_back("beep"); };
    m.StartDiagnostics(beep);
    EXPECT_EQ(port.log, (std::vector<std::string>{"rd 500 768 769 0", "wr 500 768 774 0 1",
                                                  "wr 500 768 774 0 1"}));
    // The run flag's write fails: a beep, then the recovery write.
    port = {};
    port.values[{769, 0}] = 0;
    port.answers = {kAnswerDone, 7};
    m.StartDiagnostics(beep);
    EXPECT_EQ(port.log, (std::vector<std::string>{"rd 500 768 769 0", "wr 500 768 769 0 1", "beep",
                                                  "wr 500 768 770 0 1"}));
    port = {};
    port.values[{1280, 0}] = 0x12;
    port.values[{772, 0}] = 1;
    const Master::Status s = m.Poll();
    EXPECT_EQ(s.error_register, 0x12u);
    EXPECT_EQ(s.running, 1);
    m.ClearErrors();
    EXPECT_EQ(port.log.back(), "wr 500 1024 1280 0 0");
}

TEST(InterbusLabels, ErrorAndRunningTexts) {
    EXPECT_EQ(ErrorLabel(0), "");
    EXPECT_EQ(ErrorLabel(0xab), "Interbus Error Register (hex): 000000AB");
    // The caller keeps the counter between calls. Each running call adds a dot, and a stopped call
    // resets it, so the next running text starts without dots.
    int counter = 0;
    EXPECT_EQ(RunningLabel(true, counter), "IBS Running");
    EXPECT_EQ(RunningLabel(true, counter), "IBS Running .");
    EXPECT_EQ(RunningLabel(true, counter), "IBS Running ..");
    EXPECT_EQ(RunningLabel(true, counter), "IBS Running ...");
    EXPECT_EQ(RunningLabel(false, counter), "IBS Stopped!");
    EXPECT_EQ(RunningLabel(true, counter), "IBS Running");
}

}  // namespace
