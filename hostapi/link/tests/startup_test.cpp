// Start-up, downloads and boot of libzmut4.so end to end with the simulated older controller
// t4board, on system data made by parmake for the older models; the download's bytes against a
// test-played controller; the report texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "library.h"
#include "peer.h"
#include "t4process.h"

namespace zmu::testing {
namespace {

namespace fs = std::filesystem;

#pragma pack(push, 4)
// The two integers follow the text directly, at bytes 40 and 44. The tests use loaded to see
// whether the controller already has its system data: it is 1 once a download has succeeded.
struct OsInfo {
    char text[40];
    std::int32_t axes;
    std::int32_t loaded;
};
#pragma pack(pop)

using Records = std::array<std::array<std::uint8_t, 240>, 26>;

// The axis number is the first four bytes of a record, in host byte order. It is copied out
// because the records are plain byte arrays.
std::int32_t An(const Records& r, std::size_t k) {
    std::int32_t an;
    std::memcpy(&an, r[k].data(), 4);
    return an;
}

// Runs parmake with `model` in `dir`; the path of the SYSTEM.DAT it wrote.
fs::path Parmake(const fs::path& dir, const char* model) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The output file is looked for in dir, so the child has to run there. A failed chdir ends
        // it with 126 and a failed execl with 127, and either shows up in the exit status check
        // below.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(PARMAKE, PARMAKE, model, "OVW", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Either spelling of the file name is accepted. If neither exists the result is an empty path,
    // which a caller can test for.
    for (const char* name : {"system.dat", "SYSTEM.DAT"})
        if (fs::exists(dir / name)) return dir / name;
    return {};
}

// Fills the file with 0x5A and then overwrites the first four bytes with leading in host byte
// order. Files shorter than four bytes keep only the fill. The boot images pass their own size as
// leading.
void WriteFile(const fs::path& path, std::size_t size, std::uint32_t leading) {
    std::ofstream out(path, std::ios::binary);
    std::string bytes(size, '\x5A');
    if (size >= 4) std::memcpy(bytes.data(), &leading, 4);
    out << bytes;
}

// Searching backwards from position 0 can match only at the start, so this counts the lines that
// begin with prefix, not those that merely contain it.
std::size_t Count(const std::vector<std::string>& log, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Captures what the library writes to standard error (its message boxes, by default).
class StderrCapture {
  public:
    // The redirection is made on descriptor 2 itself, so it also catches text written from inside
    // the loaded library. It lasts until Take is called.
    StderrCapture() : saved_(dup(2)) {
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    // Call this once per capture: it puts the old descriptor back and closes both the saved copy
    // and the temporary file. The flush comes first so that buffered text still lands in the file,
    // and the rewind is needed because writing left the position at the end.
    std::string Take() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        std::fclose(file_);
        return text;
    }

  private:
    int saved_;
    std::FILE* file_;
};

// Each test gets its own claimed base and temporary directory. TRANSPUTER is cleared first because
// it would take precedence over the base that the tests pass.
class StartUp : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("TRANSPUTER"); }
    std::int32_t base() const { return static_cast<std::int32_t>(claim_.base()); }
    ClaimedBase claim_;
    TempDir dir_;
};

// InitZmuSystem3 on each older model with parmake's system data: the download, then every axis.
TEST_F(StartUp, InitZmuSystem3WithParmakeSystemDataForTheOlderModels) {
    // The same model has three names here: the simulator's option, parmake's argument without the
    // hyphen, and the number InitZmuSystem3 stores through its last argument.
    const struct {
        const char* board;
        const char* parmake;
        std::int32_t model;
    } models[] = {{"ZMU-7T", "ZMU7T", 1}, {"ZMU-9", "ZMU9", 2}};
    LinkLibrary lib(ZMUT4_LIBRARY);
    for (const auto& m : models) {
        SCOPED_TRACE(m.board);
        const fs::path dir = dir_.path() / m.parmake;
        fs::create_directories(dir);
        const fs::path sysdat = Parmake(dir, m.parmake);
        ASSERT_FALSE(sysdat.empty());
        T4Board board(claim_.base(), dir, {"--model", m.board});
        Records records{};
        OsInfo block{};
        // The start value is none of the expected model numbers, so a call that leaves it
        // untouched fails the check.
        std::int32_t model = -1;
        EXPECT_EQ(lib("InitZmuSystem3", records.data(), &block, base(), sysdat.c_str(), &model), 0);
        EXPECT_EQ(model, m.model);
        EXPECT_EQ(std::string(block.text), std::string("OS ") + m.board + " V2.53");
        EXPECT_EQ(block.axes, 18);
        // There are 26 records but the controller reports 18 axes, so only the first 18 are
        // checked.
        for (std::size_t k = 0; k < 18; ++k)
            EXPECT_EQ(An(records, k), static_cast<std::int32_t>(k));
        const auto log = board.LogOnce("85 rdap", 18);
        EXPECT_EQ(Count(log, "255 zmuinit"), 1u);
        EXPECT_EQ(Count(log, "56 txbf"), 1u);
        EXPECT_EQ(Count(log, "85 rdap"), 18u);
        // The controller has its system data now: no second download.
        EXPECT_EQ(lib("InitZmuSystem3", records.data(), &block, base(), sysdat.c_str(), &model), 0);
        EXPECT_EQ(block.loaded, 1);
        EXPECT_EQ(Count(board.Log(), "56 txbf"), 1u);
        lib("ZmuClose");
    }
}

