// SYSTEM.DAT and AXDE.DAT records: round trips, the reader's checks, the case-insensitive file
// lookup, the replacing writer and the packing of the I/O words.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"
#include "zmu/sysdata/axde.h"
#include "zmu/sysdata/files.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::sysdata {
namespace {

using namespace testing;

// Every byte of the records pseudo-random, with a valid identification text.
SystemData ScrambledSystemData(unsigned seed) {
    // The seed alone fixes the record, as mt19937 yields the same sequence on every platform. A
    // failing seed can therefore be rerun, and two calls with one seed give equal records.
    std::mt19937 rng(seed);
    Bytes bytes(SystemData::kFileSize);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::fill(bytes.begin() + kFileHeaderSize, bytes.begin() + kFileHeaderArea, 0);
    // The 22 characters and their NUL make 23 bytes. Random bytes at 516 would fail the decoder's
    // identification check, so this text goes in after the fill.
    std::memcpy(bytes.data() + 516, "SYSFILE ZMU-7400 V2.60", 23);
    SystemData data;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns SystemData.
    EXPECT_EQ(DecodeSystemData(bytes, data), LoadStatus::Ok);
    return data;
}

TEST(SystemData, EncodeDecodeEncodeIsByteIdentical) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // The reference is the encoder's own output, not the random bytes, so the comparison is
        // between two encodings with one decode in between.
        const Bytes first = EncodeSystemData(ScrambledSystemData(seed));
        // The size is the sum of the parts: 1024 for the header area, 26 * 680 axis records, 26 *
        // 40 axis entries, 28 for the board, then two tables of 26 * 128 bytes.
        ASSERT_EQ(first.size(), 26428u);
        SystemData back;
        ASSERT_EQ(DecodeSystemData(first, back), LoadStatus::Ok);
        EXPECT_EQ(EncodeSystemData(back), first);
    }
}

TEST(SystemData, WriteReadWriteThroughFilesIsByteIdentical) {
    TempDir dir;
    ParmakeOptions options;
    options.model = kModelZmu9;
    options.motorSet = kMotorSetStp;
    options.din = true;
    // Both a generated record and a scrambled one pass through. The second round finds the files
    // of the first in place, so it also covers saving over existing files.
    for (const SystemData& data :
         {GenerateSystemData(options, "Tue May  5 08:04:09 2015\n"), ScrambledSystemData(7)}) {
        ASSERT_EQ(SaveSystemData(dir / "SYSTEM.DAT", data), WriteStatus::Ok);
        SystemData loaded;
        ASSERT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::Ok);
        ASSERT_EQ(SaveSystemData(dir / "copy.dat", loaded), WriteStatus::Ok);
        EXPECT_EQ(ReadBytes(dir / "copy.dat"), ReadBytes(dir / "SYSTEM.DAT"));
    }
}

