// The help file's topics and the help finder's search.
#include <gtest/gtest.h>

#include "zmu/ide/help_file.h"

namespace zmu::ide {
namespace {

TEST(HelpFile, TitleLinesOpenTopicsAndSubheadingsStayText) {
    // A title is a hash, a space and some text, stored without trailing spaces or the carriage
    // return. "#   " has nothing after the spaces, so it stays text. Blank lines and spaces at
    // either end of a topic's text go, while blank lines inside it are kept.
    const auto topics = ParseHelpTopics(
        "comment before the first topic\n"
        "# First topic  \n"
        "\n"
        "Line one.\n"
        "## A section\n"
        "Line two.\n"
        "\n\n"
        "#NoSpace is text\n"
        "#   \n"
        "# Second\r\n"
        "Only line");
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].title, "First topic");
    EXPECT_EQ(topics[0].text, "Line one.\n## A section\nLine two.\n\n\n#NoSpace is text\n#");
    EXPECT_EQ(topics[1].title, "Second");
    EXPECT_EQ(topics[1].text, "Only line");
    EXPECT_TRUE(ParseHelpTopics("").empty());
    EXPECT_TRUE(ParseHelpTopics("no title at all\n").empty());
}

TEST(HelpFile, FinderKeepsTopicsHoldingEveryWordInAnyCase) {
    const std::vector<HelpTopic> topics = {
        {"Program editor", "Compile with F9. Trace a task."},
        {"Graphic analysis", "Plots a recorded trace."},
        {"System boot", "Loads the OS image."},
    };
    struct Case {
        const char* words;
        std::vector<std::size_t> found;
    };
    // The numbers are topic indices in list order. Title and text count together, so "editor f9"
    // finds topic 0. "trace boot" finds nothing because no single topic holds both words.
    const Case cases[] = {
        {"", {0, 1, 2}},    {"   ", {0, 1, 2}},   {"TRACE", {0, 1}},  {"trace plots", {1}},
        {"editor f9", {0}}, {"boot  image", {2}}, {"trace boot", {}}, {"nothing", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindHelpTopics(topics, c.words), c.found) << c.words;
}

}  // namespace
}  // namespace zmu::ide
