// The file exports against the test service zmut5x-testsrv on its own root directory: copies to
// the controller and reads back of several sizes (SHA-256 of each side), line reads, seeks,
// refused escapes and modes, forged stream ids, and two connections appending to one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zmut5x.h"

namespace {

using namespace zmut5_test;
namespace fs = std::filesystem;

// Runs the sha256sum tool through the shell. The path stands in single quotes and so must not
// contain one itself. Gives an empty string when the tool cannot be started or prints nothing.
std::string Sha256(const fs::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(
        popen(("sha256sum '" + file.string() + "'").c_str(), "r"), pclose);
    char line[256]{};
    if (!p || std::fgets(line, sizeof line, p.get()) == nullptr) return {};
    // The line starts with the digest as 64 hexadecimal digits; the file name after it is cut off,
    // so digests of differently named files can be compared.
    return std::string(line).substr(0, 64);
}

// Gives each test its own server process on a fresh root directory and one open connection, `h_`,
// whose failed calls are counted. Tests look at the root directly on disk, so what the service did
// is checked independently of the exports under test.
class RemoteFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system choose, so test runs do not collide. The chosen port is then
        // taken from the server's output, which is why the first line has to be awaited before
        // ListeningPort is asked.
        server_ = std::make_unique<Child>(std::vector<std::string>{
            TESTSRV, "--card", std::to_string(cards_[0]), "--root", root_.path().string(), "--port",
            "0", "--request-log", (work_ / "requests.log").string()});
        ASSERT_TRUE(server_->WaitFor("\n", 30000)) << server_->output();
        const int port = ListeningPort(*server_);
        ASSERT_NE(port, 0) << server_->output();
        url_ = "http://127.0.0.1:" + std::to_string(port);
        h_ = Open();
        ASSERT_NE(h_, nullptr);
        ZMUT5_SetDllErrorRoutine(h_, &Count);
        // The counters are static and keep their values from one test to the next, so each test
        // has to start them again.
        failures_ = 0;
    }
    // Runs even when SetUp stopped early; `h_` is then still null, which the close answers with a
    // status.
    void TearDown() override { ZmuT5Close(h_); }

    // Gives a separate connection on each call, and the caller closes it. EXPECT is used because
    // ASSERT cannot return from a function with a result.
    ZmuT5XConnection* Open() {
        ZmuT5XConnection* h = nullptr;
        EXPECT_EQ(ZmuT5XOpen(url_.c_str(), 0, "/dev/zmut5/c/0", 10, &h), 0);
        return h;
    }
    // Static so that it fits the plain function pointer. It is installed on `h_` alone, so
    // failures on further connections from Open are not counted here.
    static int32_t Count(int32_t status, const char*) {
        ++failures_;
        last_status_ = status;
        return 0;
    }

    // Reads a remote file back through freadX in blocks of `block` bytes into a local file.
    fs::path ReadBack(const std::string& remote, std::size_t block) {
        // Each call overwrites the same local file, so a result has to be used before the next
        // call.
        const fs::path local = work_ / "back.bin";
        std::ofstream out(local, std::ios::binary);
        const int64_t s = fopenX(h_, remote.c_str(), "rb");
        EXPECT_NE(s, 0);
        std::vector<char> buf(block);
        for (;;) {
            // Reads until a call delivers nothing: a file of 10001 bytes in blocks of 7777 gives
            // 7777, then 2224, then 0. A failed call also gives 0 and ends the loop, so the hash
            // comparison is what shows a file cut short.
            const int32_t n = freadX(h_, buf.data(), 1, static_cast<int32_t>(block), s);
            if (n <= 0) break;
            out.write(buf.data(), n);
        }
        EXPECT_EQ(fcloseX(h_, s), 0);
        // `out` is destroyed as the function returns, which flushes the file before the caller
        // hashes it.
        return local;
    }

    static inline int failures_ = 0;
    static inline int32_t last_status_ = 0;
    ClaimedCards cards_{1};
    TempDir root_, work_;
    // Declared after the claimed card and the directories and therefore destroyed before them.
    std::unique_ptr<Child> server_;
    std::string url_;
    ZmuT5XConnection* h_ = nullptr;
};

