// The dispatcher's parse of the motion, spooler and recording commands: for every command, the
// bytes the host writes into the mailbox, the values the controller's functions are called with
// (recorded in place of the axis controllers, through the seam of seam.h), the result word and the
// reply bytes. Then the checks where host numbers enter (axis, list count, block length, data
// beyond the command area), each refusing the command with -1 and calling nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "machine/mf.h"
#include "mxi_test_host.h"
#include "seam.h"
#include "ground/records.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/motioncmds.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;
using zmu::motion::SpoolStatus;

// The recorders are captureless functions and lambdas, so what they see is gathered in this one
// vector, in call order. Run empties it just before it issues a command, so a test reads the calls
// of its last command and of nothing earlier.
std::vector<std::string> calls;

// The sample counter while the tests run: a PcapIndex taken from it shows as "sc".
constexpr std::uint32_t kSampleCount = 7000000;

// Entries are printed in hexadecimal without a prefix, so that flag bits stay readable: 0x10000000
// gives "10000000", and axes 0 to 9 look as they do in decimal. The caller guarantees n readable
// words; n of 0 gives "[]".
std::string Ints(std::int32_t n, const std::int32_t* v) {
    std::ostringstream s;
    s << "[";
    for (std::int32_t i = 0; i < n; ++i) s << (i ? " " : "") << std::hex << v[i] << std::dec;
    return s.str() + "]";
}
// The default stream format shows six significant digits and drops trailing zeros, so 1.0 appears
// as "1" and -1e-200 as "-1e-200". Two values that differ only beyond the sixth digit log the same
// text, so expected values have to differ earlier than that.
std::string Doubles(std::size_t n, const double* v) {
    std::ostringstream s;
    s << "[";
    for (std::size_t i = 0; i < n; ++i) s << (i ? " " : "") << v[i];
    return s.str() + "]";
}
// An index within 100000 of the sample counter prints as "sc", which leaves room for the counter
// to move on between Run setting it and the command reading it. The indexes the cases send
// themselves (77, 55, 33, 9, 4) lie far below 7000000 and print as numbers, and 0 stays "0". The
// difference is taken in 64 bits, so it cannot overflow.
std::string Pcap(std::int32_t p) {
    const auto sc = static_cast<std::int64_t>(SysGlobal->samplecount);
    return (p != 0 && std::llabs(p - sc) < 100000) ? "sc" : std::to_string(p);
}
// Only the flags are hexadecimal; task, index and the two cut axes are decimal. "mode 51 task -1
// pcap 55 cut 0 1" therefore means flags 0x51.
std::string ModeOf(const zmu::motion::Mode& m) {
    std::ostringstream s;
    s << "mode " << std::hex << m.flags << std::dec << " task " << m.task << " pcap "
      << Pcap(m.pcapindex) << " cut " << m.cutvelsrc1 << " " << m.cutvelsrc2;
    return s.str();
}
void Log(const std::string& s) {
    calls.push_back(s);
}

// A path move with the path profile (3 doubles; 6 of a circle) and the move mode.
template <const char* Name>
std::int32_t PathFn(int n, const std::int32_t* e, const double* profile, const double* values,
                    zmu::motion::Mode& mode, std::int32_t command) {
    // Bit 0x2 of the mode decides how many doubles lie behind the profile pointer: mode 0x41 reads
    // 3, while 0x53 and 0xe3 read 6. A recorder that read 6 for a straight move would take target
    // values for profile values.
    const std::size_t doubles = (mode.flags & 0x2) ? 6 : 3;
    // A null values pointer is logged as "-", which the circle cases expect because they pass no
    // separate targets. The number after "#" is the command number the function was told, so two
    // commands that share one function still log differently.
    Log(std::string(Name) + " " + std::to_string(n) + " " + Ints(n, e) + " " +
        Doubles(doubles, profile) + " " +
        (values ? Doubles(static_cast<std::size_t>(n), values) : std::string("-")) + " " +
        ModeOf(mode) + " #" + std::to_string(command));
    return 0;
}
// These are named arrays because a string literal cannot be a template argument. Passing the name
// as a template parameter gives one plain function per seam entry without any captured state.
constexpr char kMl[] = "MFml", kMh[] = "MFmh", kMlk[] = "MFmlk";

// Takes one double for each listed axis, so n is the length of both arrays.
template <const char* Name>
std::int32_t JogValues(std::int32_t n, const std::int32_t* a, const double* v) {
    Log(std::string(Name) + " " + Ints(n, a) + " " + Doubles(static_cast<std::size_t>(n), v));
    return 0;
}
template <const char* Name>
std::int32_t JogList(std::int32_t n, const std::int32_t* a) {
    Log(std::string(Name) + " " + Ints(n, a));
    return 0;
}
// The same log line as JogList for seam entries that return nothing; ListCountFn wraps it for the
// entry that returns a number.
template <const char* Name>
void ListFn(std::int32_t n, const std::int32_t* a) {
    Log(std::string(Name) + " " + Ints(n, a));
}
template <const char* Name>
std::int32_t ListCountFn(std::int32_t n, const std::int32_t* a) {
    ListFn<Name>(n, a);
    return 0;
}
constexpr char kJr[] = "MFjr", kJa[] = "MFja", kJhi[] = "MFjhi", kJhl[] = "MFjhl", kJhr[] = "MFjhr",
               kJs[] = "MFjs", kSsms[] = "MFssms", kSstps[] = "MFsstps", kSdels[] = "MFsdels",
               kMs[] = "MFms";