// Fields are set through the structs and read back at literal offsets. A round trip would still
// succeed if a member moved, since encoder and decoder would move together; this test would fail.
TEST(SystemData, FieldsLieAtTheirFileOffsets) {
    // Value-initialised so that untouched fields are zero; the check of `mt` at the end relies on
    // it.
    SystemData d{};
    d.header = MakeFileHeader(0, "", "", "SYSFILE ZMU-7100 V2.60", "date");
    d.axiscom[1].kfcv = 4.5;
    d.axiscom[1].ssvl.uden = 3;  // reference axis of a simulated drive
    d.axiscom[1].prdu = 7;
    d.axiscom[1].norangelimit = 1;
    d.axiscom[1].sfi[26] = 11;
    d.axiscom[1].dosignbits = 0x81;
    SetAxisName(d.axis[2], "ELEVENCHARS");
    d.axis[2].useenc = 1;
    d.board.interrupt = 5;
    d.diginputs[25][31] = 1;
    d.digoutputs[25][0] = 4;
    const Bytes f = EncodeSystemData(d);
    // 1024 skips the header area and 680 is the size of one axis record, so the fields of
    // axiscom[1] start at 1704 and `kfcv` lies at 1744.
    EXPECT_EQ(Get<double>(f, 1024 + 680 + 40), 4.5);
    EXPECT_EQ(Get<std::int32_t>(f, 1024 + 680 + 352), 3);
    EXPECT_EQ(Get<std::int16_t>(f, 1024 + 680 + 512), 7);
    EXPECT_EQ(Get<std::uint8_t>(f, 1024 + 680 + 514), 1);
    EXPECT_EQ(Get<std::int32_t>(f, 1024 + 680 + 644), 11);
    // The last word of the record: 676 + 4 = 680, where axiscom[2] begins.
    EXPECT_EQ(Get<std::uint32_t>(f, 1024 + 680 + 676), 0x81u);
    // 18704 is 1024 + 26 * 680, the end of the axis records. Entries here take 40 bytes, so
    // axis[2] starts 80 bytes further on.
    EXPECT_EQ(GetText(f, 18704 + 80, 12), "ELEVENCHARS");
    // Eleven characters fill the 12-byte name field up to its terminator, the longest name that
    // fits.
    EXPECT_EQ(Get<char>(f, 18704 + 80 + 11), '\0');
    EXPECT_EQ(Get<std::int32_t>(f, 18704 + 80 + 36), 1);
    EXPECT_EQ(Get<std::int32_t>(f, 19744 + 20), 5);
    // A row is 32 four-byte entries, or 128 bytes. Entry [25][31] is the last of the table and
    // ends at 23100, exactly where the outputs start.
    EXPECT_EQ(Get<std::int32_t>(f, 19772 + 25 * 128 + 31 * 4), 1);
    EXPECT_EQ(Get<std::int32_t>(f, 23100 + 25 * 128), 4);

    // A name longer than 11 characters is cut, never overflowing into `mt`.
    SetAxisName(d.axis[2], "TWELVE_CHARS_AND_MORE");
    EXPECT_EQ(AxisName(d.axis[2]), "TWELVE_CHAR");
    EXPECT_EQ(d.axis[2].mt, 0);
}

TEST(SystemData, ReaderRejectsShortAndForeignFiles) {
    const Bytes good = EncodeSystemData(ScrambledSystemData(4));
    struct Case {
        const char* what;
        Bytes bytes;
        LoadStatus status;
    };
    Bytes shortFile(good.begin(), good.end() - 1);
    Bytes foreign = good;
    // Only the leading word differs in meaning: the text still names a known model, so the
    // rejection must come from the missing SYSFILE. The 19 bytes include the NUL, which cuts off
    // the rest of the old text.
    std::memcpy(foreign.data() + 516, "CNC ZMU-7400 V2.60", 19);
    Bytes unknownModel = good;
    std::memcpy(unknownModel.data() + 516, "SYSFILE ZMU-7200 V2.60", 23);
    Bytes longer = good;
    longer.push_back(0xAA);
    const Case cases[] = {
        {"one byte short", shortFile, LoadStatus::NotASystemFile},
        {"empty", Bytes{}, LoadStatus::NotASystemFile},
        {"task code file", foreign, LoadStatus::NotASystemFile},
        {"unknown model still loads", unknownModel, LoadStatus::Ok},
        {"bytes beyond the layout are ignored", longer, LoadStatus::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seed 9 gives other contents than the seed 4 input, so axis records copied before a
        // rejection would show up in the comparison below.
        SystemData data = ScrambledSystemData(9);
        const SystemData before = data;
        EXPECT_EQ(DecodeSystemData(c.bytes, data), c.status);
        if (c.status != LoadStatus::Ok) {  // nothing of a rejected file is used
            EXPECT_EQ(std::memcmp(&data.axiscom, &before.axiscom, sizeof data.axiscom), 0);
        }
    }
    // Loading and recognising the model are separate steps: a file with an unlisted model number
    // decodes as Ok, and only Model() reports it as unknown.
    SystemData data;
    ASSERT_EQ(DecodeSystemData(unknownModel, data), LoadStatus::Ok);
    EXPECT_EQ(Model(data), kModelUnknown);
}

TEST(Files, ReadersFindTheNameInAnyCase) {
    TempDir dir;
    SystemData data = ScrambledSystemData(5);
    SystemData loaded;
    EXPECT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::NotFound);

    WriteBytes(dir / "System.Dat", EncodeSystemData(data));
    ASSERT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::Ok);
    EXPECT_EQ(EncodeSystemData(loaded), EncodeSystemData(data));
    // The result carries the name as it is on disk, not as it was asked for.
    EXPECT_EQ(FindFileCaseInsensitive(dir.path(), "system.dat"), dir / "System.Dat");
    // One character short must not match: the whole name is compared, not a prefix.
    EXPECT_EQ(FindFileCaseInsensitive(dir.path(), "SYSTEM.DA"), std::nullopt);

    // The exact name wins over another case.
    WriteBytes(dir / "SYSTEM.DAT", Bytes(10, 1));
    // Ten bytes are too few for a system file, so NotASystemFile proves that the exact name was
    // opened; System.Dat beside it would have loaded as Ok.
    EXPECT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::NotASystemFile);
    EXPECT_EQ(FindFileCaseInsensitive(dir.path(), "SYSTEM.DAT"), dir / "SYSTEM.DAT");

    // With several other cases and no exact one, the choice is stable.
    fs::remove(dir / "SYSTEM.DAT");
    WriteBytes(dir / "system.DAT", Bytes(1, 0));
    // 'S' (0x53) sorts before 's' (0x73), so System.Dat is the first of the two names in byte
    // order, whatever order the directory lists them in.
    EXPECT_EQ(FindFileCaseInsensitive(dir.path(), "SYSTEM.DAT"), dir / "System.Dat");
}

