// The download (command 56) through the host's doorbell on a loaded simulated board: a task code
// file in three blocks, the refusals that leave the task untouched, a host that stops sending or
// posts another command in the middle, and a SYSTEM.DAT from parmake whose values the axis record
// then returns. Also the axis record, the flash parameter blocks, the object interface, the option
// and EtherCAT queries and the analog-output tables.
#include "transfer/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sysvar_fixture.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/axisrecord.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/tosinfos.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

using Bytes = std::vector<std::uint8_t>;

// A task code file of `size` bytes: task number, identification text, then a byte pattern that
// differs from block to block.
Bytes TaskFile(std::int32_t task, std::size_t size, std::string_view id = kTaskFileId) {
    Bytes f(size);
    std::uint32_t x = 0x12345678u ^ static_cast<std::uint32_t>(size);
    for (std::uint8_t& v : f) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    std::memcpy(f.data(), &task, sizeof task);
    std::memset(f.data() + kFileIdOffset, 0, 40);
    std::memcpy(f.data() + kFileIdOffset, id.data(), id.size());
    return f;
}

// The command data of the first block: the total length, then the file's first bytes.
Bytes FirstBlock(const Bytes& file, std::size_t take) {
    Bytes block(4 + take);
    const auto length = static_cast<std::int32_t>(file.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, file.data(), take);
    return block;
}

// A SYSTEM.DAT as parmake writes it for a ZMU-7100.
Bytes ParmakeSystemFile() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("zmu-sysvar-" + std::to_string(::getpid()) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string_view words[] = {"ZMU7100"};
    std::FILE* out = std::fopen("/dev/null", "w");
    const int code = zmu::sysdata::RunParmake(words, dir, out);
    std::fclose(out);
    EXPECT_EQ(code, 0);
    std::ifstream in(dir / "system.dat", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return file;
}

// A double of the packed axis record, taken by value (the record's doubles lie on 4-byte
// boundaries, so no reference may bind to them).
double Value(double v) {
    return v;
}

wire::AXISCOM AxisDataOf(const Bytes& file, int axis) {
    wire::AXISCOM a;
    std::memcpy(&a, file.data() + kFileHeaderArea + kAxisDataBytes * axis, sizeof a);
    return a;
}

class Download : public LoadedController {
  protected:
    Download() : LoadedController({{"NumberAxis", "4"}, {"SZTSK1", "300000"}}) {}

    // The code memory of a task.
    std::vector<std::uint8_t> Code(int task) {
        std::int32_t size = 0;
        const std::uint8_t* code = NCTaskCode(task, &size);
        return {code, code + size};
    }
    // A single-block download straight through the dispatcher; the status word (or -100 when
    // the result word is not the echo).
    std::int32_t SendWhole(const Bytes& file) {
        const Bytes block = FirstBlock(file, file.size());
        if (host.Begin().Bytes(block.data(), block.size(), 4).Run(cmd::txbf) != cmd::txbf)
            return -100;
        return host.ReplyInt();
    }
};

// A task file of 250,000 bytes arrives in three blocks (102368, 102368, 45264 bytes), each
// answered with status 0, and the code memory holds the whole file afterwards.
TEST_F(Download, TaskFileInThreeBlocks) {
    const Bytes file = TaskFile(1, 250000);
    GdNcs[1].tskstate = kNcStepped;
    GdNcs[1].tskline = 77;
    const std::size_t blocks[] = {102368, 102368, 45264};
    std::size_t sent = 0;
    for (std::size_t n : blocks) {
        SCOPED_TRACE(n);
        const Bytes data =
            sent == 0 ? FirstBlock(file, n) : Bytes(file.begin() + sent, file.begin() + sent + n);
        ASSERT_EQ(Post(cmd::txbf, data.data(), data.size()), cmd::txbf);
        EXPECT_EQ(ReplyWord(0), kDownloadOk);
        sent += n;
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sent, file.size());
    const std::vector<std::uint8_t> code = Code(1);
    ASSERT_GE(code.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), code.begin()));
    // The task was stopped and prepared for a fresh start.
    EXPECT_EQ(GdNcs[1].tskstate, kNcStopped);
    EXPECT_EQ(GdNcs[1].tskline, 0);
    EXPECT_FALSE(b.Logged("txbf"));
}

