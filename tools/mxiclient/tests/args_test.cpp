// The command line of mxiclient: typed parameters, reply lists, the bench form and the errors.
#include "args.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mxiclient {
namespace {

// Checks both edges of the accepted range and the value just past each, besides texts that are not
// whole numbers.
TEST(MxiclientArgs, IntegersWrapAt32BitsAndRefuseTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // 4294967295 and -2147483648 are the last accepted values on either side. "0x" has no digit
    // after its prefix, and the blank in " 1" is not skipped.
    const Case cases[] = {
        {"0", 0},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x80000002", static_cast<std::int32_t>(0x80000002u)},
        {"4294967295", -1},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
}

TEST(MxiclientArgs, TypedParameters) {
    auto p = ParseParam("i:-5");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::get<IntParam>(*p).value, -5);
    p = ParseParam("d:2.5e-3");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::get<DoubleParam>(*p).value, 2.5e-3);
    p = ParseParam("s:Theta");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::get<TextParam>(*p).text, "Theta");
    // An empty text is a valid parameter, unlike the empty integer "i:" in the list of bad ones
    // below.
    p = ParseParam("s:");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::get<TextParam>(*p).text, "");
    // "i1" lacks the colon, while "d:1,5" and "i:1.5" fail because the parse stops before the end
    // of the text.
    for (const char* bad : {"x:1", "i1", "i:", "d:1,5", "d:abc", "i:1.5", ""})
        EXPECT_FALSE(ParseParam(bad)) << bad;
}

TEST(MxiclientArgs, ReplyLists) {
    const auto r = ParseReplies("s40,i,i");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<ReplyItem>{{'s', 40}, {'i', 4}, {'i', 4}}));
    EXPECT_EQ(*ParseReplies("d"), (std::vector<ReplyItem>{{'d', 8}}));
    // ",i" and "i,,d" contain an empty item, "s" has no length, and s99999 is above the limit of
    // 10244.
    for (const char* bad : {"", "i,", ",i", "s", "s0", "s99999", "x", "i,,d"})
        EXPECT_FALSE(ParseReplies(bad)) << bad;
    // The built-in list for 255 must equal the one parsed from "s40,i,i" above.
    EXPECT_EQ(DefaultReplies(255), *r);
    EXPECT_TRUE(DefaultReplies(33).empty());
}

TEST(MxiclientArgs, CommandLines) {
    auto parsed = ParseCommandLine({"--card", "7", "--replies", "i,d", "3008", "i:2", "i:0"});
    ASSERT_TRUE(std::holds_alternative<Command>(parsed));
    // Refers into parsed, so the checks on c have to come before parsed is assigned again below.
    const Command& c = std::get<Command>(parsed);
    EXPECT_EQ(c.card, 7u);
    EXPECT_EQ(c.number, 3008);
    EXPECT_FALSE(c.bench);
    ASSERT_EQ(c.params.size(), 2u);
    ASSERT_TRUE(c.replies);
    EXPECT_EQ(c.replies->size(), 2u);

    parsed = ParseCommandLine({"--card", "0", "bench", "500"});
    ASSERT_TRUE(std::holds_alternative<Command>(parsed));
    EXPECT_TRUE(std::get<Command>(parsed).bench);
    EXPECT_EQ(std::get<Command>(parsed).bench_count, 500u);

    // Each line must give an error text instead of a Command. In the last one a second argument
    // follows the bench count.
    const std::vector<std::vector<std::string_view>> bad = {
        {"255"},                      // no card
        {"--card"},                   // no value
        {"--card", "x", "255"},       // bad card
        {"--card", "0"},              // no number
        {"--card", "0", "0"},         // command 0 is never posted
        {"--card", "0", "255", "7"},  // untyped parameter
        {"--card", "0", "--replies", "q", "1"},
        {"--card", "0", "--verbose", "255"},
        {"--card", "0", "bench", "0"},
        {"--card", "0", "bench", "5", "6"},
    };
    // A failure prints the number of arguments, which helps to find the line.
    for (const auto& args : bad) {
        const auto r = ParseCommandLine(args);
        EXPECT_TRUE(std::holds_alternative<std::string>(r)) << args.size();
    }
}

TEST(MxiclientArgs, DoublesPrintBackExactly) {
    // Compares with plain equality on purpose: the printed text has to read back to the identical
    // double, even for 0.1, which has no exact binary form.
    for (double v : {0.1, -2.5, 1e-300, 123456789.125}) EXPECT_EQ(*ParseDouble(FormatDouble(v)), v);
}

}  // namespace
}  // namespace mxiclient