TEST(Files, WritersReplaceTheFileOfAnotherCase) {
    TempDir dir;
    WriteBytes(dir / "system.dat", EncodeSystemData(ScrambledSystemData(1)));
    const SystemData data = ScrambledSystemData(2);
    ASSERT_EQ(SaveSystemData(dir / "SYSTEM.DAT", data), WriteStatus::Ok);
    // The existing spelling survives and the folder holds a single entry, so neither a second
    // SYSTEM.DAT nor a temporary file is left beside it.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"system.dat"}));
    EXPECT_EQ(ReadBytes(dir / "system.dat"), EncodeSystemData(data));
}

TEST(Files, FailedReplaceKeepsTheTargetAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directory(dir / "SYSTEM.DAT");  // a directory is never replaced by a file
    EXPECT_EQ(SaveSystemData(dir / "SYSTEM.DAT", ScrambledSystemData(3)), WriteStatus::NotRegular);
    EXPECT_TRUE(fs::is_directory(dir / "SYSTEM.DAT"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"SYSTEM.DAT"}));

    // A parent folder that does not exist gives CannotCreate, distinct from the NotRegular of an
    // unsuitable target.
    EXPECT_EQ(WriteFileReplacing(dir / "missing" / "x.dat", Bytes(4, 0)),
              WriteStatus::CannotCreate);
}

TEST(Files, ReadersTakeRegularFilesOnly) {
    TempDir dir;
    const Bytes good = EncodeSystemData(ScrambledSystemData(4));
    SystemData loaded;
    // Both kinds count as no file at all. Reading through the link to /dev/zero would never reach
    // an end, so the type has to be checked before the contents are read.
    for (SpecialEntry kind : {SpecialEntry::Directory, SpecialEntry::LinkToDevZero}) {
        MakeSpecialEntry(dir / "SYSTEM.DAT", kind);
        EXPECT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::NotFound);
        // Removes the link itself, not the device it points to, and frees the name for the next
        // kind.
        fs::remove(dir / "SYSTEM.DAT");
    }

    // A FIFO that holds a whole system file is still no file: its bytes stay unread. (The test
    // keeps the FIFO open for writing itself, so a reader that opened it would not block.)
    MakeSpecialEntry(dir / "SYSTEM.DAT", SpecialEntry::Fifo);
    // On Linux, O_RDWR opens a FIFO without waiting for a peer. O_NONBLOCK makes the write and
    // read below fail rather than hang when the pipe is full or empty.
    const int fifo = ::open((dir / "SYSTEM.DAT").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    // The 26428 bytes fit into a default Linux pipe of 64 KiB, so one write takes them all.
    ASSERT_EQ(::write(fifo, good.data(), good.size()), static_cast<ssize_t>(good.size()));
    EXPECT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::NotFound);
    // One byte larger than the record, so that the read would also reveal surplus bytes; a loader
    // that had consumed some would make the count smaller.
    Bytes unread(good.size() + 1);
    EXPECT_EQ(::read(fifo, unread.data(), unread.size()), static_cast<ssize_t>(good.size()));
    ::close(fifo);
    fs::remove(dir / "SYSTEM.DAT");

    // A link to a regular file is read through.
    WriteBytes(dir / "real.dat", good);
    // The relative target is resolved from the folder of the link, not from the working directory
    // of the test.
    fs::create_symlink("real.dat", dir / "SYSTEM.DAT");
    ASSERT_EQ(LoadSystemData(dir / "SYSTEM.DAT", loaded), LoadStatus::Ok);
    EXPECT_EQ(EncodeSystemData(loaded), good);
}