// Refused files change nothing: the status word tells why, and the task keeps its state, line
// and code memory.
TEST_F(Download, RefusedFilesLeaveTheTaskUntouched) {
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t status;
    };
    std::vector<Case> cases;
    cases.push_back({"task 4", TaskFile(4, 4000), kDownloadInvalidTask});
    cases.push_back({"task -1", TaskFile(-1, 4000), kDownloadInvalidTask});
    cases.push_back(
        {"system data of task 4", TaskFile(4, 26428, kSystemFileId), kDownloadInvalidTask});
    cases.push_back(
        {"another model", TaskFile(2, 4000, "CNC ZMU-7000 V2.60"), kDownloadInvalidType});
    cases.push_back(
        {"an older version", TaskFile(2, 4000, "CNC ZMU-7100 V2.5"), kDownloadInvalidType});
    cases.push_back({"larger than the code memory", TaskFile(2, 100004), kDownloadTooLarge});
    // Files whose length does not fit their header. The 16 bytes come after files whose
    // identification still lies in the command data where the rest of their header would be.
    const Bytes whole = TaskFile(1, 1608);
    cases.push_back({"the first 16 bytes of a task file", Bytes(whole.begin(), whole.begin() + 16),
                     kDownloadInvalidType});
    cases.push_back({"a task file of 1 byte", Bytes(1, 1), kDownloadInvalidType});
    cases.push_back({"a task file one byte short", Bytes(whole.begin(), whole.end() - 1),
                     kDownloadInvalidType});
    cases.push_back({"a task file one byte long", TaskFile(1, 1609), kDownloadInvalidType});
    cases.push_back(
        {"a header and event block without code", TaskFile(1, 1536), kDownloadInvalidType});
    cases.push_back(
        {"system data of 27001 bytes", TaskFile(0, 27001, kSystemFileId), kDownloadTooLarge});
    cases.push_back({"system data without all axis records",
                     TaskFile(0, kFileHeaderArea + kAxisDataBytes * 4 - 1, kSystemFileId),
                     kDownloadInvalidType});
    for (int t = 0; t < kNcTasks; ++t) {
        GdNcs[t].tskstate = kNcStepped;
        GdNcs[t].tskline = 70 + t;
    }
    std::vector<std::vector<std::uint8_t>> before;
    for (int t = 0; t < kNcTasks; ++t) before.push_back(Code(t));
    const std::int32_t loaded = tosinfos.sysdataloaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SendWhole(c.file), c.status);
        for (int t = 0; t < kNcTasks; ++t) {
            EXPECT_EQ(GdNcs[t].tskstate, kNcStepped) << t;
            EXPECT_EQ(GdNcs[t].tskline, 70 + t) << t;
            EXPECT_TRUE(Code(t) == before[t]) << t;
        }
        EXPECT_EQ(tosinfos.sysdataloaded, loaded);
        EXPECT_TRUE(axis_commands.empty());
    }
    EXPECT_TRUE(b.Logged("txbf: system data of 3743 bytes hold no records for 4 axes"));
    EXPECT_TRUE(b.Logged(
        "txbf: download refused (status 22): the file holds 16 bytes, fewer than the 556 bytes "
        "of a file header"));
    EXPECT_TRUE(
        b.Logged("txbf: download refused (status 22): the task code file holds 1607 bytes and ends "
                 "inside a code word: a whole file holds 1604 or 1608 bytes (cut short or grown)"));
    EXPECT_TRUE(b.Logged(
        "txbf: download refused (status 22): the task code file holds 1536 bytes, fewer than "
        "the 1540 bytes of its header, its event block and one instruction"));
    // A negative length is refused before anything is looked at.
    const std::int32_t negative = -5;
    EXPECT_EQ(host.Begin().Int(negative).Run(cmd::txbf), -1);
    EXPECT_TRUE(b.Logged("txbf: file length -5 refused"));
}