// An item is three doubles for MFspvtd and one for MFspd, so one MFspvtd item logs as "[1 2 3]". A
// null data pointer logs as "-". The status is Ok in either case, so a result of -1 in a case that
// reaches this recorder does not come from the recorder's answer.
template <const char* Name>
SpoolStatus BlockFn(int axis, std::int32_t n, const double* v) {
    const std::size_t items = std::string(Name) == "MFspvtd" ? 3 : 1;
    Log(std::string(Name) + " " + std::to_string(axis) + " " + std::to_string(n) + " " +
        (v ? Doubles(items * static_cast<std::size_t>(n), v) : std::string("-")));
    return SpoolStatus::Ok;
}
// The first index is logged as the plain number, not through Pcap, because the host sends it as a
// parameter of these commands. Each item is one double.
template <const char* Name>
SpoolStatus PcapBlockFn(int axis, std::int32_t n, std::int32_t first, const double* v) {
    Log(std::string(Name) + " " + std::to_string(axis) + " " + std::to_string(n) + " " +
        std::to_string(first) + " " +
        (v ? Doubles(static_cast<std::size_t>(n), v) : std::string("-")));
    return SpoolStatus::Ok;
}
constexpr char kSpd[] = "MFspd", kSpvtd[] = "MFspvtd", kSpda[] = "MFspda", kSpdr[] = "MFspdr";

// Builds the table that stands in for the controller's functions. The value-initialised Seam
// leaves every entry not assigned here empty. The recorders only log and return fixed answers, so
// the cases see what the dispatcher parsed and not what an axis would do with it.
Seam Recorders() {
    Seam s{};
    s.MFjr = JogValues<kJr>;
    s.MFja = JogValues<kJa>;
    s.MFjhi = JogValues<kJhi>;
    s.MFjhl = JogList<kJhl>;
    s.MFjhr = JogList<kJhr>;
    s.MFjs = JogList<kJs>;
    // The answer depends on the list length so that both outcomes can be driven: one axis gives 0,
    // and the command then answers with its own number; two axes give the mask 0x5, which the
    // command passes on as its result 5.
    s.MFaccstop = [](std::int32_t n, const std::int32_t* a) -> std::uint32_t {
        Log("MFaccstop " + Ints(n, a));
        return n == 2 ? 0x5 : 0;
    };
    s.MFssms = ListFn<kSsms>;
    s.MFsstps = ListFn<kSstps>;
    s.MFsdels = ListFn<kSdels>;
    // The task is added to the text only when it differs from -1, so an expected string without "
    // task" also checks that it was -1.
    s.MFssf = [](std::int32_t n, const std::int32_t* a, std::int32_t code, double v,
                 std::int32_t pcap, std::int32_t task) {
        // The host queues these: no task's run owns them.
        Log("MFssf " + Ints(n, a) + " " + std::to_string(code) + " " + Doubles(1, &v) + " " +
            Pcap(pcap) + (task == -1 ? "" : " task " + std::to_string(task)));
    };
    s.MFspd = BlockFn<kSpd>;
    s.MFspvtd = BlockFn<kSpvtd>;
    s.MFspda = PcapBlockFn<kSpda>;
    s.MFspdr = PcapBlockFn<kSpdr>;
    // The record arrives as raw bytes, so it is copied into a typed object before its fields are
    // read.
    s.CTRLRolsr = [](const std::byte* r) {
        wire::OpenLoopStepRecord o;
        std::memcpy(&o, r, sizeof o);
        const double seconds = o.seconds, value = o.value;  // packed: no pointers to them
        Log("CTRLRolsr " + std::to_string(o.axis) + " " + Doubles(1, &seconds) + " " +
            Doubles(1, &value));
    };
    s.MFml = PathFn<kMl>;
    // PathFn returns a number and this entry returns nothing, so the lambda calls it and drops the
    // result.
    s.MFmh = [](int n, const std::int32_t* e, const double* circle, const double* values,
                zmu::motion::Mode& mode,
                std::int32_t command) { PathFn<kMh>(n, e, circle, values, mode, command); };
    s.MFmlk = PathFn<kMlk>;
    // A 3-D circle always has ten doubles, whatever the number of axes, and no separate target
    // values.
    s.MFmc3d = [](int n, const std::int32_t* e, const double* circle, zmu::motion::Mode& mode) {
        Log("MFmc3d " + std::to_string(n) + " " + Ints(n, e) + " " + Doubles(10, circle) + " " +
            ModeOf(mode));
    };
    s.MFms = ListCountFn<kMs>;
    // A single double applies to the whole list, unlike the jogs, which have one for each axis.
    s.MFsstvl = [](std::int32_t n, const std::int32_t* a, const double* v) {
        Log("MFsstvl " + Ints(n, a) + " " + Doubles(1, v));
    };
    // Logs three head doubles only. The target values that follow them in the command data do not
    // show in the text, so these cases say nothing about how they are passed on.
    s.MFexesspline = [](int n, const std::int32_t* a, const double* head, std::int32_t first,
                        std::int32_t last) {
        Log("MFexesspline " + Ints(n, a) + " " + Doubles(3, head) + " " + std::to_string(first) +
            " " + std::to_string(last));
    };
    // Axis commands, sync bits, recordings and the special commands.
    s.CTRLRCmd_as = [](std::int32_t code, std::int32_t axis) {
        Log("CTRLRCmd_as " + std::to_string(code) + " " + std::to_string(axis));
    };
    // The wait returns at once and is not logged; only the setting of the sync bits shows up in
    // the expected calls.
    s.CTRLRWaitSyncSema = [](int, const std::int32_t*) {};
    s.CTRLRSetSyncSema = [](int n, const std::int32_t* a) { Log("sync " + Ints(n, a)); };
    s.CTRLRrdl_as = [](std::int32_t code, std::int32_t axis,
                       zmu::motion::RecordingHeader* h) -> const double* {
        Log("CTRLRrdl_as " + std::to_string(code) + " " + std::to_string(axis));
        *h = {1.5, 2.5, 3, 1};
        // The table is static because the caller reads it through the returned pointer after this
        // function has ended. It is refilled on every call with i * 0.25 + code, so a reply value
        // tells both its place and the code it was read for: entry 1 of code 133 is 133.25.
        static double table[zmu::motion::kRecordingEntries];
        for (int i = 0; i < zmu::motion::kRecordingEntries; ++i) table[i] = i * 0.25 + code;
        return table;
    };
    s.NDXRra = [](std::int32_t axis) {
        Log("NDXRra " + std::to_string(axis));
        return 0;
    };
    s.NDXRrs = [] {
        Log("NDXRrs");
        return 0;
    };
    s.NDXRshp = [](std::int32_t axis, double raw) {
        Log("NDXRshp " + std::to_string(axis) + " " + Doubles(1, &raw));
        return 0;
    };
    return s;
}

