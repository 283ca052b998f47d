// The counting sentences of run_task's report: one of a thing is singular.
#include "run_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunWords, TheMissedSamplesOfARecording) {
    // The 1000 in this shared ending has to agree with the last argument of the TraceGapsSentence
    // call below.
    const std::string tail =
        " between its turns (the controller records 1000 samples at a time; the next turn "
        "starts when the host has taken one)";
    // Each noun follows its own count: 2 missing in 1 gap gives "2 samples" beside "1 gap".
    const struct {
        long missing;
        int gaps;
        std::string text;
    } cases[] = {
        {1, 1, "the recording missed 1 sample in 1 gap" + tail},
        {2, 1, "the recording missed 2 samples in 1 gap" + tail},
        {14, 3, "the recording missed 14 samples in 3 gaps" + tail},
    };
    for (const auto& c : cases) {
        char text[400];
        TraceGapsSentence(text, sizeof text, c.missing, c.gaps, 1000);
        // With a std::string on one side, this compares characters, not addresses.
        EXPECT_EQ(text, c.text) << c.missing << " in " << c.gaps;
    }
}

}  // namespace
