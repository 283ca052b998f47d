// Library name map, loading with symbol lookup, and the version note: round
// trip through a real shared library stamped by zmu_version_note(), and the
// reader against hand-made damaged ELF files.
#include "zmu/win/dynload.h"
#include "zmu/win/version_note.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zmu::win;

// Exercises the library name map, the loader and the version-note reader, first on a real library
// and then on ELF images made in memory. For the latter, note() produces record bytes, an Elf
// value carries them with optional false header values, build() lays out the file and write_temp()
// stores it, since the reader takes a path. Failures are told apart by their error text.
TEST(LibraryName, WindowsNamesMapToSharedObjects) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"ZMUT5.DLL", "libzmut5.so"},
        {"ZMUT5X.DLL", "libzmut5x.so"},
        {"KT4715.DLL", "libkt4715.so"},
        {"ZmuT4.dll", "libzmut4.so"},
        {"ZMUT5", "libzmut5.so"},  // no extension: the ".DLL" is implied
        {"/opt/zmu/lib/ZMUT5.DLL", "/opt/zmu/lib/libzmut5.so"},
        {"libzmut5.so", "libzmut5.so"},
        {"./build/libzmut5.so", "./build/libzmut5.so"},
        {"libzmut5.so.2", "libzmut5.so.2"},
        {"notes.txt", "notes.txt"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(library_file_name(c.name), c.file) << c.name;
}

TEST(Library, LoadsByWindowsNameFromTheLibraryFolderAndFindsSymbols) {
    // The build puts this program into bin/ and the library into lib/ beside it.
    ASSERT_TRUE(fs::equivalent(ZMUVERTEST_DIR, executable_dir().parent_path() / "lib"));
    std::string error;
    auto lib = Library::load("ZMUVERTEST.DLL", &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lib->path(), executable_dir().parent_path() / "lib" / "libzmuvertest.so");
    auto answer = lib->function<int (*)(int)>("zmuvertest_answer");
    ASSERT_NE(answer, nullptr);
    // 4611 + 11 = 4622, so the pointer really leads into the test library and the argument
    // arrives.
    EXPECT_EQ(answer(11), 4622);
    EXPECT_EQ(lib->symbol("no_such_function"), nullptr);

    EXPECT_EQ(Library::load("NOSUCHLIBRARY.DLL", &error), nullptr);
    // The message carries the mapped file name, not the Windows name that was asked for.
    EXPECT_NE(error.find("libnosuchlibrary.so"), std::string::npos) << error;
}

TEST(VersionNote, RoundTripThroughABuiltLibraryAndItsStrippedCopy) {
    // One expectation serves both files: stripping must leave the note readable.
    for (const char* file : {"libzmuvertest.so", "libzmuvertest-stripped.so"}) {
        std::string error;
        auto v = read_version_note((fs::path(ZMUVERTEST_DIR) / file).string(), &error);
        ASSERT_TRUE(v) << file << ": " << error;
        using Entries = std::vector<std::pair<std::string, std::string>>;
        // Comparing whole vectors also fixes the order of the entries and rules out extra ones.
        EXPECT_EQ(v->entries,
                  (Entries{{"InternalName", "ZMUVERTEST"},
                           {"OriginalFileName", "ZMUVERTEST.DLL"},
                           {"FileVersion", "2.60.3.7"},
                           {"CompanyName", "Veltrona"},
                           {"Comments", "a text with \"quotes\", blanks and \\ signs"}}))
            << file;
        ASSERT_NE(v->find("FileVersion"), nullptr);
        EXPECT_EQ(*v->find("FileVersion"), "2.60.3.7");
        // An absent key yields a null pointer, so callers can tell it from an empty value.
        EXPECT_EQ(v->find("ProductName"), nullptr);
    }
    // The loaded library's file is the one whose note is read.
    auto lib = Library::load("ZMUVERTEST.DLL");
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(read_version_note(lib->path().string()));
}

TEST(VersionNote, FilesWithoutTheNote) {
    std::string error;
    EXPECT_FALSE(read_version_note("/proc/self/exe", &error));  // this program carries none
    EXPECT_EQ(error, "no version note");
    EXPECT_FALSE(read_version_note("/no/such/file", &error));
    // Linux lets a directory be opened for reading and fails only at the read, so this takes
    // another path than the missing file.
    EXPECT_FALSE(read_version_note("/tmp", &error));  // a directory
}