TEST_F(RemoteFiles, CopiesOfEverySizeArriveWholeAndReadBackTheSame) {
    ASSERT_EQ(mkdir((root_ / "dir").c_str(), 0755), 0);
    // The fixed seed gives the same file contents in every run.
    std::mt19937 random(7);
    for (const std::size_t size : {0u, 1u, 10000u, 10001u, 25000u, 10u << 20}) {
        SCOPED_TRACE(size);
        const fs::path local = work_ / "out.bin";
        {
            std::vector<char> data(size);
            for (char& c : data) c = static_cast<char>(random());
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete on disk before the transfer reads it.
            std::ofstream(local, std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(size));
        }
        ASSERT_EQ(TransferFileToRemoteSystem(h_, local.c_str(), "dir/f.bin"), 0);
        EXPECT_EQ(fs::file_size(root_ / "dir/f.bin"), size);
        EXPECT_EQ(Sha256(root_ / "dir/f.bin"), Sha256(local));
        EXPECT_EQ(Sha256(ReadBack("dir/f.bin", 7777)), Sha256(local));
    }
    EXPECT_EQ(fremoveX(h_, "dir/f.bin"), 0);
    EXPECT_FALSE(fs::exists(root_ / "dir/f.bin"));
    // Results alone would not do: a failed fremoveX returns 0 as well, as the escape test shows.
    EXPECT_EQ(failures_, 0);
}

TEST_F(RemoteFiles, LinesSeeksAndTheEndOfTheFile) {
    // "first line" and its newline take 11 bytes, "second" and its newline 7. Hence the seek to 11
    // for the second line and the end at 18.
    std::ofstream(root_ / "lines.txt") << "first line\nsecond\n";
    const int64_t s = fopenX(h_, "lines.txt", "r");
    ASSERT_NE(s, 0);
    char buf[8];
    char* text = nullptr;
    fgetsX(h_, buf, sizeof buf, s, &text);  // 7 bytes and the NUL fit
    ASSERT_EQ(text, buf);
    EXPECT_STREQ(buf, "first l");
    EXPECT_EQ(ftellX(h_, s), 7);
    EXPECT_EQ(fseekX(h_, s, 11, SEEK_SET), 0);
    char line[64];
    fgetsX(h_, line, sizeof line, s, &text);
    EXPECT_STREQ(line, "second\n");
    fgetsX(h_, line, sizeof line, s, &text);
    EXPECT_EQ(text, nullptr);  // the end of the file
    EXPECT_EQ(fseekX(h_, s, 0, SEEK_END), 0);
    EXPECT_EQ(ftellX(h_, s), 18);
    EXPECT_EQ(fcloseX(h_, s), 0);
    EXPECT_EQ(failures_, 0);
}

TEST_F(RemoteFiles, ReadsNeverWriteBeyondSizeTimesCount) {
    std::ofstream(root_ / "ten.bin") << "0123456789";
    const int64_t s = fopenX(h_, "ten.bin", "rb");
    ASSERT_NE(s, 0);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // Three elements of two bytes are six of the ten in the file, so the last two bytes of the
    // buffer must keep their filler.
    EXPECT_EQ(freadX(h_, buf, 2, 3, s), 3);
    EXPECT_EQ(std::string(buf, 8), "012345##");
    EXPECT_EQ(fcloseX(h_, s), 0);
}

