// The board program's commissioned drives on a tuned machine (program_card.h): the system data of
// a ZMU-7100 with the servo set, its axes' velocity feed-forward matched to the drive that the
// board commissions for the position gain (kfcv = kp × 2: the loop's velocity gain is half the
// sample rate), no acceleration feed-forward and no integral. A 150 mm/s line of A1, and the
// same line back, seen through the board's encoder trace, sample by sample: the drive's velocity
// never exceeds the programmed feed by more than 1 % and no stop overshoots its end by more than
// 0.01 mm (a drive whose velocity loop lags the position loop's time constant rings past both).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program_card.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace fs = std::filesystem;
constexpr double kMm = program_card::kIncrementsPerMm;

// The SRV set's gains with the feed-forward tuned to the commissioned drive.
void WriteTunedSystemData(const fs::path& file) {
    zmu::sysdata::ParmakeOptions o;
    const std::vector<std::string_view> words = {"ZMU7100", "SRV"};
    zmu::sysdata::ParseParmakeWords(words, o);
    zmu::sysdata::SystemData data = zmu::sysdata::GenerateSystemData(o, "");
    for (auto& ac : data.axiscom) {
        ac.kfcv = 2 * ac.kp;
        ac.kfca = 0;
        ac.ki = 0;
    }
    zmu::sysdata::SaveSystemData(file.string(), data);
}

struct Move {
    const char* name;
    double feed;      // mm/s
    double from, to;  // mm, A1
};

TEST(DriveFollow, ATunedMachineNeitherOvershootsNorExceedsTheFeed) {
    const fs::path dir =
        fs::temp_directory_path() / ("zmu-drive-follow-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteTunedSystemData(dir / "SYSTEM.DAT");

    std::map<std::uint32_t, std::int64_t> counts;  // A1's encoder, by controller sample
    zmuboard::SimCardOptions options = program_card::Options();
    options.commission_from = axiscom;
    options.encoder_trace = [&counts](std::uint32_t sample, int ch, std::int64_t c) {
        if (ch == 0) counts[sample] = c;
    };
    program_card::Card card((dir / "SYSTEM.DAT").string(), std::move(options));
    ASSERT_TRUE(card.ready);

    const Move moves[] = {{"out at 150 mm/s", 150, 0, 20}, {"back at 100 mm/s", 100, 20, 0}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        const std::string src = "BEGIN\n  TRAC := 3000;\n  TRVL := " + std::to_string(m.feed) +
                                ";\n  MLAW(A1 := " + std::to_string(m.to) + ");\nEND.\n";
        const std::string task =
            program_card::CompileTask(dir, "line", src, program_card::Kind::Qpl, 1);
        ASSERT_FALSE(task.empty());
        counts.clear();
        card.Run(task, 1, m.name, program_card::End::Itself, 0);
        card.b.RunForMs(300);  // the drive settles
        ASSERT_GT(counts.size(), 300u);
        const double direction = m.to > m.from ? 1 : -1;
        double peak = 0, beyond = -1e9;
        std::int64_t last = counts.begin()->second;
        std::uint32_t previous = counts.begin()->first;
        for (const auto& [sample, c] : counts) {
            if (sample == previous + 1)
                peak = std::max(peak, direction * static_cast<double>(c - last));
            beyond = std::max(beyond, direction * (static_cast<double>(c) / kMm - m.to));
            previous = sample;
            last = c;
        }
        const double peak_mm_s = peak / kMm * 1000.0;  // one sample is 1 ms
        EXPECT_LE(peak_mm_s, m.feed * 1.01) << "the velocity peaks at " << peak_mm_s << " mm/s";
        EXPECT_LE(beyond, 0.01) << "the stop overshoots by " << beyond << " mm";
        EXPECT_NEAR(static_cast<double>(last) / kMm, m.to, 0.001) << "where A1 ends";
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace runtime_test