// A shorter program after a longer one: past the new file the code memory holds the end
// instruction and zeros, nothing of the earlier program.
TEST_F(Download, NothingOfTheEarlierProgramLiesPastTheNewFile) {
    ASSERT_EQ(SendWhole(TaskFile(1, 4000)), kDownloadOk);
    const Bytes file = TaskFile(1, 2000);
    ASSERT_EQ(SendWhole(file), kDownloadOk);
    const std::vector<std::uint8_t> code = Code(1);
    ASSERT_GE(code.size(), 4000u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), code.begin()));
    std::int32_t next;
    std::memcpy(&next, code.data() + file.size(), 4);
    EXPECT_EQ(next, 11) << "a start that runs past the file stops";
    EXPECT_TRUE(
        std::all_of(code.begin() + 2004, code.end(), [](std::uint8_t v) { return v == 0; }));
}

// A host that stops sending: the download ends after its wait with a log line, the task stays
// stopped with an empty code memory, and the mailbox takes commands again.
TEST_F(Download, StalledHostAbortsTheDownload) {
    const Bytes file = TaskFile(1, 150000);
    const Bytes first = FirstBlock(file, kDownloadBlockMax);
    ASSERT_EQ(Post(cmd::txbf, first.data(), first.size()), cmd::txbf);
    EXPECT_EQ(ReplyWord(0), kDownloadOk);
    const std::int64_t t0 = b.kernel().now_ns();
    while (!b.Logged("download aborted") &&
           b.kernel().now_ns() - t0 < kDownloadBlockWaitNs + 1'000'000'000)
        b.RunForMs(10);
    EXPECT_TRUE(b.Logged("txbf: the host sent no further block; download aborted"));
    EXPECT_GE(b.kernel().now_ns() - t0, kDownloadBlockWaitNs - 20'000'000);
    EXPECT_EQ(GdNcs[1].tskstate, kNcStopped);
    const std::vector<std::uint8_t> code = Code(1);
    std::int32_t first_word;
    std::memcpy(&first_word, code.data() + 1536, 4);
    EXPECT_EQ(first_word, 11) << "a start stops at once";
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(code[kFileIdOffset], 0);
    // A start runs into the end instruction and the task stops again.
    ASSERT_EQ(host.Begin().Int(1).Run(cmd::startcnct), cmd::startcnct);
    b.RunForMs(5);
    EXPECT_EQ(GdNcs[1].tskstate, kNcStopped);
    EXPECT_EQ(GdNcs[1].tskerr, 0);
    ASSERT_EQ(Post(cmd::zmuinit2, nullptr, 0), cmd::zmuinit2);
}

// Another command in the middle of a download ends it: that command is answered with -1.
TEST_F(Download, AnotherCommandAbortsTheDownload) {
    const Bytes file = TaskFile(1, 150000);
    const Bytes first = FirstBlock(file, kDownloadBlockMax);
    ASSERT_EQ(Post(cmd::txbf, first.data(), first.size()), cmd::txbf);
    EXPECT_EQ(Post(cmd::zmuinit2, nullptr, 0), -1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(b.Logged("txbf: command 255 posted in the middle of a download; download aborted"));
    EXPECT_EQ(GdNcs[1].tskstate, kNcStopped);
    std::int32_t first_word;
    std::memcpy(&first_word, Code(1).data() + 1536, 4);
    EXPECT_EQ(first_word, 11);
    ASSERT_EQ(Post(cmd::zmuinit2, nullptr, 0), cmd::zmuinit2);
}

// A SYSTEM.DAT from parmake: the axis records of the configured axes become their system data,
// each axis gets its motor type and axis commands 0 and 146, the OS information block then
// reports the flag, and the axis record returns the file's values.
TEST_F(Download, SystemDataFromParmake) {
    Bytes file = ParmakeSystemFile();
    ASSERT_EQ(file.size(), 26428u);
    // Distinct values per axis, so that each record shows where it came from.
    for (int i = 0; i < 4; ++i) {
        wire::AXISCOM a = AxisDataOf(file, i);
        a.kp = 1.5 + i;
        a.jac.val = 100.0 + i;
        a.sll.val = -50.0 - i;
        std::memcpy(file.data() + kFileHeaderArea + kAxisDataBytes * i, &a, sizeof a);
    }
    const wire::AXISCOM untouched = axiscom[4];
    SysGlobal->fdigicgf0 = 0x11;
    SysGlobal->fdigicgf1 = 0x22;
    ASSERT_EQ(host.Begin().Run(cmd::zmuinit2), cmd::zmuinit2);
    wire::tosinfos info;
    std::memcpy(&info, host.ReplyBytes(sizeof info).data(), sizeof info);
    EXPECT_EQ(info.sysdataloaded, 0);

    EXPECT_EQ(SendWhole(file), kDownloadOk);

    ASSERT_EQ(host.Begin().Run(cmd::zmuinit2), cmd::zmuinit2);
    std::memcpy(&info, host.ReplyBytes(sizeof info).data(), sizeof info);
    EXPECT_EQ(std::string(info.osid), "OS ZMU-7100 V2.60");
    EXPECT_EQ(info.count, 4);
    EXPECT_EQ(info.sysdataloaded, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&axiscom[i], file.data() + kFileHeaderArea + kAxisDataBytes * i,
                              kAxisDataBytes),
                  0)
            << i;
    EXPECT_EQ(std::memcmp(&axiscom[4], &untouched, sizeof untouched), 0) << "not configured";
    EXPECT_EQ(axis_commands, (std::vector<std::string>{"0 0", "146 0", "0 1", "146 1", "0 2",
                                                       "146 2", "0 3", "146 3"}));
    EXPECT_EQ(SysGlobal->fdigicgf0, 0u);
    EXPECT_EQ(SysGlobal->fdigicgf1, 0u);

    for (int axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        ASSERT_EQ(host.Begin().Int(axis).Run(cmd::rdap), cmd::rdap);
        wire::AxisRecord r;  // 8-aligned: 4 bytes into the reply data
        std::memcpy(&r, MxiDev->replydata + 4, sizeof r);
        const wire::AXISCOM a = AxisDataOf(file, axis);
        EXPECT_EQ(r.an, axis);
        EXPECT_EQ(Value(r.kp), 1.5 + axis);
        EXPECT_EQ(Value(r.ki), a.ki);
        EXPECT_EQ(Value(r.kd), a.kd);
        EXPECT_EQ(Value(r.kpl), a.kpl);
        EXPECT_EQ(Value(r.kfca), a.kfca);
        EXPECT_EQ(Value(r.kfcv), a.kfcv);
        EXPECT_EQ(Value(r.jac), 100.0 + axis);
        EXPECT_EQ(Value(r.jvl), a.jvl.val);
        EXPECT_EQ(Value(r.jtvl), a.jtvl.val);
        EXPECT_EQ(Value(r.hac), a.hac.val);
        EXPECT_EQ(Value(r.hvl), a.hvl.val);
        EXPECT_EQ(Value(r.sll), -50.0 - axis);
        EXPECT_EQ(Value(r.slr), a.slr.val);
        EXPECT_EQ(Value(r.ipw), a.ipw.val);
        EXPECT_EQ(Value(r.mpe), a.mpe.val);
        EXPECT_EQ(Value(r.sdec), a.sdec.val);
        EXPECT_EQ(Value(r.gf), a.gf.val);
        EXPECT_EQ(Value(r.jovr), GdC[axis].jovr);
        EXPECT_EQ(r.axst, static_cast<std::int32_t>(GdC[axis].axst));
        EXPECT_EQ(r.lsm, GdC[axis].lsm);
        EXPECT_EQ(r.scratch[3], 0);
    }
    // The system-data limit: 27000 bytes are taken.
    file.resize(kSystemFileMax, 0);
    EXPECT_EQ(SendWhole(file), kDownloadOk);
}

// The axis record of an axis with known positions, factors and words.
TEST_F(Download, AxisRecordScalesThePositions) {
    wire::GdC& g = GdC[2];
    g.rp = 100.0;
    g.dp = 200.0;
    g.tp = 300.0;
    g.dv = 40.0;
    g.lp = 64.0;
    g.aux = 7.5;
    g.rpfactor = 2.0;
    g.dpfactor = 4.0;
    g.tpfactor = 5.0;
    g.dvfactor = 8.0;
    g.lpfactor = 16.0;
    g.mcp = -1234;
    g.digi = 0x55;
    g.digo = 0x0F;
    SysGlobal->epc = 9;
    ZmuStatus->cycletimemax = 300;
    ZmuStatus->cycletimemin = 100;
    ZmuStatus->cycletime = 200;
    struct Case {
        std::int32_t motortype;
        bool direct;
        double lp;
    };
    for (const Case c : {Case{0, false, 4.0}, Case{1, false, 4.0}, Case{1, true, 64.0},
                         Case{28, true, 4.0}, Case{32, true, 64.0}}) {
        SCOPED_TRACE(c.motortype);
        g.motortype = c.motortype;
        SysGlobal->axcfg[2] = c.direct ? 0x10 : 0;
        ASSERT_EQ(host.Begin().Int(2).Run(cmd::rdap), cmd::rdap);
        wire::AxisRecord r;
        std::memcpy(&r, MxiDev->replydata + 4, sizeof r);
        EXPECT_EQ(Value(r.rp), 50.0);
        EXPECT_EQ(Value(r.dp), 50.0);
        EXPECT_EQ(Value(r.tp), 60.0);
        EXPECT_EQ(Value(r.dv), 5.0);
        EXPECT_EQ(Value(r.lp), c.lp);
        EXPECT_EQ(Value(r.aux), 7.5);
        EXPECT_EQ(r.mcp, -1234);
        EXPECT_EQ(r.digi, 0x55);
        EXPECT_EQ(r.digo, 0x0F);
        EXPECT_EQ(r.epc, 9);
        EXPECT_EQ(r.scratch[0], 300);
        EXPECT_EQ(r.scratch[1], 100);
        EXPECT_EQ(r.scratch[2], 200);
    }
    // An axis that is not configured is refused.
    EXPECT_EQ(host.Begin().Int(4).Run(cmd::rdap), -1);
    EXPECT_TRUE(b.Logged("mxi: command 85 refused: axis 4"));
}

// The protected parameter block: the host sends and reads its first 96 bytes; the rest of the
// block stays as it was, so the flash write that follows stores no stale mailbox bytes.
TEST_F(Download, ProtectedParametersTakeOnlyWhatTheHostSends) {
    auto* block = reinterpret_cast<std::uint8_t*>(&SysGlobal->hostparams);
    std::memset(block, 0xEE, sizeof(wire::HostParamArea));
    std::uint8_t sent[240];
    for (int i = 0; i < 240; ++i) sent[i] = static_cast<std::uint8_t>(i < 96 ? i : 0x77);
    ASSERT_EQ(host.Begin().Int(1).Bytes(sent, sizeof sent, 4).Run(cmd::wrAsmSecureParams),
              cmd::wrAsmSecureParams);
    for (int i = 0; i < 240; ++i) EXPECT_EQ(block[i], i < 96 ? i : 0xEE) << i;
    EXPECT_EQ(SysGlobal->speccmd, 0) << "the flash write ran in the sample cycle";

    ASSERT_EQ(host.Begin().Int(0).Run(cmd::rdAsmSecureParams), cmd::rdAsmSecureParams);
    const std::string back = host.ReplyBytes(240);
    EXPECT_EQ(std::memcmp(back.data(), block, 240), 0);
    EXPECT_EQ(host.Begin().Run(cmd::burnaplpar), cmd::burnaplpar);
}

// The object interface with an object type this board does not have (Interbus): the
// dispatcher's own checks, the failure messages and the replies.
TEST_F(Download, ObjectInterface) {
    const auto descriptor = [](std::int32_t at, std::int32_t dt, std::int32_t si) {
        return wire::ATDescriptor{0, at, dt, wire::kBnInterbus, 1, 2, si};
    };
    gcncp.ERRORREG = 0;
    wire::ATDescriptor d = descriptor(wire::kAtWrite, 4, 0);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Int(5).Run(cmd::wrOptionInt), cmd::wrOptionInt);
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(host.ReplyInt(), 0x40) << "an integer write refuses data type 4";
    EXPECT_TRUE(b.Logged(
        "UOI Access Int-Write failed! (BN 500 AT 2 DT 4 DN 1 I 2 SI 0 ErrorCode: 40 hex)"));
    EXPECT_EQ(gcncp.ERRORREG & 0x200u, 0x200u);

    d = descriptor(wire::kAtRead, 9, 0);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::rdOptionInt), cmd::rdOptionInt);
    host.ReplyInt();
    host.ReplyBytes(8);  // a 64-bit value for data type 9
    EXPECT_EQ(host.ReplyInt(), -1) << "no Interbus objects on this board";
    EXPECT_TRUE(
        b.Logged("UOI Access Int-Read failed! (BN 500 AT 1 DT 9 DN 1 I 2 SI 0 ErrorCode: "
                 "FFFFFFFF hex)"));

    d = descriptor(wire::kAtWrite, 3, 0);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Double(1.0).Run(cmd::wrOptionDbl),
              cmd::wrOptionDbl);
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), 0x40) << "a double write takes data type 4 only";
    d = descriptor(wire::kAtHandle, 3, 0);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::rdOptionDbl), cmd::rdOptionDbl);
    host.ReplyInt();
    host.ReplyDouble();
    EXPECT_EQ(host.ReplyInt(), -1) << "access through a handle skips the type check";

    // Buffers: a negative length, a length beyond the mailbox, a wrong type, a read.
    d = descriptor(wire::kAtWrite, 8, -1);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::wrOptionBuf), cmd::wrOptionBuf);
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), 0x10);
    d = descriptor(wire::kAtRead, 8, 20000);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::rdOptionBuf), cmd::rdOptionBuf);
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), 0x1000);
    EXPECT_TRUE(b.Logged("mxi: command 2106: 20000 object bytes do not fit into the mailbox"));
    d = descriptor(wire::kAtRead, 8, 16);
    std::memset(MxiDev->replydata, 0x5A, 64);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::rdOptionBuf), cmd::rdOptionBuf);
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), -1);
    EXPECT_EQ(host.ReplyBytes(16), std::string(16, '\0')) << "the buffer comes back";
    d = descriptor(wire::kAtRead, 8, 16);
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::wrOptionBuf), cmd::wrOptionBuf);
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), 0x40) << "a buffer write needs access type 2";

    const std::int32_t handle = 1234;
    ASSERT_EQ(host.Begin().Bytes(&handle, 4, 4).Run(cmd::freeOptionHandle), cmd::freeOptionHandle);
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(host.ReplyInt(), 1);
}