TEST_F(RemoteFiles, EscapesModesAndForgedStreamsAreRefusedAsClientFaults) {
    const fs::path outside = work_ / "outside.txt";
    std::ofstream(outside) << "secret";
    ASSERT_EQ(symlink(outside.c_str(), (root_ / "link").c_str()), 0);
    ASSERT_EQ(symlink("/", (root_ / "rootlink").c_str()), 0);
    // Climbs out of the root and down into the work directory by name, which works as an escape
    // because both directories have the same parent.
    const std::string up = "../" + work_.path().filename().string() + "/outside.txt";
    for (const char* name :
         {up.c_str(), outside.c_str(), "link", "rootlink/etc/passwd", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        failures_ = 0;
        EXPECT_EQ(fopenX(h_, name, "rb"), 0);
        EXPECT_EQ(failures_, 1);
        EXPECT_EQ(last_status_, 1);  // client fault
    }
    failures_ = 0;
    EXPECT_EQ(fremoveX(h_, up.c_str()), 0);  // the call failed: its result stays 0 ...
    EXPECT_EQ(failures_, 1);                 // ... and the failure is reported
    EXPECT_TRUE(fs::exists(outside));
    for (const char* mode : {"rw", "x", "", "r++", "wbx"}) {
        SCOPED_TRACE(mode);
        failures_ = 0;
        EXPECT_EQ(fopenX(h_, "new.txt", mode), 0);
        EXPECT_EQ(last_status_, 1);
        EXPECT_EQ(failures_, 1);
    }
    // A refused mode must not have created the file on the way.
    EXPECT_FALSE(fs::exists(root_ / "new.txt"));
    failures_ = 0;
    char buf[4];
    // Neither number came from fopenX. Both calls return 0, so the two reported failures are what
    // shows the refusal.
    EXPECT_EQ(freadX(h_, buf, 1, 4, 0x1234567812345678LL), 0);
    EXPECT_EQ(fcloseX(h_, 42), 0);
    EXPECT_EQ(failures_, 2);
    EXPECT_EQ(last_status_, 1);
}

TEST_F(RemoteFiles, WritesRefuseOverflowingSizesBeforeAnyCall) {
    const int64_t s = fopenX(h_, "w.bin", "wb");
    ASSERT_NE(s, 0);
    char byte = 1;
    failures_ = 0;
    // 2^32 becomes 0 in 32-bit arithmetic, so the product has to be formed in a wider type for the
    // refusal to work.
    EXPECT_EQ(fwriteX(h_, &byte, 0x10000, 0x10000, s), 0);  // 2^32 bytes: never sent
    EXPECT_EQ(fwriteX(h_, &byte, -1, 1, s), 0);
    EXPECT_EQ(fwriteX(h_, nullptr, 1, 1, s), 0);
    // The three refusals happen in the library itself, so no failed call is reported. The write
    // that follows shows that the stream is still usable.
    EXPECT_EQ(failures_, 0);
    EXPECT_EQ(fwriteX(h_, &byte, 1, 1, s), 1);
    EXPECT_EQ(fcloseX(h_, s), 0);
    EXPECT_EQ(fs::file_size(root_ / "w.bin"), 1u);
}

TEST_F(RemoteFiles, TwoConnectionsAppendingToOneFileNeverInterleaveRecords) {
    constexpr int kRecords = 200;
    constexpr std::size_t kRecordBytes = 5000;
    // Each thread opens its own connection and stream, so the two share nothing but the file on
    // the server.
    auto writer = [&](char mark) {
        ZmuT5XConnection* h = Open();
        const int64_t s = fopenX(h, "log.bin", "ab");
        const std::string record(kRecordBytes, mark);
        for (int i = 0; i < kRecords; ++i)
            fwriteX(h, record.data(), 1, static_cast<int32_t>(record.size()), s);
        fcloseX(h, s);
        ZmuT5Close(h);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::ifstream in(root_ / "log.bin", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(all.size(), 2 * kRecords * kRecordBytes);
    // Every record's bytes are one writer's mark, and each writer's records are all there.
    std::size_t records_of_a = 0;
    for (std::size_t at = 0; at < all.size(); at += kRecordBytes) {
        // Finds the first byte that differs from the record's own first byte. With 'a' up to 4999
        // and 'b' from 5000 the record at 0 passes; a 'b' at 4999 fails. When no other byte
        // follows, the result is npos, the largest value, and passes too.
        ASSERT_GE(all.find_first_not_of(all[at], at), at + kRecordBytes) << at;
        records_of_a += all[at] == 'a';
    }
    EXPECT_EQ(records_of_a, static_cast<std::size_t>(kRecords));
}

TEST_F(RemoteFiles, ADirectoryOfTwentyThousandEntriesIsListedCompletely) {
    constexpr int kEntries = 20000;
    ASSERT_EQ(mkdir((root_ / "many").c_str(), 0755), 0);
    // File fN holds the digits of N, so its size is its name's length less one: "f19999" has 5
    // bytes. The listing can thus be checked entry by entry.
    for (int i = 0; i < kEntries; ++i)
        std::ofstream(root_ / "many" / ("f" + std::to_string(i))) << i;
    ResultDirectoryList list{};
    ASSERT_EQ(readdirX(h_, "many", &list), 0);
    EXPECT_EQ(list.error, 0);
    std::set<std::string> names;
    for (const zmut5api__DirNode* n = list.dirnode; n != nullptr; n = n->next) {
        ASSERT_NE(n->EntryDetails, nullptr);
        const std::string name = n->FileName;
        if (name != "." && name != "..") {
            EXPECT_EQ(n->EntryDetails->st_size_, static_cast<int32_t>(name.size() - 1)) << name;
        }
        names.insert(name);
    }
    // The second half of the call pair, with null arguments, comes after the nodes have been
    // walked and their names copied.
    EXPECT_EQ(readdirX(h_, nullptr, nullptr), 0);
    EXPECT_EQ(names.size(), kEntries + 2u);  // with "." and ".."
    EXPECT_EQ(names.count("f19999"), 1u);
    EXPECT_EQ(failures_, 0);

    ResultDirectoryList one{};
    ASSERT_EQ(lstatX(h_, "many/f123", &one), 0);
    EXPECT_EQ(one.error, 0);
    ASSERT_NE(one.dirnode, nullptr);
    EXPECT_STREQ(one.dirnode->FileName, "f123");
    EXPECT_EQ(one.dirnode->EntryDetails->st_size_, 3);
    lstatX(h_, nullptr, nullptr);
    // An escape fails the first call; the second reports it.
    ResultDirectoryList escape{};
    lstatX(h_, "../x", &escape);
    EXPECT_EQ(failures_, 0);
    lstatX(h_, nullptr, nullptr);
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(last_status_, 1);
}

TEST_F(RemoteFiles, TheRequestLogNamesEveryOperation) {
    std::ofstream(work_ / "small.bin") << "abc";
    ASSERT_EQ(TransferFileToRemoteSystem(h_, (work_ / "small.bin").c_str(), "small.bin"), 0);
    ResultDirectoryList list{};
    lstatX(h_, "small.bin", &list);
    lstatX(h_, nullptr, nullptr);
    std::ifstream log(work_ / "requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // The first line comes from SetUp. The copy accounts for the open, write and close, and lstatX
    // appears once although it was called twice: the call with null arguments sends no request.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"zmut5api:ZmuT5Open", "zmut5api:fopenX", "zmut5api:fwriteX",
                                        "zmut5api:fcloseX", "zmut5api:lstatX"}));
}

// Result 1 means that the local file could not be read, 2 that the remote one could not be opened,
// here because its directory does not exist.
TEST_F(RemoteFiles, ACopyThatCannotStartSaysWhy) {
    EXPECT_EQ(TransferFileToRemoteSystem(h_, (work_ / "missing").c_str(), "x.bin"), 1);
    const fs::path local = work_ / "one.bin";
    std::ofstream(local) << "x";
    EXPECT_EQ(TransferFileToRemoteSystem(h_, local.c_str(), "nodir/x.bin"), 2);
}

}  // namespace