TEST_F(StartUp, DownloadCodes) {
    const fs::path sys7t = Parmake(dir_.path(), "ZMU7T");
    const fs::path other = dir_.path() / "notes.txt";
    WriteFile(other, 3000, 0);
    const fs::path huge = dir_.path() / "huge.dat";
    // One byte more than 1 MiB, to get the answer for a file that is too large.
    WriteFile(huge, (1 << 20) + 1, 0);
    T4Board board(claim_.base(), dir_.path(), {"--model", "ZMU-9"});
    LinkLibrary lib(ZMUT4_LIBRARY);
    OsInfo block{};
    // txbf2 and txbf take no base, so the link has to be opened here first.
    ASSERT_EQ(lib("zmuinit2", &block, base()), 0);
    EXPECT_EQ(lib("txbf2", (dir_.path() / "missing.dat").c_str()), 2);
    EXPECT_EQ(lib("txbf2", other.c_str()), 21) << "not a file the controller takes";
    EXPECT_EQ(lib("txbf2", sys7t.c_str()), 21) << "system data of another model";
    EXPECT_EQ(lib("txbf2", huge.c_str()), 20);
    // txbf finds the name in a PATH directory.
    const fs::path pathdir = dir_.path() / "bin";
    fs::create_directories(pathdir);
    const fs::path sys9 = Parmake(pathdir, "ZMU9");
    // The value is copied into a string because setenv may invalidate the pointer getenv returned,
    // and it is needed again to restore PATH.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (pathdir.string() + ":" + old_path).c_str(), 1);
    EXPECT_EQ(lib("txbf", "system.dat"), 0);
    EXPECT_EQ(lib("txbf", "nowhere.dat"), 2);
    setenv("PATH", old_path.c_str(), 1);
    // The link is still in step: the controller has its system data now.
    ASSERT_EQ(lib("zmuinit2", &block, base()), 0);
    EXPECT_EQ(block.loaded, 1);
    const auto log = board.LogOnce("255 zmuinit", 2);
    // The four are notes.txt, the other model's system data, huge.dat and the accepted system.dat.
    // The oversized file is among them, so its code 20 comes after the command has been sent.
    EXPECT_EQ(Count(log, "56 txbf"), 4u) << "the missing files sent nothing";
}

// The download's bytes: size, a whole first block, acknowledge and status, then whole blocks.
TEST_F(StartUp, DownloadBytesOfA1500ByteFile) {
    TestPeer peer(claim_.base());
    LinkLibrary lib(ZMUT4_LIBRARY);
    OsInfo block{};
    // One acknowledge byte and the 48 bytes of OsInfo. The call serves only to open the link, so
    // its result is not checked, and Exchange also removes the command byte from what was sent.
    Bytes os(49, 0);
    peer.Exchange(os, [&] { lib("zmuinit2", &block, base()); });
    const fs::path file = dir_.path() / "f.dat";
    WriteFile(file, 1500, 0x11223344);
    // The queued reply is the acknowledge followed by status 0, which lets the download go on to
    // its second block.
    const Bytes sent = peer.Exchange({0xAA, 0}, [&] { EXPECT_EQ(lib("txbf2", file.c_str()), 0); });
    ASSERT_EQ(sent.size(), 1u + 4 + 1024 + 1024);
    EXPECT_EQ(sent[0], 56);
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 5), Int(1500));
    // The file starts with 0x11223344 stored low byte first, so 0x44 leads.
    EXPECT_EQ(sent[5], 0x44);
    EXPECT_EQ(sent[5 + 1023], 0x5A);
    EXPECT_EQ(sent[5 + 1024], 0x5A) << "the second block carries bytes 1024..1499";
    // The second block holds 1500 - 1024 = 476 file bytes, at positions 0 to 475, and is then
    // padded to 1024.
    EXPECT_EQ(sent[5 + 1024 + 475], 0x5A);
    EXPECT_EQ(sent[5 + 1024 + 476], 0) << "and zeros after them";
    // A refused download stops after the status.
    EXPECT_EQ(peer.Exchange({0xAA, 20}, [&] { EXPECT_EQ(lib("txbf2", file.c_str()), 20); }).size(),
              1u + 4 + 1024);
    // A controller that stops answering: the step that came back short.
    EXPECT_EQ(peer.Exchange({0xAA}, [&] { EXPECT_EQ(lib("txbf2", file.c_str()), 98); }).size(),
              1u + 4 + 1024);
}