// Each test gets a freshly loaded board of four axes with the recorders in place. A test writes
// the parameters with host.Begin() and the calls after it, and then issues the command through
// Run.
class MotionParse : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(b.Load(), 0);
        // The recorders go in after Load, so loading the board does not run through them, and the
        // log is then emptied for the test.
        seam = Recorders();
        calls.clear();
    }
    // The seam is global and outlives the fixture; without this the recorders would still be in
    // place for the tests that follow.
    void TearDown() override { seam = {}; }
    // Resets what an earlier command can leave behind, since one board serves all the cases of a
    // test: the sample counter, the error bits, the board's log, the recorded calls and the first
    // 64 reply bytes. The command data is left alone, because the parameters are already written
    // when this is called. The return value is the result word.
    std::int32_t Run(std::int32_t command) {
        SysGlobal->samplecount = kSampleCount;
        gcncp.ERRORREG = 0;
        b.log->clear();
        calls.clear();
        std::memset(host.mxi().replydata, 0, 64);
        return host.Run(command);
    }

    // The board is declared before the host, which is built on it; members are destroyed in
    // reverse order, so the host goes first. With four axes, 3 is the highest valid axis number.
    Board b{{{"NumberAxis", "4"}}};
    TestHost host{b};
};

// No result word written: the host's cleared word stays 0.
constexpr std::int32_t kNone = 0;

// One command with its parameters and what must follow. The whole of want is compared, so a
// missing, additional or reordered call fails. The replies function is optional and runs after the
// other checks, while the reply data is still that of this command.
struct Case {
    const char* what;
    std::int32_t command;
    std::function<void(TestHost&)> params;
    std::int32_t result;
    std::vector<std::string> want;
    std::function<void(TestHost&)> replies = {};
};

void List(TestHost& h, std::initializer_list<std::int32_t> words) {
    for (std::int32_t w : words) h.Int(w);
}
// By the link's alignment rule a double lies on a multiple of 8. After a list of two axes (three
// words, 12 bytes) the first double is at byte 16; after a list of one axis it follows directly at
// byte 8.
void Ds(TestHost& h, std::initializer_list<double> values) {
    for (double v : values) h.Double(v);
}

