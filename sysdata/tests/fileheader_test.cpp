/*
 * Pins the file header down from three sides: the identification text and the model code it maps
 * to, the byte positions of the encoded area, and the spelling of the two date forms. The tests
 * build a header with MakeFileHeader or by hand, send it through the classifying or encoding
 * functions and compare with literals written out here. Encoding is also run backwards, so a
 * header must survive the round trip byte for byte. The date clock is shared state, so the test
 * that replaces it puts it back.
 */
#include "zmu/sysdata/fileheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace zmu::sysdata {
namespace {

// std::tm counts years from 1900 and months from 0, so 2015 and 6 are stored as 115 and 5. The
// weekday is not worked out from the date: the caller passes the matching one, with 0 for Sunday.
std::tm MakeTime(int year, int mon, int mday, int wday, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_wday = wday;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

FileHeader HeaderWithIdent(std::string_view ident) {
    return MakeFileHeader(0, "", "", ident, "");
}

TEST(FileHeader, ModelFromIdentificationByPrefixOrder) {
    struct Case {
        const char* ident;
        ModelCode model;
    };
    // ZMU-9 is a prefix of ZMU-9000, so the longer name has to be tried first. ZMU-90 still falls
    // back to ZMU-9, and V2.50 gives the same model as V2.60.
    const Case cases[] = {
        {"SYSFILE ZMU-7T V2.60", kModelZmu7T},
        {"SYSFILE ZMU-7T V2.50", kModelZmu7T},
        {"SYSFILE ZMU-9 V2.60", kModelZmu9},
        {"SYSFILE ZMU-9000 V2.60", kModelZmu9000},
        {"SYSFILE ZMU-7000 V1.71", kModelZmu7000},
        {"SYSFILE ZMU-7400 V2.60", kModelZmu7400},
        {"SYSFILE ZMU-7100 V2.60", kModelZmu7100},
        {"SYSFILE ZMU-7200 V2.60", kModelUnknown},
        {"CNC ZMU-7000 V2.60", kModelUnknown},
        {"", kModelUnknown},
        {"SYSFILE ZMU-9", kModelZmu9},
        {"SYSFILE ZMU-90", kModelZmu9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelFromSysfileHeader(HeaderWithIdent(c.ident)), c.model) << c.ident;
    }
}

TEST(FileHeader, SystemFileTestLooksOnlyAtTheFirstElevenCharacters) {
    EXPECT_TRUE(IsSystemFile(HeaderWithIdent("SYSFILE ZMU-7200 V2.60")));
    EXPECT_TRUE(IsSystemFile(HeaderWithIdent("SYSFILE ZMU")));
    EXPECT_FALSE(IsSystemFile(HeaderWithIdent("SYSFILE ZM")));
    EXPECT_FALSE(IsSystemFile(HeaderWithIdent("CNC ZMU-9 V2.60")));

    // An identification field filled to its last byte without a NUL is never read past.
    FileHeader h{};
    std::memset(h.identification, 'S', sizeof h.identification);
    std::memcpy(h.firstName, "after", 6);
    EXPECT_FALSE(IsSystemFile(h));
    EXPECT_EQ(TextField(h.identification).size(), sizeof h.identification);
}

TEST(FileHeader, IdentificationTextsOfEveryModelAndKind) {
    struct Case {
        ModelCode model;
        const char* name;
        const char* systemData;
        const char* taskCode;
        const char* osInfo;
    };
    const Case cases[] = {
        {kModelZmu7T, "ZMU-7T", "SYSFILE ZMU-7T V2.60", "CNC ZMU-7T V2.60", "OS ZMU-7T V2.60"},
        {kModelZmu9, "ZMU-9", "SYSFILE ZMU-9 V2.60", "CNC ZMU-9 V2.60", "OS ZMU-9 V2.60"},
        {kModelZmu7000, "ZMU-7000", "SYSFILE ZMU-7000 V2.60", "CNC ZMU-7000 V2.60",
         "OS ZMU-7000 V2.60"},
        {kModelZmu9000, "ZMU-9000", "SYSFILE ZMU-9000 V2.60", "CNC ZMU-9000 V2.60",
         "OS ZMU-9000 V2.53"},
        {kModelZmu7400, "ZMU-7400", "SYSFILE ZMU-7400 V2.60", "CNC ZMU-7400 V2.60",
         "OS ZMU-7400 V2.60"},
        {kModelZmu7100, "ZMU-7100", "SYSFILE ZMU-7100 V2.60", "CNC ZMU-7100 V2.60",
         "OS ZMU-7100 V2.60"},
    };
    // Equal counts, together with the lookup of each row's code in kAllModels, make a newly added
    // model fail here until it gets a row.
    ASSERT_EQ(std::size(cases), kAllModels.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::find(kAllModels.begin(), kAllModels.end(), c.model), kAllModels.end());
        EXPECT_EQ(ModelName(c.model), c.name);
        EXPECT_EQ(IdentificationText(FileKind::SystemData, c.model), c.systemData);
        EXPECT_EQ(IdentificationText(FileKind::TaskCode, c.model), c.taskCode);
        EXPECT_EQ(IdentificationText(FileKind::OsInfo, c.model), c.osInfo);
        // The writer's text maps back to its own code.
        EXPECT_EQ(ModelFromIdentification(c.systemData), c.model);
    }
    EXPECT_TRUE(ModelName(kModelUnknown).empty());
    EXPECT_TRUE(IdentificationText(FileKind::SystemData, kModelUnknown).empty());
    EXPECT_TRUE(IdentificationText(FileKind::TaskCode, 3).empty());
    EXPECT_TRUE(IsOlderGeneration(kModelZmu7T));
    EXPECT_TRUE(IsOlderGeneration(kModelZmu9));
    EXPECT_FALSE(IsOlderGeneration(kModelZmu7000));
    EXPECT_FALSE(IsOlderGeneration(kModelUnknown));
}

TEST(FileHeader, AreaIsHeaderThenZerosAndTextsAreBounded) {
    const std::string longName(400, 'x');
    const FileHeader h =
        MakeFileHeader(3, longName, "out.cnc", "CNC ZMU-9 V2.60", std::string(100, 'd'));
    // The inputs of 400 and 100 characters overrun their fields of 256 and 32 bytes, so both cuts
    // are exercised.
    const HeaderArea area = EncodeHeaderArea(h);

    std::int32_t task;
    std::memcpy(&task, area.data(), 4);
    EXPECT_EQ(task, 3);
    EXPECT_EQ(area[4 + 254], 'x');
    EXPECT_EQ(area[4 + 255], 0);  // first name cut to 255 characters and a NUL
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[260])), "out.cnc");
    // The seven characters of out.cnc end at 267, and the rest of the second name up to 516 must
    // be zero.
    EXPECT_TRUE(std::all_of(&area[260 + 7], &area[516], [](auto b) { return b == 0; }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[516])), "CNC ZMU-9 V2.60");
    EXPECT_EQ(area[556 + 30], 'd');
    EXPECT_EQ(area[556 + 31], 0);
    EXPECT_TRUE(std::all_of(area.begin() + 588, area.end(), [](auto b) { return b == 0; }));

    FileHeader back{};
    ASSERT_TRUE(DecodeHeaderArea(area, back));
    // memcmp also covers the bytes behind each NUL, so decoding has to restore the padding as well
    // as the texts.
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    EXPECT_FALSE(DecodeHeaderArea(std::span(area).first(1023), back));
}