TEST(Axde, DefaultRecordAtItsOffsets) {
    const AxdeBytes a = EncodeAxde(MakeAxde());
    const Bytes b(a.begin(), a.end());
    struct DoubleAt {
        std::size_t offset;
        double value;
    };
    // Naming the type in the first element is enough for the braced list; the other pairs convert
    // to it. The offset is printed on failure because no trace names the row.
    for (const auto& [offset, value] : {DoubleAt{4, 1.0},
                                        {28, 1.0},
                                        {52, 0.0},
                                        {76, 1000.0},
                                        {132, 1.0},
                                        {172, 1000.0},
                                        {212, 100.0},
                                        {348, 10.0},
                                        {356, 1.0},
                                        {392, 1.0},
                                        {416, 1.0}})
        EXPECT_EQ(Get<double>(b, offset), value) << offset;
    struct TextAt {
        std::size_t offset;
        const char* text;
        int shown;  // -1: no flag
    };
    // A text takes 16 bytes and a flag, where there is one, the next four: WHITE at 252 has its
    // flag at 268 and LGREEN follows at 272. Rows with -1 have another field directly behind the
    // text, such as the double at 348 after LRED.
    for (const auto& [offset, text, shown] : {TextAt{220, "BLACK", -1},
                                              {236, "LBLUE", -1},
                                              {252, "WHITE", 1},
                                              {272, "LGREEN", 1},
                                              {292, "WHITE", 1},
                                              {312, "LBLUE", 1},
                                              {332, "LRED", -1}}) {
        EXPECT_EQ(GetText(b, offset, 16), text);
        // GetText stops at the first NUL, so leftovers behind it need this separate check up to
        // the end of the field.
        EXPECT_TRUE(AllZero(b, offset + std::strlen(text), offset + 16));
        if (shown >= 0) {
            EXPECT_EQ(Get<std::int32_t>(b, offset + 16), shown);
        }
    }
    EXPECT_EQ(Get<std::int32_t>(b, 444), 1);
    EXPECT_TRUE(AllZero(b, 0, 4));
    // The gap between two doubles: the one at 356 ends at 364 and the next begins at 392. The end
    // offset is exclusive.
    EXPECT_TRUE(AllZero(b, 364, 392));
    EXPECT_TRUE(AllZero(b, 448, 1232));
}