TEST_F(MotionParse, EveryCommandOfTheFamily) {
    // Count 2 with bit 31 set, which announces one extra word after the axis entries. The cast is
    // needed because the value is beyond the positive range of a 32-bit integer.
    const std::int32_t sc31 = static_cast<std::int32_t>(0x80000002u);
    // The expected mode flags are hexadecimal and add up. Comparing the cases, an absolute move
    // has 0x10 more than its relative form (mlr 1, mla 11), and a spooled one has 0x40 more and
    // task -1 in place of 0 (smlr 41). Bit 0x2 marks the profiles of six doubles.
    const Case cases[] = {
        // Path moves.
        {"mlr",
         cmd::mlr,
         [](TestHost& h) {
             List(h, {2, 0, 3});
             Ds(h, {1, 2, 3, 10, 20});
         },
         kNone,
         {"MFml 2 [0 3] [1 2 3] [10 20] mode 1 task 0 pcap 0 cut -1 -1 #41"}},
        {"mla",
         cmd::mla,
         [](TestHost& h) {
             List(h, {1, 2});
             Ds(h, {1, 2, 3, 7});
         },
         kNone,
         {"MFml 1 [2] [1 2 3] [7] mode 11 task 0 pcap 0 cut -1 -1 #42"}},
        {"mcr: entry flags into the mode",
         cmd::mcr,
         [](TestHost& h) {
             // Flag 0x10000000 in the first entry adds 0x20 to the mode: 0x02 becomes 0x22. The
             // entry itself is still handed over with its flag.
             List(h, {2, 0x10000000, 1});
             Ds(h, {1, 2, 3, 4, 5, 6});
         },
         kNone,
         {"MFmh 2 [10000000 1] [1 2 3 4 5 6] - mode 22 task 0 pcap 0 cut -1 -1 #43"}},
        {"mca with two axes: the record at the next multiple of 8",
         cmd::mca,
         [](TestHost& h) {
             // Flag 0x40000000 adds 0x80 to the mode: 0x12 becomes 0x92. The list takes 12 bytes,
             // so the record is read from byte 16.
             List(h, {2, 0x40000000, 1});
             Ds(h, {1, 2, 3, 4, 5, 6});
         },
         kNone,
         {"MFmh 2 [40000000 1] [1 2 3 4 5 6] - mode 92 task 0 pcap 0 cut -1 -1 #44"}},
        {"mhr with a turning angle of 0",
         cmd::mhr,
         [](TestHost& h) {
             // The host sends plain entries; the flag 0x40000000 in the expected call is put there
             // by the dispatcher because the fourth double, the angle, is 0. The mode becomes 0x03
             // + 0x80 = 0x83. Six doubles form the profile, and the last two are the targets of
             // the two axes.
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, 0, 5, 6, 8, 9});
         },
         kNone,
         {"MFmh 2 [40000000 1] [1 2 3 0 5 6] [8 9] mode 83 task 0 pcap 0 cut -1 -1 #45"}},
        {"mha with a negative tiny angle",
         cmd::mha,
         [](TestHost& h) {
             // The angle is too small to matter as a number, but its sign counts: the entry gets
             // 0x10000000 besides 0x40000000, and the mode is 0x13 + 0x80 + 0x20 = 0xb3.
             List(h, {1, 0});
             Ds(h, {1, 2, 3, -1e-200, 5, 6, 8});
         },
         kNone,
         {"MFmh 1 [50000000] [1 2 3 -1e-200 5 6] [8] mode b3 task 0 pcap 0 cut -1 -1 #46"}},
        {"smlr",
         cmd::smlr,
         [](TestHost& h) {
             List(h, {1, 3});
             Ds(h, {1, 2, 3, 4});
         },
         kNone,
         {"MFmlk 1 [3] [1 2 3] [4] mode 41 task -1 pcap 0 cut -1 -1 #47"}},
        {"smla with count 0x80000002: the PcapIndex word",
         cmd::smla,
         [sc31](TestHost& h) {
             // The word after the two entries, 77, is the index. List and index fill 16 bytes, so
             // the doubles follow without a gap.
             List(h, {sc31, 0, 1, 77});
             Ds(h, {1, 2, 3, 4, 5});
         },
         kNone,
         {"MFmlk 2 [0 1] [1 2 3] [4 5] mode 51 task -1 pcap 77 cut -1 -1 #48"}},
        {"smla with count 0x01000002: the sample counter",
         cmd::smla,
         [](TestHost& h) {
             // Here bit 24 of the count asks for the current sample counter as the index. It has
             // no word of its own, and the axis count is still 2.
             List(h, {0x01000002, 0, 1});
             Ds(h, {1, 2, 3, 4, 5});
         },
         kNone,
         {"MFmlk 2 [0 1] [1 2 3] [4 5] mode 51 task -1 pcap sc cut -1 -1 #48"}},
        {"smla with both extra words",
         cmd::smla,
         [](TestHost& h) {
             // The index word (55) comes before the two axes announced by bit 29 (0 and 1), which
             // end up in the cut fields. The five words take 20 bytes, so the doubles start at
             // byte 24.
             List(h, {static_cast<std::int32_t>(0xA0000001u), 2, 55, 0, 1});
             Ds(h, {1, 2, 3, 4});
         },
         kNone,
         {"MFmlk 1 [2] [1 2 3] [4] mode 51 task -1 pcap 55 cut 0 1 #48"}},
        {"smcr: PcapIndex only from its word",
         cmd::smcr,
         [](TestHost& h) {
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, 4, 5, 6});
         },
         kNone,
         {"MFmh 2 [0 1] [1 2 3 4 5 6] - mode 42 task -1 pcap 0 cut -1 -1 #49"}},
        {"smca",
         cmd::smca,
         [sc31](TestHost& h) {
             List(h, {sc31, 0, 1, 9});
             Ds(h, {1, 2, 3, 4, 5, 6});
         },
         kNone,
         {"MFmh 2 [0 1] [1 2 3 4 5 6] - mode 52 task -1 pcap 9 cut -1 -1 #50"}},
        {"smhr with a turning angle of 0",
         cmd::smhr,
         [](TestHost& h) {
             List(h, {1, 0});
             Ds(h, {1, 2, 3, 0, 5, 6, 7});
         },
         kNone,
         {"MFmlk 1 [40000000] [1 2 3 0 5 6] [7] mode e3 task -1 pcap 0 cut -1 -1 #51"}},
        {"smha",
         cmd::smha,
         [](TestHost& h) {
             List(h, {1, 0});
             Ds(h, {1, 2, 3, 4, 5, 6, 7});
         },
         kNone,
         {"MFmlk 1 [0] [1 2 3 4 5 6] [7] mode 53 task -1 pcap 0 cut -1 -1 #52"}},
        {"mca3d",
         cmd::mca3d,
         [](TestHost& h) {
             List(h, {3, 0, 1, 2});
             Ds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         },
         kNone,
         {"MFmc3d 3 [0 1 2] [1 2 3 4 5 6 7 8 9 10] mode 12 task 0 pcap 0 cut -1 -1"}},
        {"mcr3d",
         cmd::mcr3d,
         [](TestHost& h) {
             // The entry keeps its flags, but unlike mcr the mode does not take them over and
             // stays 2.
             List(h, {3, 0x50000000, 1, 2});
             Ds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         },
         kNone,
         {"MFmc3d 3 [50000000 1 2] [1 2 3 4 5 6 7 8 9 10] mode 2 task 0 pcap 0 cut -1 -1"}},
        {"smca3d",
         cmd::smca3d,
         [](TestHost& h) {
             List(h, {0x01000003, 0, 1, 2});
             Ds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         },
         -1,
         {}},  // no masking of the count for the chained 3-D circles: 0x01000003 axes
        {"smcr3d",
         cmd::smcr3d,
         [](TestHost& h) {
             // Bit 31 is understood by the chained 3-D circles: the word after the three entries,
             // 4, is the index and not a fourth axis.
             List(h, {static_cast<std::int32_t>(0x80000003u), 0, 1, 2, 4});
             Ds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         },
         kNone,
         {"MFmc3d 3 [0 1 2] [1 2 3 4 5 6 7 8 9 10] mode 42 task -1 pcap 4 cut -1 -1"}},
        {"LdSSplineA",
         cmd::LdSSplineA,
         [](TestHost& h) {
             List(h, {0x01000001, 1});
             Ds(h, {1, 2, 3, 4});
         },
         kNone,
         {"MFmlk 1 [1] [1 2 3] [4] mode 55 task -1 pcap sc cut -1 -1 #2001"}},
        {"LdSSplineR",
         cmd::LdSSplineR,
         [](TestHost& h) {
             List(h, {1, 1});
             Ds(h, {1, 2, 3, 4});
         },
         kNone,
         {"MFmlk 1 [1] [1 2 3] [4] mode 45 task -1 pcap 0 cut -1 -1 #2002"}},
        {"ExeSSpline",
         cmd::ExeSSpline,
         [](TestHost& h) {
             // Five doubles are sent, a head of three and one target for each axis; the recorder
             // logs only the head.
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, 4, 5});
         },
         kNone,
         {"MFexesspline [0 1] [1 2 3] 0 0"}},
        // Jogs and stops.
        {"jr",
         cmd::jr,
         [](TestHost& h) {
             List(h, {2, 1, 3});
             Ds(h, {1.5, -2});
         },
         kNone,
         {"MFjr [1 3] [1.5 -2]"}},
        {"ja",
         cmd::ja,
         [](TestHost& h) {
             List(h, {1, 0});
             Ds(h, {4});
         },
         kNone,
         {"MFja [0] [4]"}},
        {"jhi",
         cmd::jhi,
         [](TestHost& h) {
             List(h, {1, 2});
             Ds(h, {9});
         },
         kNone,
         {"MFjhi [2] [9]"}},
        {"jhl",
         cmd::jhl,
         [](TestHost& h) {
             List(h, {1, 2});
         },
         kNone,
         {"MFjhl [2]"}},
        {"jhr",
         cmd::jhr,
         [](TestHost& h) {
             List(h, {2, 2, 0});
         },
         kNone,
         {"MFjhr [2 0]"}},
        {"js",
         cmd::js,
         [](TestHost& h) {
             List(h, {1, 1});
         },
         kNone,
         {"MFjs [1]"}},
        {"accstop, all cut",
         cmd::accstop,
         [](TestHost& h) {
             List(h, {1, 1});
         },
         cmd::accstop,
         {"MFaccstop [1]"}},
        {"accstop, some not cut",
         cmd::accstop,
         [](TestHost& h) {
             List(h, {2, 0, 2});
         },
         5,
         {"MFaccstop [0 2]"}},
        {"ms",
         cmd::ms,
         [](TestHost& h) {
             List(h, {2, 0, 1});
         },
         kNone,
         {"MFms [0 1]"}},
        // Spoolers.
        {"ssms",
         cmd::ssms,
         [](TestHost& h) {
             List(h, {2, 0, 1});
         },
         kNone,
         {"MFssms [0 1]"}},
        {"sstps",
         cmd::sstps,
         [](TestHost& h) {
             List(h, {1, 3});
         },
         kNone,
         {"MFsstps [3]"}},
        {"sdels",
         cmd::sdels,
         [](TestHost& h) {
             List(h, {1, 3});
         },
         kNone,
         {"MFsdels [3]"}},
        {"ssf",
         cmd::ssf,
         [](TestHost& h) {
             List(h, {2, 0, 1});
             h.Int(1040);
             Ds(h, {2.5});
         },
         kNone,
         {"MFssf [0 1] 1040 [2.5] sc"}},
        {"ssfi with its PcapIndex",
         cmd::ssf,
         [sc31](TestHost& h) {
             // The function code comes after the index word. Five words are 20 bytes, so the value
             // is at byte 24, whereas in the case without an index it is at byte 16.
             List(h, {sc31, 0, 1, 33});
             h.Int(1040);
             Ds(h, {2.5});
         },
         kNone,
         {"MFssf [0 1] 1040 [2.5] 33"}},
        {"ssf 2001",
         cmd::ssf,
         [](TestHost& h) {
             // The code has the same number as the command LdSSplineA, but here it is only a
             // parameter and passes through unchanged.
             List(h, {1, 0});
             h.Int(2001);
             Ds(h, {0});
         },
         kNone,
         {"MFssf [0] 2001 [0] sc"}},
        {"sstvl",
         cmd::sstvl,
         [](TestHost& h) {
             List(h, {1, 2});
             Ds(h, {0.75});
         },
         kNone,
         {"MFsstvl [2] [0.75]"}},
        {"spd",
         cmd::spd,
         [](TestHost& h) {
             List(h, {1, 3});
             Ds(h, {1, 2, 3});
         },
         kNone,
         {"MFspd 1 3 [1 2 3]"}},
        {"spvtd",
         cmd::spvtd,
         [](TestHost& h) {
             // The count is 1 item, which stands for three doubles.
             List(h, {2, 1});
             Ds(h, {1, 2, 3});
         },
         kNone,
         {"MFspvtd 2 1 [1 2 3]"}},
        {"spda",
         cmd::spda,
         [](TestHost& h) {
             List(h, {0, 2, 40});
             Ds(h, {5, 6});
         },
         kNone,
         {"MFspda 0 2 40 [5 6]"}},
        {"spdr",
         cmd::spdr,
         [](TestHost& h) {
             List(h, {3, 1, 41});
             Ds(h, {-1});
         },
         kNone,
         {"MFspdr 3 1 41 [-1]"}},
        {"spd with 1001 items: the spooler reports it",
         cmd::spd,
         [](TestHost& h) {
             // Only the two header words are sent. The function is still called, with a null data
             // pointer, and the command answers -1 although the recorder returns Ok.
             List(h, {1, 1001});
         },
         -1,
         {"MFspd 1 1001 -"}},
        {"spd2d answers at once", cmd::spd2d, [](TestHost&) {}, -1, {}},
        {"block sub-code 1",
         cmd::wrBlk,
         [](TestHost& h) {
             // The value follows the code at once (block offset 8), not 8-aligned.
             const std::uint16_t head[2] = {20, 1};
             const double v = 3.5;
             // The head holds the block length and the sub-code. The length of 20 covers the head
             // (4), axis and code (8) and the value (8). The value is written with alignment 4,
             // because an 8-aligned one would start at byte 16 and not at 12.
             h.Bytes(head, 4, 2);
             List(h, {2, 1200});
             h.Bytes(&v, 8, 4);
         },
         kNone,
         {"MFssf [2] 1200 [3.5] sc"}},
        // Loops, resets, offsets, override.
        {"shp",
         cmd::shp,
         [](TestHost& h) {
             h.Int(1);
             Ds(h, {0.0});
         },
         cmd::shp,
         {"NDXRshp 1 [0]"}},
        {"cl",
         cmd::cl,
         [](TestHost& h) {
             // One controller command is issued for each listed axis, in list order; the logged
             // code is the controller's 31.
             List(h, {2, 0, 2});
         },
         kNone,
         {"CTRLRCmd_as 31 0", "CTRLRCmd_as 31 2"}},
        {"ol",
         cmd::ol,
         [](TestHost& h) {
             List(h, {1, 3});
         },
         kNone,
         {"CTRLRCmd_as 32 3"}},
        {"clv",
         cmd::clv,
         [](TestHost& h) {
             List(h, {1, 1});
         },
         kNone,
         {"CTRLRCmd_as 2004 1"}},
        {"ra",
         cmd::ra,
         [](TestHost& h) {
             List(h, {2, 1, 0});
         },
         cmd::ra,
         {"NDXRra 1", "NDXRra 0"}},
        {"rs", cmd::rs, [](TestHost&) {}, cmd::rs, {"NDXRrs"}},
        {"utrovr",
         cmd::utrovr,
         [](TestHost& h) {
             List(h, {1, 2});
         },
         kNone,
         {"CTRLRCmd_as 83 2", "sync [2]"}},
        // Recording.
        {"lpr",
         cmd::lpr,
         [](TestHost& h) {
             // The request is sent as one block in the struct's own layout, aligned to 4 bytes. No
             // recorder sees it; the check reads the start value from the axis data.
             const MfRecordingRequest r{2, 1.5, 2.0, 1, 0};
             h.Bytes(&r, sizeof r, 4);
         },
         kNone,
         {},
         [](TestHost&) { EXPECT_EQ(GdC[2].recstart, 1.5) << "axis 2 records"; }},
        {"lprs",
         cmd::lprs,
         [](TestHost& h) {
             List(h, {2, 0, 1});
             // The axis in the request, 9, is not a configured one and is not used: the list
             // before it names the axes, and each of them takes over the start value.
             const MfRecordingRequest r{9, 0.5, 4.0, 2, 1};
             h.Bytes(&r, sizeof r, 4);
         },
         kNone,
         {"sync [0 1]"},
         [](TestHost&) {
             for (int a : {0, 1}) {
                 EXPECT_EQ(GdC[a].recstart, 0.5) << a;
                 EXPECT_EQ(GdC[a].axcmd, 142) << a;
             }
         }},
        {"lps",
         cmd::lps,
         [](TestHost& h) {
             List(h, {3, 100});
         },
         kNone,
         {},
         [](TestHost&) { EXPECT_EQ(GdC[3].lpperiod, 100) << "the axis takes the period"; }},
        {"rdlrpr",
         cmd::rdlrpr,
         [](TestHost& h) { h.Int(1); },
         cmd::rdlrpr,
         {"CTRLRrdl_as 133 1"},
         [](TestHost& h) {
             EXPECT_EQ(h.ReplyDouble(), 1.5);
             EXPECT_EQ(h.ReplyDouble(), 2.5);
             EXPECT_EQ(h.ReplyInt(), 3);
             EXPECT_EQ(h.ReplyInt(), 1);
             EXPECT_EQ(h.ReplyDouble(), 133.0);
             EXPECT_EQ(h.ReplyDouble(), 133.25);
         }},
        {"rdldpr",
         cmd::rdldpr,
         [](TestHost& h) { h.Int(0); },
         cmd::rdldpr,
         {"CTRLRrdl_as 134 0"},
         [](TestHost& h) {
             // Passes over the two header doubles, the two header integers and 999 entries to
             // reach the last one, 999 * 0.25 + 134 = 383.75. This shows that the table is
             // answered up to its 1000th entry.
             for (int i = 0; i < 2; ++i) h.ReplyDouble();
             for (int i = 0; i < 2; ++i) h.ReplyInt();
             for (int i = 0; i < 999; ++i) h.ReplyDouble();
             EXPECT_EQ(h.ReplyDouble(), 999 * 0.25 + 134);
         }},
        {"rdlmcpr",
         cmd::rdlmcpr,
         [](TestHost& h) { h.Int(3); },
         cmd::rdlmcpr,
         {"CTRLRrdl_as 2048 3"}},
        {"olsr",
         cmd::olsr,
         [](TestHost& h) {
             const wire::OpenLoopStepRecord r{2, 0.25, -3.5};
             h.Bytes(&r, sizeof r, 4);
         },
         kNone,
         {"CTRLRolsr 2 [0.25] [-3.5]"}},
    };
    // Begin has to come before the parameters, and both before Run. The command word must be back
    // at 0 after every case, including those that are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.Begin();
        c.params(host);
        EXPECT_EQ(Run(c.command), c.result);
        EXPECT_EQ(calls, c.want);
        EXPECT_EQ(host.mxi().command, 0);
        if (c.replies) c.replies(host);
    }
}