TEST_F(StartUp, BootFileBootsAControllerThatPowersOnInBootMode) {
    const fs::path image = dir_.path() / "zr_tos.img";
    WriteFile(image, 3000, 3000);
    T4Board board(claim_.base(), dir_.path(), {"--boot", "--model", "ZMU-9"});
    LinkLibrary lib(ZMUT4_LIBRARY);
    // A missing file gives 3 here, whereas txbf2 reports it as 2.
    EXPECT_EQ(lib("BootFile", (dir_.path() / "none.img").c_str(), base()), 3);
    EXPECT_EQ(lib("BootFile", image.c_str(), base()), 0);
    const auto log = board.LogOnce("boot answer");
    EXPECT_EQ(Count(log, "boot image 3000 bytes"), 1u);
    EXPECT_EQ(Count(log, "boot answer 01 00 00"), 1u);
    Records records{};
    OsInfo block{};
    std::int32_t model = 0;
    const fs::path sysdat = Parmake(dir_.path(), "ZMU9");
    // A normal start-up, with its download, has to work on the same controller once the image has
    // booted it.
    EXPECT_EQ(lib("InitZmuSystem3", records.data(), &block, base(), sysdat.c_str(), &model), 0);
    EXPECT_EQ(model, 2);
    lib("ZmuClose");
}

TEST_F(StartUp, BootFramesOfLength5Or1023AreRefused) {
    const fs::path image = dir_.path() / "zr_tos.img";
    WriteFile(image, 2000, 2000);
    LinkLibrary lib(ZMUT4_LIBRARY);
    for (const char* length : {"5", "1023", "6"}) {
        T4Board board(claim_.base(), dir_.path(), {"--boot", "--boot-frame", length});
        // The expected 6 is BootFile's result code for a refused frame and has nothing to do with
        // the length "6", which is the one accepted and gives 0.
        EXPECT_EQ(lib("BootFile", image.c_str(), base()), std::string(length) == "6" ? 0 : 6)
            << length;
    }
    // The board of the last pass ended with the loop body, so the base has no adapter behind it
    // now.
    EXPECT_EQ(lib("BootFile", image.c_str(), base()), 1) << "no adapter any more";
}

// A controller in its boot loader does not answer the identification: the start-up codes.
TEST_F(StartUp, AControllerInBootModeGivesTheStartUpCodes) {
    T4Board board(claim_.base(), dir_.path(), {"--boot"});
    LinkLibrary lib(ZMUT4_LIBRARY);
    Records records{};
    OsInfo block{};
    std::int32_t model = 9;
    OsInfo direct{};
    EXPECT_EQ(lib("zmuinit2", &direct, base()), 3) << "no acknowledge byte";
    // The text is forty blanks with no terminator, so it is compared by length and not as a C
    // string.
    EXPECT_EQ(std::string(direct.text, 40), std::string(40, ' '));
    EXPECT_EQ(lib("InitZmuSystem3", records.data(), &block, base(), "system.dat", &model), 33);
    EXPECT_EQ(model, 0);
    // The records carry their axis numbers even though the start-up failed.
    EXPECT_EQ(An(records, 17), 17);
}

TEST_F(StartUp, InitZmuSystemOnASilentControllerIs32) {
    T4Board board(claim_.base(), dir_.path(), {"--silent"});
    LinkLibrary lib(ZMUT4_LIBRARY);
    // InitZmuSystem has no base argument and takes the base from the environment.
    setenv("TRANSPUTER", ("#" + T4Board::Hex(claim_.base())).c_str(), 1);
    Records records{};
    EXPECT_EQ(lib("InitZmuSystem", records.data()), 32);
    unsetenv("TRANSPUTER");
}