TEST(PackIoWords, ModelDependentBits) {
    struct Case {
        const char* what;
        ModelCode model;
        int inputEntry;         // inverted input entry, or -1
        int outputFunction[2];  // {output, function}, output -1: none
        int resetOutput;        // output set at reset, or -1
        std::uint32_t dinv, doinit, dopae, doip, dompe, dosign;
    };
    // Rows come in pairs where the model matters: reset output 7 lands on bit 9 for kModelZmu9 but
    // on bit 7 for kModelZmu7100, and input 8 is packed for kModelZmu9 while input 9 is not.
    const Case cases[] = {
        {"model 2: reset output 7 on bit 9", kModelZmu9, -1, {-1, 0}, 7, 0, 1u << 9, 0, 0, 0, 0},
        {"model 32: reset output 7 on bit 7",
         kModelZmu7100,
         -1,
         {-1, 0},
         7,
         0,
         1u << 7,
         0,
         0,
         0,
         0},
        {"model 8: output 6 IP on bit 8", kModelZmu9000, -1, {6, 2}, -1, 0, 0, 0, 1u << 8, 0, 0},
        {"model 8: output 5 MPE on bit 5", kModelZmu9000, -1, {5, 3}, -1, 0, 0, 0, 0, 1u << 5, 0},
        {"model 2: input 9 not packed", kModelZmu9, 9, {-1, 0}, -1, 0, 0, 0, 0, 0, 0},
        {"model 2: input 8 packed", kModelZmu9, 8, {-1, 0}, -1, 1u << 8, 0, 0, 0, 0, 0},
        {"model 16: input 18 is entry 26", kModelZmu7400, 26, {-1, 0}, -1, 1u << 26, 0, 0, 0, 0, 0},
        {"model 4: output 15 PAE", kModelZmu7000, -1, {15, 1}, -1, 0, 0, 1u << 15, 0, 0, 0},
        {"model 1: output 11 SIGN SPEC", kModelZmu7T, -1, {11, 4}, -1, 0, 0, 0, 0, 0, 1u << 11},
        {"model 9000: SIGN SPEC on output 2",
         kModelZmu9000,
         -1,
         {2, 4},
         -1,
         0,
         0,
         0,
         0,
         0,
         1u << 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AXIS axis{};
        DIGINPUTS in{};
        DIGOUTPUTS out{};
        if (c.inputEntry >= 0) in[c.inputEntry] = 1;
        // The value selects the word and the index the output: 1 goes to `dopaebits`, 2 to
        // `doipbits`, 3 to `dompebits`, 4 to `dosignbits`. Thus {6, 2} on kModelZmu9000 sets bit 8
        // of `doipbits`.
        if (c.outputFunction[0] >= 0) out[c.outputFunction[0]] = c.outputFunction[1];
        // Reset states sit 16 entries behind the functions in the same table, so output 7 is entry
        // 23.
        if (c.resetOutput >= 0) out[16 + c.resetOutput] = 1;
        AXISCOM com{};
        com.dosignbits = 0xFFFFFFFF;  // stale words are cleared first
        com.dinvbits = 0xFFFFFFFF;
        PackIoWords(c.model, axis, in, out, com);
        // All six words are compared in each row, so a bit that strays into the wrong word fails
        // as well as a missing one.
        EXPECT_EQ(com.dinvbits, c.dinv);
        EXPECT_EQ(com.doinitbits, c.doinit);
        EXPECT_EQ(com.dopaebits, c.dopae);
        EXPECT_EQ(com.doipbits, c.doip);
        EXPECT_EQ(com.dompebits, c.dompe);
        EXPECT_EQ(com.dosignbits, c.dosign);
    }
}

TEST(PackIoWords, AxisFlagsAndMotorTypeCopy) {
    struct Case {
        std::int32_t mt, invcntdir, invmotcom, ndxpol, useenc;
        std::uint8_t axflags;
    };
    // Each flag needs the exact value 1: `mt` 111 and the twos in the last row set nothing.
    // `ndxpol` is different, its two low bits going to 0x08 and 0x40, so 3 gives 0x48.
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0x01}, {0, 1, 0, 0, 0, 0x02},   {0, 0, 1, 0, 0, 0x04},
        {0, 0, 0, 1, 0, 0x08}, {0, 0, 0, 2, 0, 0x40},   {0, 0, 0, 3, 0, 0x48},
        {1, 0, 0, 0, 1, 0x11}, {111, 0, 0, 0, 0, 0x00}, {0, 2, 2, 0, 2, 0x00},
    };
    for (const auto& c : cases) {
        AXIS axis{};
        axis.mt = c.mt;
        axis.invcntdir = c.invcntdir;
        axis.invmotcom = c.invmotcom;
        axis.ndxpol = c.ndxpol;
        axis.useenc = c.useenc;
        AXISCOM com{};
        PackIoWords(kModelZmu7100, axis, DIGINPUTS{}, DIGOUTPUTS{}, com);
        EXPECT_EQ(com.axflags, c.axflags) << c.mt << c.ndxpol;
        EXPECT_EQ(com.mtcopy, c.mt);
        std::uint32_t word;
        // Read as one little-endian word, the flags are the low byte and the motor type the upper
        // half: `mt` 1 with `useenc` 1 gives 0x00010011. The comparison also requires the byte
        // between them to be zero.
        std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(&com) + 516, 4);
        EXPECT_EQ(word, c.axflags | (static_cast<std::uint32_t>(c.mt) << 16));
    }
}

TEST(ValueNames, ListsAndOutOfRangeCodes) {
    EXPECT_EQ(InputFunctionName(4), "LSL SMD");
    EXPECT_EQ(InputFunctionName(11), "LP");
    // Code 11 is the last input function; the next one up, like a negative code below, yields an
    // empty text instead of reading outside the list.
    EXPECT_EQ(InputFunctionName(12), "");
    EXPECT_EQ(OutputFunctionName(4), "SIGN SPEC");
    EXPECT_EQ(StopModeName(3), "SMD");
    EXPECT_EQ(DistanceUnitName(5), "rad");
    EXPECT_EQ(DistanceUnitName(-1), "");
    EXPECT_EQ(TimeUnitName(2), "tsample");
    EXPECT_EQ(SlspUnitName(1), "Pulses");
}

}  // namespace
}  // namespace zmu::sysdata