// Option probes and EtherCAT master queries: no Interbus, the option functions present, no
// master to attach, and the queries' records packed as the master expects them.
TEST_F(Download, OptionsAndEtherCatQueries) {
    for (std::int32_t n : {cmd::chkIbsOption, cmd::rdIbsActCfg, cmd::rdIbsActDiag}) {
        ASSERT_EQ(host.Begin().Run(n), n);
        EXPECT_EQ(host.ReplyInt(), 0) << n;
    }
    ASSERT_EQ(host.Begin().Run(cmd::ec_chk_option), cmd::ec_chk_option);
    EXPECT_EQ(host.ReplyInt(), 1);
    ASSERT_EQ(host.Begin().Int(0).Run(cmd::ec_mxi_attach_master), cmd::ec_mxi_attach_master);
    EXPECT_EQ(host.ReplyInt(), 0) << "no master";

    // Slave state: position as 16 bits, state as 8 bits.
    ASSERT_EQ(host.Begin().Int(0).Int(0x11234).Int(0x108).Run(cmd::ec_mxi_ioctl_slave_state),
              cmd::ec_mxi_ioctl_slave_state);
    EXPECT_EQ(host.ReplyInt(), -22) << "a handle no attach returned";
    EXPECT_EQ(host.ReplyInt(), 4);
    const std::string record = host.ReplyBytes(4);
    EXPECT_EQ(record, std::string("\x34\x12\x08\x00", 4));
    EXPECT_TRUE(b.Logged("mxi: command 2519: 0 is no attached master"));

    struct Query {
        std::int32_t number;
        std::vector<std::int32_t> parameters;
        std::int32_t size;
    };
    for (const Query& q :
         {Query{cmd::ec_mxi_ioctl_master, {}, 240}, Query{cmd::ec_mxi_ioctl_slave, {3}, 416},
          Query{cmd::ec_mxi_ioctl_slave_sync, {3, 1}, 16},
          Query{cmd::ec_mxi_ioctl_slave_sync_pdo, {3, 1, 2}, 80},
          Query{cmd::ec_mxi_ioctl_slave_sync_pdo_entry, {3, 1, 2, 4}, 84},
          Query{cmd::ec_mxi_ioctl_domain, {5}, 20},
          Query{cmd::ec_mxi_ioctl_domain_fmmu, {5, 6}, 28}}) {
        SCOPED_TRACE(q.number);
        host.Begin().Int(0);
        for (std::int32_t p : q.parameters) host.Int(p);
        ASSERT_EQ(host.Run(q.number), q.number);
        EXPECT_EQ(host.ReplyInt(), -22);
        EXPECT_EQ(host.ReplyInt(), q.size);
        const std::string r = host.ReplyBytes(static_cast<std::size_t>(q.size));
        std::int32_t first;
        std::memcpy(&first, r.data(), 4);
        EXPECT_EQ(first, q.parameters.empty() ? 0 : q.parameters[0]) << "input fields filled in";
    }

    // Domain data: the size is checked against the reply data.
    ASSERT_EQ(host.Begin().Int(0).Int(1).Int(16).Run(cmd::ec_mxi_ioctl_domain_data),
              cmd::ec_mxi_ioctl_domain_data);
    EXPECT_EQ(host.ReplyInt(), -22);
    EXPECT_EQ(host.ReplyInt(), 16);
    EXPECT_EQ(host.ReplyBytes(16), std::string(16, '\0'));
    EXPECT_EQ(host.Begin().Int(0).Int(1).Int(20000).Run(cmd::ec_mxi_ioctl_domain_data), -1);
    EXPECT_EQ(host.Begin().Int(0).Int(1).Int(-1).Run(cmd::ec_mxi_ioctl_domain_data), -1);
    EXPECT_TRUE(b.Logged("mxi: command 2518 refused: 20000 bytes of process data"));
}

