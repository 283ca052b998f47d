// Numbers, image data, fixed text fields, escaping and the encoding front end.
#include <gtest/gtest.h>

#include "esi_testing.h"
#include "zmu/diagtool/esi/records.h"
#include "zmu/diagtool/esi/xmlinput.h"
#include "zmu/diagtool/esi/xmltext.h"

namespace esi = zmu::diagtool::esi;

TEST(EsiNumbers, HexDecimalOctalAndFailuresRead) {
    // Both parsers get each text because they differ: ParseNumber reads the "#x" hex form, for
    // which ParseInteger gives 0. Decimal, 0x hex and leading-zero octal are common to both. Text
    // that does not parse to its end gives 0, not the part read so far: "12abc" is not 12, and
    // "089" fails because 8 is no octal digit. A result of 0 therefore does not tell "0" from a
    // failure.
    struct Case {
        const char* text;
        // A negative text wraps modulo 2^32: -500 becomes 4294967296 - 500 = 0xFFFFFE0C.
        std::uint32_t number;  // ParseNumber
        // Decimal text above the signed range but within 32 bits keeps its bits, so 4294967295
        // reads as -1, while 4294967296 needs a 33rd bit and gives 0.
        std::int32_t integer;  // ParseInteger
    };
    const Case cases[] = {
        {"#x1234", 0x1234, 0},
        {"#X00001234", 0x1234, 0},
        {"4660", 4660, 4660},
        {"0x10", 16, 16},
        {"010", 8, 8},
        {"0", 0, 0},
        {" 12 ", 12, 12},
        {"-500", 0xFFFFFE0C, -500},
        {"4294967295", 0xFFFFFFFF, -1},
        {"4294967296", 0, 0},
        {"#x1FFFFFFFF", 0, 0},
        {"#xFFFFFFFF", 0xFFFFFFFF, 0},
        {"-2147483649", 0, 0},
        {"zz", 0, 0},
        {"12abc", 0, 0},
        {"#x", 0, 0},
        {"#12", 0, 0},
        {"", 0, 0},
        {"089", 0, 0},
        {"0x", 0, 0},
        {"1033", 1033, 1033},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(esi::ParseNumber(c.text), c.number) << c.text;
        EXPECT_EQ(esi::ParseInteger(c.text), c.integer) << c.text;
    }
}

TEST(EsiImageData, OddLongOrNonHexGivesNoImage) {
    std::uint8_t out[4] = {};
    // The result is the number of bytes decoded, two digits to a byte and in either letter case:
    // 42, 4d and 0A make 3.
    EXPECT_EQ(esi::DecodeImageData("424d0A", out, 4), 3);
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[2], 0x0A);
    EXPECT_EQ(esi::DecodeImageData("424D0", out, 4), 0);       // odd length
    EXPECT_EQ(esi::DecodeImageData("424D0G", out, 4), 0);      // not a hex digit
    EXPECT_EQ(esi::DecodeImageData("0102030405", out, 4), 0);  // longer than the field
    EXPECT_EQ(esi::DecodeImageData("01020304", out, 4), 4);    // exactly the field
    // Empty text gives the same 0 as refused text, so a caller sees "no image" in both cases.
    EXPECT_EQ(esi::DecodeImageData("", out, 4), 0);
}

TEST(EsiTextFields, CutOnCharacterBoundary) {
    char field[esi::kTextSize];
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\xC3\xA4";  // 80 bytes of "ä"
    esi::SetText(field, umlauts);
    // Of the 80 bytes, 63 would fit, but byte 63 is the first half of the 32nd "ä". The cut moves
    // back to 31 whole characters, 62 bytes.
    EXPECT_EQ(esi::Text(field).size(), 62u);
    EXPECT_EQ(esi::Text(field), umlauts.substr(0, 62));
    esi::SetText(field, std::string(100, 'x'));
    // One-byte characters can use the field fully, leaving one byte for the terminator.
    EXPECT_EQ(esi::Text(field).size(), 63u);
    char small[8];
    esi::SetText(small, "ab\xE6\x97\xA5\xE6\x9C\xAC");  // "ab日本": 8 bytes do not fit in 7
    // The limit follows the size of the array passed. The second three-byte character would end at
    // byte 8, so it is dropped whole and 2 + 3 = 5 bytes remain.
    EXPECT_EQ(esi::Text(small), "ab\xE6\x97\xA5");
}

