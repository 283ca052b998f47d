// The download across processes: the board program runs one card in real time, and this process
// is the host, posting through the card's mailbox with the host-side transport (zmu_mxihost) as
// the host library does. A task file of 250,000 bytes goes in three blocks; a SYSTEM.DAT from
// parmake sets the system-data flag of the OS information block, and the axis record then
// returns the file's values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "transfer/download.h"
#include "board_program_fixture.h"
#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/axisrecord.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/tosinfos.h"
#include "zmu/wire/zmustatus.h"

using namespace zmu::runtime;

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes TaskFile(std::int32_t task, std::size_t size) {
    Bytes f(size);
    std::uint32_t x = 0x9E3779B9u;
    for (std::uint8_t& v : f) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    std::memcpy(f.data(), &task, sizeof task);
    std::memset(f.data() + kFileIdOffset, 0, 40);
    std::memcpy(f.data() + kFileIdOffset, kTaskFileId, std::strlen(kTaskFileId));
    return f;
}

Bytes ParmakeSystemFile(const fs::path& dir) {
    const std::string_view words[] = {"ZMU7100"};
    std::FILE* out = std::fopen("/dev/null", "w");
    EXPECT_EQ(zmu::sysdata::RunParmake(words, dir, out), 0);
    std::fclose(out);
    std::ifstream in(dir / "system.dat", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Four axes and a task-1 code memory large enough for the 250,000-byte file.
class DownloadBoard : public runtime_test::BoardProgramTest {
  protected:
    DownloadBoard() : BoardProgramTest("sysvar-board", "NumberAxis=4\nSZTSK1=300000\n") {}

    // One download transaction as the host library runs it; the controller's status word.
    std::int32_t SendBlock(const std::uint8_t* data, std::size_t n, const std::int32_t* length) {
        zmu::mxi::Mailbox& m = *mailbox_;
        if (!m.wait_idle()) return -3;
        m.begin();
        if (length != nullptr) m.put_int(*length);
        m.put_block(data, n, 1);
        m.post(cmd::txbf);
        const std::int32_t r = m.wait_result(cmd::txbf);
        if (r != cmd::txbf) return r;
        return m.get_int().value_or(-100);
    }
    // The whole file in blocks of at most 102368 bytes; the sizes sent.
    std::vector<std::size_t> Send(const Bytes& file, std::int32_t& status) {
        std::vector<std::size_t> sizes;
        const auto length = static_cast<std::int32_t>(file.size());
        for (std::size_t done = 0; done < file.size();) {
            const std::size_t n = std::min<std::size_t>(
                file.size() - done, static_cast<std::size_t>(kDownloadBlockMax));
            status = SendBlock(file.data() + done, n, done == 0 ? &length : nullptr);
            sizes.push_back(n);
            if (status != 0) break;
            done += n;
        }
        return sizes;
    }
};

TEST_F(DownloadBoard, TaskFileAndSystemData) {
    std::int32_t status = -1;
    const Bytes program = TaskFile(1, 250000);
    EXPECT_EQ(Send(program, status), (std::vector<std::size_t>{102368, 102368, 45264}));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(mailbox_->wait_idle());
    // The task's code memory lies in the card's RAM window: its start is the first word of the
    // task's pair in the status record, a controller address.
    const std::span<std::uint8_t> ram = mailbox_->card().ram();
    std::int32_t status_at;
    std::memcpy(&status_at, ram.data() + offsetof(zmu::wire::MxiDev, zmustatuspos), 4);
    zmu::wire::ZmuStatus zs;
    std::memcpy(&zs, ram.data() + status_at, sizeof zs);
    const std::uint32_t code_at = static_cast<std::uint32_t>(zs.taskmem[2]) & 0x7FFFFFFFu;
    ASSERT_LE(code_at + program.size(), ram.size());
    EXPECT_EQ(std::memcmp(ram.data() + code_at, program.data(), program.size()), 0)
        << "the code memory holds the whole file";

    // A wrong task number changes nothing and says why.
    const Bytes task5 = TaskFile(5, 4000);
    Send(task5, status);
    EXPECT_EQ(status, kDownloadInvalidTask);

    const Bytes system = ParmakeSystemFile(state_);
    ASSERT_EQ(system.size(), 26428u);
    EXPECT_EQ(Send(system, status).size(), 1u);
    EXPECT_EQ(status, 0);

    zmu::mxi::Mailbox& m = *mailbox_;
    ASSERT_TRUE(m.wait_idle());
    m.begin();
    m.post(cmd::zmuinit2);
    ASSERT_EQ(m.wait_result(cmd::zmuinit2), cmd::zmuinit2);
    zmu::wire::tosinfos info;
    ASSERT_TRUE(m.get_block(&info, sizeof info, 4));
    EXPECT_EQ(std::string(info.osid), "OS ZMU-7100 V2.60");
    EXPECT_EQ(info.count, 4);
    EXPECT_EQ(info.sysdataloaded, 1);

    for (std::int32_t axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        ASSERT_TRUE(m.wait_idle());
        m.begin();
        m.put_int(axis);
        m.post(cmd::rdap);
        ASSERT_EQ(m.wait_result(cmd::rdap), cmd::rdap);
        zmu::wire::AxisRecord r;
        ASSERT_TRUE(m.get_block(&r, sizeof r, 8));
        zmu::wire::AXISCOM a;
        std::memcpy(&a, system.data() + kFileHeaderArea + kAxisDataBytes * axis, sizeof a);
        const double got[] = {r.kp,  r.ki,  r.kd,  r.kpl, r.kfca, r.kfcv, r.jac,  r.jvl, r.jtvl,
                              r.hac, r.hvl, r.sll, r.slr, r.ipw,  r.mpe,  r.sdec, r.gf};
        const double want[] = {a.kp,      a.ki,      a.kd,       a.kpl,      a.kfca,    a.kfcv,
                               a.jac.val, a.jvl.val, a.jtvl.val, a.hac.val,  a.hvl.val, a.sll.val,
                               a.slr.val, a.ipw.val, a.mpe.val,  a.sdec.val, a.gf.val};
        for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(r.an, axis);
    }
}

}  // namespace