// Where host numbers enter: each refusal answers -1, logs, sets ERRORREG 0x200 and calls
// nothing. The configured count is 4 axes.
TEST_F(MotionParse, RefusedWhereTheNumbersEnter) {
    struct Refusal {
        const char* what;
        std::int32_t command;
        std::function<void(TestHost&)> params;
    };
    // The bad number sits in a different place each time: an axis entry, the count, an extra word,
    // a record field or the block head.
    const Refusal cases[] = {
        {"jog axis not configured", cmd::jr,
         [](TestHost& h) {
             // Axes 0 to 3 are configured, so 4 is the first number refused.
             List(h, {1, 4});
             Ds(h, {1});
         }},
        {"jog axis 26", cmd::jhl,
         [](TestHost& h) {
             List(h, {1, 26});
         }},
        {"list count 27", cmd::ssms, [](TestHost& h) { List(h, {27}); }},
        {"move count 27", cmd::mlr, [](TestHost& h) { List(h, {27}); }},
        {"move entry beyond the count", cmd::mla,
         [](TestHost& h) {
             List(h, {1, 0x00000005});
         }},
        {"negative move count", cmd::mcr, [](TestHost& h) { List(h, {-1}); }},
        {"radius-source axis", cmd::smlr,
         [](TestHost& h) {
             // The moving axis 0 is valid; the refusal comes from the second extra word announced
             // by bit 29, which names axis 9.
             List(h, {0x20000001, 0, 0, 9});
             Ds(h, {1, 2, 3, 4});
         }},
        {"block axis", cmd::spd,
         [](TestHost& h) {
             List(h, {7, 1});
             Ds(h, {1});
         }},
        {"olsr axis", cmd::olsr,
         [](TestHost& h) {
             const wire::OpenLoopStepRecord r{-1, 1.0, 1.0};
             h.Bytes(&r, sizeof r, 4);
         }},
        {"ssf axis", cmd::ssf,
         [](TestHost& h) {
             List(h, {1, 5});
             h.Int(1);
             Ds(h, {0});
         }},
        {"block sub-code 1 axis", cmd::wrBlk,
         [](TestHost& h) {
             const std::uint16_t head[2] = {20, 1};
             h.Bytes(head, 4, 2);
             List(h, {9, 1200});
             Ds(h, {3.5});
         }},
        {"block sub-code 1 too short", cmd::wrBlk,
         [](TestHost& h) {
             // A length of 12 ends before the value; this sub-code needs 20 bytes.
             const std::uint16_t head[2] = {12, 1};
             h.Bytes(head, 4, 2);
         }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        host.Begin();
        c.params(host);
        EXPECT_EQ(Run(c.command), -1);
        // An empty list shows that the refusal comes before any controller function is called, so
        // no axis of the list has been started in part.
        EXPECT_EQ(calls, std::vector<std::string>{});
        EXPECT_TRUE(b.Logged("refused")) << c.what;
        EXPECT_EQ(gcncp.ERRORREG & 0x200, 0x200u);
        EXPECT_EQ(host.mxi().command, 0);
    }
}

// A motion value that is not a number, infinite or beyond what an axis reaches refuses the
// command where it enters, whichever value of the command carries it: -1, ERRORREG 0x200, one
// log line naming the value, nothing called.
TEST_F(MotionParse, UnusableMotionValuesAreRefusedWhereTheyEnter) {
    // Like a refusal case, but params receives the bad value and puts it at one chosen place among
    // otherwise valid ones.
    struct Entry {
        const char* what;
        std::int32_t command;
        std::function<void(TestHost&, double)> params;
    };
    // The position varies on purpose of coverage: a second jog target, a profile value, a centre,
    // an angle, a normal, the middle of a three-double item. A check of only the first value or
    // only the targets would miss some of them.
    const Entry entries[] = {
        {"jr", cmd::jr,
         [](TestHost& h, double v) {
             List(h, {2, 0, 1});
             Ds(h, {1, v});
         }},
        {"ja", cmd::ja,
         [](TestHost& h, double v) {
             List(h, {1, 2});
             Ds(h, {v});
         }},
        {"jhi", cmd::jhi,
         [](TestHost& h, double v) {
             List(h, {1, 3});
             Ds(h, {v});
         }},
        {"mla target", cmd::mla,
         [](TestHost& h, double v) {
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, v, 5});
         }},
        {"mlr profile", cmd::mlr,
         [](TestHost& h, double v) {
             List(h, {1, 0});
             Ds(h, {1, v, 3, 4});
         }},
        {"mca centre", cmd::mca,
         [](TestHost& h, double v) {
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, 90, v, 6});
         }},
        {"mha angle", cmd::mha,
         [](TestHost& h, double v) {
             List(h, {1, 0});
             Ds(h, {1, 2, 3, v, 5, 6, 8});
         }},
        {"smla target", cmd::smla,
         [](TestHost& h, double v) {
             List(h, {1, 0});
             Ds(h, {1, 2, 3, v});
         }},
        {"smha target", cmd::smha,
         [](TestHost& h, double v) {
             List(h, {1, 0});
             Ds(h, {1, 2, 3, 90, 5, 6, v});
         }},
        {"mca3d normal", cmd::mca3d,
         [](TestHost& h, double v) {
             List(h, {3, 0, 1, 2});
             Ds(h, {1, 2, 3, 4, 5, 6, 7, 8, v, 10});
         }},
        {"spd point", cmd::spd,
         [](TestHost& h, double v) {
             List(h, {1, 2});
             Ds(h, {1, v});
         }},
        {"spvtd velocity", cmd::spvtd,
         [](TestHost& h, double v) {
             List(h, {2, 1});
             Ds(h, {1, v, 3});
         }},
        {"spda point", cmd::spda,
         [](TestHost& h, double v) {
             List(h, {0, 1, 40});
             Ds(h, {v});
         }},
        {"spdr point", cmd::spdr,
         [](TestHost& h, double v) {
             List(h, {3, 1, 41});
             Ds(h, {v});
         }},
        {"ssf value", cmd::ssf,
         [](TestHost& h, double v) {
             List(h, {1, 2});
             h.Int(7);
             Ds(h, {v});
         }},
        {"sstvl", cmd::sstvl,
         [](TestHost& h, double v) {
             List(h, {1, 2});
             Ds(h, {v});
         }},
        {"ExeSSpline target", cmd::ExeSSpline,
         [](TestHost& h, double v) {
             List(h, {2, 0, 1});
             Ds(h, {1, 2, 3, 4, v});
         }},
        {"LdSSplineA head", cmd::LdSSplineA,
         [](TestHost& h, double v) {
             List(h, {1, 0});
             Ds(h, {v, 2, 3, 4});
         }},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Entry& e : entries) {
        // 1e300 is a finite number and is refused all the same, so a test for finiteness alone
        // would not satisfy these cases.
        for (const double v : {std::nan(""), inf, -inf, 1e300}) {
            SCOPED_TRACE(std::string(e.what) + " " + std::to_string(v));
            host.Begin();
            e.params(host, v);
            EXPECT_EQ(Run(e.command), -1);
            EXPECT_EQ(calls, std::vector<std::string>{});
            EXPECT_TRUE(b.Logged("is not a usable motion value")) << b.log->text();
            EXPECT_EQ(gcncp.ERRORREG & 0x200, 0x200u);
            EXPECT_EQ(host.mxi().command, 0);
        }
    }
    // The ramp values of the axes and of the path keep their finite values.
    axiscom[1].jac.val = 10.0;
    axiscom[1].jvl.val = 20.0;
    gcncp.TRVL = 30.0;
    // These commands store a ramp value and move nothing, and their refusal has a different text.
    // Only non-finite values are tried here, so the loop says nothing about how a large finite
    // value is treated.
    for (const std::int32_t command : {cmd::wrjac, cmd::wrjvl, cmd::wrtrvl}) {
        for (const double v : {std::nan(""), inf, -inf}) {
            SCOPED_TRACE(std::to_string(command) + " " + std::to_string(v));
            host.Begin();
            // The path's value belongs to no axis, so wrtrvl carries only the double; the other
            // two have the axis first.
            if (command != cmd::wrtrvl) host.Int(1);
            host.Double(v);
            EXPECT_EQ(Run(command), -1);
            EXPECT_TRUE(b.Logged("is not a finite number")) << b.log->text();
            EXPECT_EQ(gcncp.ERRORREG & 0x200, 0x200u);
        }
    }
    // After three refused values for each command the numbers set before the loop must still be
    // there, which shows that the check comes before the store.
    EXPECT_EQ(axiscom[1].jac.val, 10.0);
    EXPECT_EQ(axiscom[1].jvl.val, 20.0);
    EXPECT_EQ(gcncp.TRVL, 30.0);
}

}  // namespace
}  // namespace runtime_test