TEST(EsiEscaping, Latin1WithCharacterReferences) {
    struct Case {
        const char* in;
        // Only the double quote depends on this flag: it is escaped inside an attribute value and
        // left alone in element text.
        bool attribute;
        const char* out;
    };
    const Case cases[] = {
        {"a&b<c>d", false, "a&amp;b&lt;c&gt;d"},
        {"q\"x", true, "q&quot;x"},
        {"q\"x", false, "q\"x"},
        {"]]>", false, "]]&gt;"},
        {"\xC3\xA4", false, "\xE4"},          // ä as one ISO-8859-1 byte
        {"\xE6\x97\xA5", false, "&#x65E5;"},  // 日
        {"\xE2\x82\xAC", false, "&#x20AC;"},  // €
        {"a\x01z", false, "a?z"},             // not an XML character
        {"\xFF", false, "?"},                 // malformed UTF-8
    };
    for (const Case& c : cases) {
        // The function appends, so each case needs a fresh string.
        std::string out;
        esi::AppendLatin1Escaped(out, c.in, c.attribute);
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string name;
    // A name goes into a CDATA section where that can hold it. The next two cannot: "]]>" would
    // end the section early, and a character outside ISO-8859-1 needs a reference, which is not
    // recognised inside CDATA. Those fall back to escaped text.
    esi::AppendNameText(name, "A & B");
    EXPECT_EQ(name, "<![CDATA[A & B]]>");
    name.clear();
    esi::AppendNameText(name, "x]]>y");
    EXPECT_EQ(name, "x]]&gt;y");
    name.clear();
    esi::AppendNameText(name, "\xE6\x97\xA5<");
    EXPECT_EQ(name, "&#x65E5;&lt;");
}

TEST(EsiEncodings, DeclaredEncodingIsFound) {
    EXPECT_EQ(esi::DeclaredEncoding("<?xml version=\"1.0\" encoding=\"ISO8859-1\"?><a/>"),
              "ISO8859-1");
    // Single quotes and blanks around the equals sign are legal in an XML declaration.
    EXPECT_EQ(esi::DeclaredEncoding("<?xml version='1.0' encoding = 'latin1' ?><a/>"), "latin1");
    // Only the XML declaration counts; an attribute named encoding on the root element must not be
    // taken for it.
    EXPECT_EQ(esi::DeclaredEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
    EXPECT_EQ(esi::DeclaredEncoding("<a/>"), "");
}

// Every file of the encodings fixture, by its vendor id: the names as UTF-8, or skipped.
TEST(EsiEncodings, EveryEncodingReadsOrIsSkipped) {
    esitest::TempDir dir;
    esitest::CopyFixtures("encodings", dir.path());
    esi::EcXmlDatabase db;
    // The open succeeds although two of the cases below expect their file to be skipped: one bad
    // file does not fail the folder.
    ASSERT_EQ(db.Open(dir.path()), "");
    struct Case {
        const char* file;
        std::int32_t vendor;
        const char* vendor_name;  // null: skipped
        const char* device_name;
    };
    // Some literals are split after a hex escape because the escape takes every hex digit that
    // follows: "\x9F" and "e" written together would be read as one number.
    const Case cases[] = {
        {"UTF-8 without declaration", 201,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93",
         "Ger\xC3\xA4t \xE6\x97\xA5\xE6\x9C\xAC"},
        {"ISO-8859-1", 202, "M\xC3\xBCller", "Ger\xC3\xA4t"},
        {"latin1", 203, "M\xC3\xBCller", "Ger\xC3\xA4t"},
        {"ISO8859-1 through iconv", 204, "M\xC3\xBCller", "Ger\xC3\xA4t"},
        {"windows-1252", 205,
         "\xE2\x82\xAC"
         "uro \xE2\x80\x9Cquoted\xE2\x80\x9D",
         "Ger\xC3\xA4t"},
        {"unknown encoding", 206, nullptr, nullptr},
        {"UTF-16 LE with mark", 207, "UTF-16 \xC3\x84", "Ger\xC3\xA4t \xE6\x97\xA5"},
        {"UTF-16 BE with mark", 208, "UTF-16 \xC3\x84", "Ger\xC3\xA4t \xE6\x97\xA5"},
        {"UTF-16 LE without mark", 209, "UTF-16 \xC3\x84", "Ger\xC3\xA4t \xE6\x97\xA5"},
        {"UTF-16 BE without mark", 210, "UTF-16 \xC3\x84", "Ger\xC3\xA4t \xE6\x97\xA5"},
        {"UTF-8 with mark", 211, "BOM \xC3\xA9", "Ger\xC3\xA4t"},
        {"windows-1252 with an undefined byte", 212, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const esi::ec_vendor_t* vendor = nullptr;
        for (const auto& v : db.Vendors())
            if (v.id == c.vendor) vendor = &v;
        // The vendor id also serves as the second key of the lookup, so one number identifies both
        // records of a case.
        const esi::ec_slave_t* device = db.Device(static_cast<std::uint32_t>(c.vendor),
                                                  static_cast<std::uint32_t>(c.vendor), 1);
        // A skipped file must leave neither record behind, not a vendor without its device.
        if (c.vendor_name == nullptr) {
            EXPECT_EQ(vendor, nullptr) << c.file;
            EXPECT_EQ(device, nullptr) << c.file;
            continue;
        }
        // ASSERT rather than EXPECT, since the next line dereferences the pointer; a missing
        // vendor ends the test here.
        ASSERT_NE(vendor, nullptr) << c.file;
        EXPECT_EQ(esi::Text(vendor->name), c.vendor_name) << c.file;
        ASSERT_NE(device, nullptr) << c.file;
        EXPECT_EQ(esi::Text(device->master.name), c.device_name) << c.file;
    }
}