namespace {

// Stores the low `bytes` bytes of v at off, lowest first, growing b with zeros when needed. With
// two bytes, 0xFEFF becomes FF FE; higher bits are dropped.
void put(std::vector<uint8_t>& b, size_t off, uint64_t v, int bytes) {
    if (b.size() < off + bytes) b.resize(off + bytes);
    for (int i = 0; i < bytes; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One note record, padded to 4 bytes.
std::vector<uint8_t> note(const std::string& owner, uint32_t type, const std::string& desc,
                          uint32_t namesz_override = 0, uint32_t descsz_override = 0) {
    std::vector<uint8_t> n;
    // The owner size counts the terminating zero, so "ZMU" gives 4.
    uint32_t namesz = static_cast<uint32_t>(owner.size() + 1);
    // An override of 0 means the true size, so a size of zero cannot be forged here. Overrides
    // change only the stored number, not the bytes that follow.
    put(n, 0, namesz_override ? namesz_override : namesz, 4);
    put(n, 4, descsz_override ? descsz_override : desc.size(), 4);
    put(n, 8, type, 4);
    n.insert(n.end(), owner.begin(), owner.end());
    n.push_back(0);
    while (n.size() % 4) n.push_back(0);
    n.insert(n.end(), desc.begin(), desc.end());
    while (n.size() % 4) n.push_back(0);
    return n;
}

// Layout knobs of a hand-made ELF file.
struct Elf {
    // Selects header sizes, field offsets and field widths in build(). Designated initialisers
    // must name these members in declaration order.
    bool is64 = true;
    // Only this identification byte changes with the setting; build() still writes its numbers
    // little-endian.
    uint8_t data_encoding = 1;  // little-endian
    std::vector<uint8_t> notes;
    // In this and the next two members, 0 stands for the true value.
    uint64_t note_offset_override = 0;
    uint64_t shoff_override = 0;
    uint64_t shnum_override = 0;
};

// An ELF file with a null section and one SHT_NOTE section holding `notes`.
std::vector<uint8_t> build(const Elf& e) {
    const size_t eh = e.is64 ? 64 : 52, sh = e.is64 ? 64 : 40;
    std::vector<uint8_t> b(eh, 0);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x7FELF"
    // would read the E as part of the number.
    std::memcpy(b.data(),
                "\x7F"
                "ELF",
                4);
    b[4] = e.is64 ? 2 : 1;
    b[5] = e.data_encoding;
    b[6] = 1;
    size_t note_off = b.size();
    b.insert(b.end(), e.notes.begin(), e.notes.end());
    while (b.size() % 8) b.push_back(0);
    // The section headers start on a multiple of 8. With the 60-byte kDesc note, ELF64 has 64 + 60
    // = 124, padded to 128, and a file of 256 bytes.
    size_t shoff = b.size();
    b.resize(shoff + 2 * sh, 0);
    // Header 0 stays zero as the null section; the note is section 1. No names or program headers
    // are filled in, so the reader must find the note by section type.
    size_t s1 = shoff + sh;
    put(b, s1 + 4, 7, 4);  // SHT_NOTE
    uint64_t off = e.note_offset_override ? e.note_offset_override : note_off;
    if (e.is64) {
        put(b, s1 + 24, off, 8);
        put(b, s1 + 32, e.notes.size(), 8);
        put(b, s1 + 48, 4, 8);
        put(b, 0x28, e.shoff_override ? e.shoff_override : shoff, 8);
        put(b, 0x3A, sh, 2);
        put(b, 0x3C, e.shnum_override ? e.shnum_override : 2, 2);
    } else {
        put(b, s1 + 16, off, 4);
        put(b, s1 + 20, e.notes.size(), 4);
        put(b, s1 + 32, 4, 4);
        put(b, 0x20, e.shoff_override ? e.shoff_override : shoff, 4);
        put(b, 0x2E, sh, 2);
        put(b, 0x30, e.shnum_override ? e.shnum_override : 2, 2);
    }
    return b;
}

// The name depends only on the process id, so successive calls overwrite the same file and a
// caller must finish with one before writing the next.
std::string write_temp(const std::vector<uint8_t>& bytes) {
    std::string path =
        (fs::temp_directory_path() / ("zmu-note-" + std::to_string(getpid()))).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The explicit length keeps the embedded zeros: 13 + 6 + 12 + 10 = 41. The literal is split before
// the version because "\02" would be a single octal escape.
const std::string kDesc = std::string(
    "InternalName\0ZMUT5\0FileVersion\0"
    "2.60.0.12\0",
    41);

// Each note is already padded to 4 bytes, so the second one starts aligned.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(VersionNote, ReaderCopesWithHandMadeAndDamagedFiles) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;  // null: the two entries of kDesc are read
    };
    Elf e64{.notes = note("ZMU", 1, kDesc)};
    Elf e32{.is64 = false, .notes = note("ZMU", 1, kDesc)};
    Elf behind{.notes = concat(note("GNU", 3, "abcdefgh"), note("ZMU", 1, kDesc))};
    Elf wrong_type{.notes = note("ZMU", 2, kDesc)};
    Elf big_name{.notes = note("ZMU", 1, kDesc, 0x7FFFFFF0)};
    // Rounding this size up to a multiple of 4 in 32 bits would wrap to 0, which makes it a
    // sharper test than a merely large number.
    Elf big_desc{.notes = note("ZMU", 1, kDesc, 0, 0xFFFFFFFF)};
    // 18 bytes end right after "ZMUT5". The padding zeros that note() adds lie outside the
    // descriptor size and must not count as the terminator.
    Elf unterminated{.notes = note("ZMU", 1, std::string("InternalName\0ZMUT5", 18))};
    Elf odd{.notes = note("ZMU", 1, std::string("InternalName\0", 13))};
    Elf empty_key{.notes = note("ZMU", 1, std::string("\0value\0", 7))};
    // In 64 bits this offset plus the 60-byte section wraps to 44, which lies inside the file, so
    // a plain check of the sum would let it pass.
    Elf far_section{.notes = note("ZMU", 1, kDesc), .note_offset_override = 0xFFFFFFFFFFFFFFF0ull};
    Elf far_headers{.notes = note("ZMU", 1, kDesc), .shoff_override = 0x7FFFFFFFFFFFull};
    // 65279 headers of 64 bytes need over 4 MB in a 256-byte file. The count stays just below
    // 0xFF00, where ELF's reserved section numbers begin.
    Elf many_headers{.notes = note("ZMU", 1, kDesc), .shnum_override = 0xFEFF};
    Elf big_endian{.data_encoding = 2, .notes = note("ZMU", 1, kDesc)};
    std::vector<uint8_t> truncated = build(e64);
    // 40 bytes keep the magic and the class byte but fall short of the 64-byte header, so the
    // failure comes after the file is recognised as ELF.
    truncated.resize(40);

    Case cases[] = {
        {"ELF64", build(e64), nullptr},
        {"ELF32", build(e32), nullptr},
        {"behind another owner's note", build(behind), nullptr},
        {"another note type", build(wrong_type), "no version note"},
        {"owner size beyond the section", build(big_name), "damaged note section"},
        {"descriptor size beyond the section", build(big_desc), "damaged note section"},
        {"unterminated text", build(unterminated), "damaged version note"},
        {"key without value", build(odd), "damaged version note"},
        {"empty key", build(empty_key), "damaged version note"},
        {"section outside the file", build(far_section), "damaged note section"},
        {"section headers outside the file", build(far_headers),
         "section headers outside the file"},
        {"more section headers than the file holds", build(many_headers),
         "section headers outside the file"},
        {"big-endian", build(big_endian), "not a little-endian ELF32 or ELF64 file"},
        {"cut-off header", truncated, "ELF header cut off"},
        {"not ELF",
         {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0},
         "not an ELF file"},
        {"empty file", {}, "not an ELF file"},
    };
    for (const Case& c : cases) {
        std::string path = write_temp(c.file);
        std::string error;
        auto v = read_version_note(path, &error);
        if (!c.error) {
            ASSERT_TRUE(v) << c.what << ": " << error;
            // For the file with two notes this also shows that nothing of the other owner's note
            // is mixed in.
            ASSERT_EQ(v->entries.size(), 2u) << c.what;
            EXPECT_EQ(*v->find("InternalName"), "ZMUT5") << c.what;
            EXPECT_EQ(*v->find("FileVersion"), "2.60.0.12") << c.what;
        } else {
            EXPECT_FALSE(v) << c.what;
            // A substring search leaves room for further details in the message.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
        fs::remove(path);
    }
}