// Velocity-to-analog-output tables: the velocity list, the selection, the headers.
TEST_F(Download, AnalogOutputTables) {
    wire::GdC& g = GdC[1];
    g.axst &= ~wire::kAxstCl;
    g.aoflags = kAoHeadersLoaded;
    ASSERT_EQ(host.Begin().Int(1).Int(100).Int(9).Run(cmd::VelToAOut), cmd::VelToAOut);
    EXPECT_EQ(g.aoflags, kAoTooManyVelocities) << "9 velocities refused, headers forgotten";

    ASSERT_EQ(
        host.Begin().Int(1).Int(100).Int(3).Double(1.0).Double(0.0).Double(3.0).Run(cmd::VelToAOut),
        cmd::VelToAOut);
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(host.ReplyInt()), g.spbase.offset() & 0x1FFFFFFFu);
    EXPECT_EQ(g.aocount, 3);
    EXPECT_EQ(g.aovel[2], 3.0);
    EXPECT_EQ(g.aoflags & kAoTooManyVelocities, 0u);

    struct Select {
        std::int32_t index, answer;
        std::uint32_t flags;
    };
    for (const Select s : {Select{0, 0, kAoActive}, Select{1, 1, kAoVelocityZero},
                           Select{3, -1, kAoVelocityZero | kAoIndexOutOfRange},
                           Select{-1, -1, kAoVelocityZero | kAoIndexOutOfRange}}) {
        SCOPED_TRACE(s.index);
        ASSERT_EQ(host.Begin().Int(1).Int(s.index).Run(cmd::SelectTable), cmd::SelectTable);
        EXPECT_EQ(host.ReplyInt(), s.answer);
        EXPECT_EQ(g.aoflags, s.flags);
    }

    // Two headers, the second not of kind 6.
    std::int32_t headers[2][18] = {};
    headers[0][0] = 6;
    headers[0][1] = 11;
    headers[1][0] = 5;
    headers[1][1] = 12;
    g.aoflags = 0;
    ASSERT_EQ(host.Begin()
                  .Int(1)
                  .Int(2)
                  .Int(144)
                  .Bytes(headers, sizeof headers, 8)
                  .Run(cmd::HeaderToAOut),
              cmd::HeaderToAOut);
    std::int32_t stored[2][18];
    std::memcpy(stored, g.aoheaders, sizeof stored);
    EXPECT_EQ(stored[0][0], 6);
    EXPECT_EQ(stored[0][1], 11);
    EXPECT_EQ(stored[1][0], 0) << "a header of another kind is marked unusable";
    EXPECT_EQ(stored[1][1], 12);
    EXPECT_EQ(g.aoflags, kAoHeadersLoaded | kAoBadHeader);

    // No headers: none loaded, and no division by the count.
    g.aoflags = kAoHeadersLoaded;
    ASSERT_EQ(host.Begin().Int(1).Int(0).Int(0).Run(cmd::HeaderToAOut), cmd::HeaderToAOut);
    EXPECT_EQ(g.aoflags, 0u);
    // A header length that is not 72 per header.
    ASSERT_EQ(host.Begin().Int(1).Int(2).Int(100).Bytes(headers, 100, 8).Run(cmd::HeaderToAOut),
              cmd::HeaderToAOut);
    EXPECT_EQ(g.aoflags & (kAoHeadersLoaded | kAoBadHeader), kAoBadHeader);
    // More headers than the axis has room for.
    EXPECT_EQ(host.Begin().Int(1).Int(9).Int(648).Run(cmd::HeaderToAOut), -1);
    EXPECT_EQ(host.Begin().Int(1).Int(2).Int(600).Run(cmd::HeaderToAOut), -1);
    EXPECT_TRUE(b.Logged("mxi: command 3017 refused: header count 9"));
    EXPECT_TRUE(b.Logged("mxi: command 3017 refused: header bytes 600"));
}

// The commands of the controller's file services are not part of this family: the file services
// answer them (here, without a file folder, with their refusals), never as unknown numbers.
TEST_F(Download, FileCommandsAreServedByTheFileServices) {
    for (std::int32_t n : {cmd::wrFilename, cmd::wrFileFirst, cmd::wrCmdLine, cmd::wrFile,
                           cmd::ecFileToRead, cmd::ReqSendFileBlock}) {
        b.log->clear();
        host.Begin().Int(-1).Run(n);
        EXPECT_FALSE(b.Logged("unknown command #")) << n;
    }
    EXPECT_EQ(host.Begin().Bytes("x.txt", 6, 1).Run(cmd::ecFileToRead), -1);
    EXPECT_TRUE(b.Logged("Error: File /x.txt cannot be accessed!\n"));
}

}  // namespace
}  // namespace runtime_test