// rs reads up to ten bytes for the echo of its command byte, each read with its own time-out: on
// a silent controller it returns after ten time-outs, which the link's failure counter shows.
// The link's time-out is shortened for the test (ZMUT4_TEST_TIMEOUT_MS) instead of waiting 10 x 5
// s.
TEST_F(StartUp, ResetOnASilentControllerEndsAfterTenTimeOuts) {
    T4Board board(claim_.base(), dir_.path(), {"--silent"});
    LinkLibrary lib(ZMUT4_LIBRARY);
    // The variable has to be set before zmuinit2 opens the link, and it is removed again so that
    // later tests keep the normal time-out.
    setenv("ZMUT4_TEST_TIMEOUT_MS", "50", 1);
    OsInfo block{};
    EXPECT_EQ(lib("zmuinit2", &block, base()), 3) << "no acknowledge byte";
    unsetenv("ZMUT4_TEST_TIMEOUT_MS");
    std::int32_t before = -1, after = -1, info = 0;
    lib.Call<void>("ReadLinkStatus", &before, &info);
    lib("rs");
    lib.Call<void>("ReadLinkStatus", &after, &info);
    // The difference is checked because zmuinit2 has already added to the counter: one failed
    // write and ten failed reads make 11.
    EXPECT_EQ(after - before, 11)
        << "the command byte finds the latch still full (zmuinit2's byte), then ten reads";
    lib("ZmuClose");
}

TEST_F(StartUp, TransputerReplacesTheBase) {
    T4Board board(claim_.base(), dir_.path());
    LinkLibrary lib(ZMUT4_LIBRARY);
    OsInfo block{};
    setenv("TRANSPUTER", T4Board::Hex(claim_.base()).c_str(), 1);
    // The base passed is deliberately not the claimed one: 0x3E0, or 0x3C0 if 0x3E0 is claimed.
    // The call can succeed only if the environment wins.
    EXPECT_EQ(lib("zmuinit2", &block, 0x3E0 == base() ? 0x3C0 : 0x3E0), 0);
    EXPECT_STREQ(block.text, "OS ZMU-7T V2.53");
    setenv("TRANSPUTER", ("#" + T4Board::Hex(claim_.base())).c_str(), 1);
    // Without this the text of the first call would still be there and satisfy the next
    // comparison.
    std::memset(&block, 0, sizeof block);
    EXPECT_EQ(lib("zmuinit", &block), 0);
    EXPECT_STREQ(block.text, "OS ZMU-7T V2.53");
    // From here on the invalid base 0x210 must really be used, so the override has to go.
    unsetenv("TRANSPUTER");
    StderrCapture capture;
    EXPECT_EQ(lib("zmuinit2", &block, 0x210), 1);
    EXPECT_NE(capture.Take().find("ZMUT4 error message: OpenLink() failed in zmuinit2()!"),
              std::string::npos);
    // The start calls name themselves, not the call they make inside.
    Records records{};
    std::int32_t model = 0;
    {
        StderrCapture three;
        lib("InitZmuSystem3", records.data(), &block, 0x210, "system.dat", &model);
        EXPECT_NE(three.Take().find("ZMUT4 error message: OpenLink() failed in InitZmuSystem3()!"),
                  std::string::npos);
    }
    StderrCapture two;
    lib("InitZmuSystem2", records.data(), 0x210, "system.dat");
    EXPECT_NE(two.Take().find("ZMUT4 error message: OpenLink() failed in InitZmuSystem2()!"),
              std::string::npos);
}

// No controller or link is needed, since the reports work from the code and file name alone. Code
// 5 is checked only for its result, 0.
TEST(Reports, TextsUnderTheLibrarysCaption) {
    LinkLibrary lib(ZMUT4_LIBRARY);
    StderrCapture capture;
    lib("txbfErrorReport", "axes.dat", 20);
    lib("txbfErrorReport", "axes.dat", 2);
    lib("InitZmuErrorReport", 33);
    lib("InitZmuErrorReport", 21);
    EXPECT_EQ(lib("txbfErrorReport", "axes.dat", 5), 0);
    const std::string text = capture.Take();
    for (const char* expected :
         {"ZMUT4 error message: File - axes.dat - to large to fit in ZMU-7T memory!",
          "ZMUT4 error message: File not found - axes.dat -!",
          "ZMUT4 error message: ZMU-7T Initialisation Error!\n\n - zr_TOS Incorrect revision!",
          "ZMUT4 error message: Invalid File type - system.dat -!"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
}

}  // namespace
}  // namespace zmu::testing