TEST(FileHeader, DateTextForms) {
    struct Case {
        std::tm time;
        const char* formA;
        const char* formB;
    };
    // Form A pads the day with a zero, writes May as Mai and puts a colon after the seconds. Form
    // B pads with a space and ends in a newline.
    const Case cases[] = {
        {MakeTime(2015, 6, 5, 5, 8, 4, 9), "Fri Jun 05 08:04:09: 2015",
         "Fri Jun  5 08:04:09 2015\n"},
        {MakeTime(2015, 5, 5, 2, 8, 4, 9), "Tue Mai 05 08:04:09: 2015",
         "Tue May  5 08:04:09 2015\n"},
        {MakeTime(1999, 12, 31, 5, 23, 59, 58), "Fri Dec 31 23:59:58: 1999",
         "Fri Dec 31 23:59:58 1999\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTextA(c.time), c.formA);
        EXPECT_EQ(FormatDateTextB(c.time), c.formB);
        EXPECT_EQ(FormatDateTextB(c.time).size(), 25u);
    }
}

TEST(FileHeader, InjectedClockDrivesTheCurrentDateTexts) {
    SetDateClock([] { return MakeTime(2015, 5, 5, 2, 8, 4, 9); });
    EXPECT_STREQ(GetDateText(), "Tue Mai 05 08:04:09: 2015");
    EXPECT_EQ(CurrentDateTextB(), "Tue May  5 08:04:09 2015\n");
    // An empty function restores the local clock. The checks above are EXPECTs, which do not end
    // the test, so this line is reached even when one fails.
    SetDateClock({});
    // Back on the local clock: the text has form A's shape again.
    const std::string now = GetDateText();
    EXPECT_EQ(now.size(), 25u);
    // "Tue Mai 05 08:04:09" takes 19 characters, so index 19 is form A's extra colon, where form B
    // has a space.
    EXPECT_EQ(now[19], ':');
}

}  // namespace
}  // namespace zmu::sysdata
