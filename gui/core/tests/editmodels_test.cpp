// Key handling of the value edits, as tables of key sequences.
#include "zmu/gui/editmodels.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zmu::gui {
namespace {

struct DblRow {
    const char* start;  // text before the keys
    int caret;
    const char* keys;
    const char* text;  // text after the keys
    int caret_after;   // -1: not checked
};

TEST(DblEdit, KeysOnTheScientificMask) {
    const DblRow rows[] = {
        {"1.00000000E+00", 3, "-", "-1.00000000E+00", 4},   // sign in front, caret moves with it
        {"1.00000000E+00", 0, "--", "+1.00000000E+00", 1},  // "-" on "-" becomes "+"
        {"-1.00000000E+00", 5, "+", "+1.00000000E+00", 5},  // a sign replaced in place
        {"1.00000000E+00", 12, "-", "1.00000000E-00", 12},  // exponent sign
        {"1.00000000E+00", 3, "7", "1.00000000E+00", 3},    // mantissa full
        {"1.0000000E+00", 3, "7", "1.07000000E+00", 4},
        {"1.0E+0", 6, "5", "1.0E+05", 7},  // exponent digits up to its length
        {"1.0E+05", 7, "5", "1.0E+05", 7},
        {"", 0, "-", "-", 1},           // a sign in an empty text passes
        {"12", 2, "e", "12E", 3},       // E appended in the mantissa
        {"12E+1", 1, "E", "12E+1", 5},  // a second E is discarded; caret to the end
        {"12E+1", 4, "e", "12E+1", 0},  // E in the exponent: caret home
        {"123", 1, ".", "1.23", 2},
        {"1.23", 3, ".", "12.3", 3},         // the separator moves
        {"123", 0, ".", "123", 0},           // not at position 0
        {"123", 2, ",", "123", 2},           // not the locale's separator
        {"12E+1", 3, ".", "12E+1", 3},       // not in the exponent
        {"12E1", 2, ".", "12E1", 2},         // not right before the E
        {"12", 2, "x", "12", 2},             // other keys are discarded
        {"12", 2, "\x03\x16\x18", "12", 2},  // no clipboard keys
        {"12", 2, "\b", "1", 1},             // backspace passes
    };
    for (const auto& r : rows) {
        DblEditModel m;
        m.SetEditMask("0.00000000e+00");
        if (std::string(r.start) == "1.0E+0" || std::string(r.start) == "1.0E+05")
            m.SetEditMask("0.0E+00");
        m.state.text = r.start;
        m.state.caret = r.caret;
        for (const char* k = r.keys; *k; ++k) m.KeyPress(*k);
        EXPECT_EQ(m.state.text, r.text) << r.start << " + " << r.keys;
        if (r.caret_after >= 0) {
            EXPECT_EQ(m.state.caret, r.caret_after) << r.start << " + " << r.keys;
        }
    }
}

TEST(DblEdit, MaskAndFormatting) {
    DblEditModel m;
    m.SetEditMask("");
    EXPECT_EQ(m.Mask(), "0.0");
    m.SetEditMask("0.00000000e+00");
    EXPECT_EQ(m.Mask(), "0.00000000E+00");
    EXPECT_EQ(m.MantissaLength(), 10);
    EXPECT_EQ(m.ExponentLength(), 3);
    m.SetDvalue(1);
    EXPECT_EQ(m.state.text, "1.00000000E+00");
    m.SetDvalue(-0.00012345);
    EXPECT_EQ(m.state.text, "-1.23450000E-04");
    EXPECT_EQ(FormatFloat("0.0", 2.26), "2.3");
    EXPECT_EQ(FormatFloat("0.0", -7), "-7.0");
    EXPECT_EQ(FormatFloat("0.00E+000", 12345.0), "1.23E+004");
    EXPECT_EQ(FormatFloat("0.00E-00", 12345.0), "1.23E04");
}

TEST(DblEdit, ConversionEnterEscapeAndExit) {
    int beeps = 0;
    DblEditModel m([&] { ++beeps; });
    m.SetEditMask("0.00000000E+00");
    m.state.text = "1,5";
    EXPECT_DOUBLE_EQ(m.GetDvalue(), 1.5);
    EXPECT_TRUE(m.IsValid());
    for (const char* bad : {"", "-", "1.2.3", "abc", "inf", "1e"}) {
        m.state.text = bad;
        EXPECT_EQ(m.GetDvalue(), 0.0) << bad;
        EXPECT_FALSE(m.IsValid()) << bad;
    }
    m.state.text = "  2.5e1";
    m.KeyPress(kEnter);
    EXPECT_EQ(m.state.text, "2.50000000E+01");
    m.state.text = "junk";
    m.KeyPress(kEnter);
    EXPECT_EQ(beeps, 1);
    m.KeyPress(kEscape);
    EXPECT_EQ(m.state.text, "2.50000000E+01");  // the remembered value
    m.state.text = "x";
    EXPECT_FALSE(m.DoExit());
    EXPECT_EQ(beeps, 2);
    m.state.text = "3";
    EXPECT_TRUE(m.DoExit());
    EXPECT_EQ(m.state.text, "3.00000000E+00");
}

TEST(MultiBaseEdit, ValuesInEveryBase) {
    MultiBaseModel m;
    EXPECT_EQ(m.state.text, "0");
    m.SetBase(TBase::bHEX);
    m.SetValue(-1);
    EXPECT_EQ(m.state.text, "FFFFFFFF");
    m.SetBase(TBase::bBIN);
    EXPECT_EQ(m.state.text, std::string(32, '1'));
    m.SetBase(TBase::bDEC);
    EXPECT_EQ(m.state.text, "-1");
    struct Row {
        TBase base;
        const char* text;
        std::int32_t value;
    } rows[] = {
        {TBase::bDEC, "000", 0},        {TBase::bDEC, "", 0},
        {TBase::bDEC, "0042", 42},      {TBase::bHEX, "7fffFFFF", 0x7FFFFFFF},
        {TBase::bHEX, "0123456789", 0}, {TBase::bHEX, "1G", 0x10},
        {TBase::bBIN, "101", 5},        {TBase::bBIN, "111111111111111111111111111111111", 0},
    };
    for (const auto& r : rows) {
        MultiBaseModel x;
        x.SetBase(r.base);
        x.state.text = r.text;
        EXPECT_EQ(x.GetValue(), r.value) << r.text;
    }
    MultiBaseModel bad;
    bad.state.text = "-";
    EXPECT_THROW(bad.GetValue(), std::invalid_argument);
    bad.state.text = "99999999999";
    EXPECT_THROW(bad.GetValue(), std::invalid_argument);
}

TEST(MultiBaseEdit, KeysPerBase) {
    struct Row {
        TBase base;
        const char* keys;
        const char* text;
    } rows[] = {
        {TBase::bDEC, "-12a3", "-123"}, {TBase::bDEC, "1-2", "12"}, {TBase::bHEX, "aF9g-", "aF9"},
        {TBase::bBIN, "1021", "101"},   {TBase::bDEC, "12\b", "1"},
    };
    for (const auto& r : rows) {
        MultiBaseModel m;
        m.SetBase(r.base);
        m.state.text.clear();
        m.state.caret = 0;
        for (const char* k = r.keys; *k; ++k) m.KeyPress(*k);
        EXPECT_EQ(m.state.text, r.text) << r.keys;
    }
}

}  // namespace
}  // namespace zmu::gui
