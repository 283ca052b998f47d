// The EtherCAT report over the fake library and a recorded master: devices the report cannot
// name are listed once each, and a report that read no description files ends that list with one
// line naming --esi-dir; with description files the line is not there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diag/fake_host.h"

namespace zmu::diag::ec {
namespace {

constexpr std::uint32_t kEk1100 = 0x044c2c52;

// What the report wrote to its two streams, and its exit code.
struct Written {
    int code = -1;
    std::string out, err;
};

std::string Read(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

Written Report(const std::string& esi_dir) {
    testing::RecordedMaster master;
    master.slaves = {{"", kEk1100, {}, 2}, {"", 0x3000, {}, 0x999}};
    master.slaves[0].revision = 0x00110000;
    master.Link(0, 1, 1);
    SetMasterSourceFactory(
        [&master](const HostApi&) { return std::make_unique<testing::RecordedMaster>(master); });
    diag::testing::FakeHostApi api;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Written w;
    w.code = RunEthercatReport(api, EthercatReportOptions{esi_dir, false}, out, err);
    SetMasterSourceFactory({});
    w.out = Read(out);
    w.err = Read(err);
    return w;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

TEST(EcReport, WithoutDescriptionFilesOneLineNamesEsiDir) {
    const Written w = Report("");
    EXPECT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(Count(w.err, "Device not found in XML Database"), 2u) << w.err;
    EXPECT_EQ(Count(w.err, "--esi-dir"), 1u) << w.err;
    EXPECT_TRUE(w.err.ends_with(std::string(kNoEsiDirHint) + "\n")) << w.err;
}

TEST(EcReport, WithDescriptionFilesNoHint) {
    const Written w = Report(ESI_CATALOGUE);
    EXPECT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(Count(w.err, "Device not found in XML Database"), 1u)
        << "the coupler is described: " << w.err;
    EXPECT_EQ(Count(w.err, "--esi-dir"), 0u) << w.err;
}

}  // namespace
}  // namespace zmu::diag::ec
