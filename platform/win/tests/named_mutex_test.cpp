// Named mutexes between processes (fork) and threads: exclusion, recursion,
// owner-only release, bounded waits, abandonment when the owner dies.
#include "zmu/win/named_mutex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using zmu::win::kInfinite;
using zmu::win::NamedMutex;
using zmu::win::WaitResult;

namespace {

// A mutex name of this test process, removed again at the end of the test.
class TestName {
  public:
    explicit TestName(const char* what)
        : name_("zmutest-" + std::to_string(getpid()) + "-" + what) {
        NamedMutex::remove(name_);
    }
    ~TestName() { NamedMutex::remove(name_); }
    const std::string& str() const { return name_; }

  private:
    std::string name_;
};

// A forked child that runs `body` and exits with its result; two pipes let
// parent and child hand each other single bytes.
class Child {
  public:
    explicit Child(const std::function<int(Child&)>& body) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            int rc = body(*this);
            _exit(rc);
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]}) close(fd);
    }

    // Parent side.
    void tell(char c) { ASSERT_EQ(write(to_child_[1], &c, 1), 1); }
    char hear() {
        char c = 0;
        return read(to_parent_[0], &c, 1) == 1 ? c : '?';
    }
    // Exit code of the child, or -1 when it did not exit normally.
    int finish() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

    // Child side.
    void say(char c) {
        if (write(to_parent_[1], &c, 1) != 1) _exit(90);
    }
    char listen() {
        char c = 0;
        return read(to_child_[0], &c, 1) == 1 ? c : '?';
    }

  private:
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Result of a wait by another thread of this process.
WaitResult wait_on_other_thread(NamedMutex& m, uint32_t ms) {
    return std::async(std::launch::async,
                      [&] {
                          WaitResult r = m.wait(ms);
                          if (r == WaitResult::acquired || r == WaitResult::abandoned) m.release();
                          return r;
                      })
        .get();
}

}  // namespace

TEST(NamedMutex, ObjectNamesAreEscapedAndBounded) {
    const std::string prefix = "/zmu-" + std::to_string(getuid()) + "-mutex-";
    struct Case {
        std::string name;
        std::string object;  // after the prefix; empty: refused
    } cases[] = {
        {"ZmuT5Mutex0", "ZmuT5Mutex0"},
        {"ZmuT5MutexA", "ZmuT5MutexA"},
        {"ZmuT5XMutex/dev/zmut5/c/0", "ZmuT5XMutex_2Fdev_2Fzmut5_2Fc_2F0"},
        {"ZmuT4Mutex300", "ZmuT4Mutex300"},
        {"a_2Fb", "a_5F2Fb"},  // an escape-like name stays apart from "a/b"
        {"a b.x-y", "a_20b.x-y"},
        {std::string("\xC3\xBC"), "_C3_BC"},
        {"", ""},
        {std::string(300, 'x'), ""},
        {std::string(90, '/'), ""},  // 270 bytes once escaped: too long
    };
    for (const Case& c : cases) {
        std::string want = c.object.empty() ? "" : prefix + c.object;
        EXPECT_EQ(NamedMutex::object_name(c.name), want) << "name " << c.name;
    }
    std::error_code ec;
    EXPECT_EQ(NamedMutex::open("", &ec), nullptr);
    EXPECT_TRUE(ec);
    EXPECT_EQ(NamedMutex::open(std::string(300, 'x'), &ec), nullptr);
    EXPECT_EQ(ec, std::errc::filename_too_long);
}

TEST(NamedMutex, RefusesAPageOfAnotherLayout) {
    TestName name("layout");
    std::string object = NamedMutex::object_name(name.str());
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const uint32_t header[2] = {0x584D5A4Du, 99};  // set up, by another layout version
    ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    close(fd);
    std::error_code ec;
    EXPECT_EQ(NamedMutex::open(name.str(), &ec), nullptr);
    EXPECT_EQ(ec, std::errc::protocol_error);
}

TEST(NamedMutex, ExcludesAnotherProcessUntilReleased) {
    TestName name("excl");
    auto m = NamedMutex::open(name.str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->wait(), WaitResult::acquired);

    Child child([&](Child& self) {
        auto cm = NamedMutex::open(name.str());
        if (!cm) return 10;
        if (cm->wait(0) != WaitResult::timeout) return 11;    // held by the parent
        if (cm->wait(200) != WaitResult::timeout) return 12;  // a bounded wait ends without it
        if (cm->release()) return 13;                         // not the owner
        self.say('T');
        if (self.listen() != 'R') return 14;
        if (cm->wait(30000) != WaitResult::acquired) return 15;
        self.say('A');
        if (self.listen() != 'X') return 16;
        return cm->release() ? 0 : 17;
    });
    EXPECT_EQ(child.hear(), 'T');
    ASSERT_TRUE(m->release());
    child.tell('R');
    EXPECT_EQ(child.hear(), 'A');
    EXPECT_EQ(m->wait(0), WaitResult::timeout);  // now the child holds it
    EXPECT_FALSE(m->release());                  // and only the child can release it
    child.tell('X');
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(m->wait(0), WaitResult::acquired);
    EXPECT_TRUE(m->release());
}

TEST(NamedMutex, RecursiveOwnerReleasesAsOftenAsItTook) {
    TestName name("rec");
    auto m = NamedMutex::open(name.str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->wait(), WaitResult::acquired);
    ASSERT_EQ(m->wait(), WaitResult::acquired);  // the owner takes it again at once

    Child child([&](Child& self) {
        auto cm = NamedMutex::open(name.str());
        if (!cm) return 10;
        for (;;) {
            char c = self.listen();
            if (c == 'q') return 0;
            WaitResult r = cm->wait(0);
            if (r == WaitResult::acquired) cm->release();
            self.say(r == WaitResult::acquired ? 'A' : r == WaitResult::timeout ? 'T' : 'F');
        }
    });
    child.tell('?');
    EXPECT_EQ(child.hear(), 'T');
    ASSERT_TRUE(m->release());
    child.tell('?');
    EXPECT_EQ(child.hear(), 'T');  // one level is still held
    ASSERT_TRUE(m->release());
    child.tell('?');
    EXPECT_EQ(child.hear(), 'A');
    EXPECT_FALSE(m->release());  // nothing left to release
    child.tell('q');
    EXPECT_EQ(child.finish(), 0);
}

TEST(NamedMutex, HandlesOfOneNameShareTheMutex) {
    TestName name("share");
    auto a = NamedMutex::open(name.str());
    auto b = NamedMutex::open(name.str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->wait(), WaitResult::acquired);
    ASSERT_EQ(b->wait(), WaitResult::acquired);  // same thread, same mutex: recursion
    EXPECT_EQ(wait_on_other_thread(*a, 0), WaitResult::timeout);
    EXPECT_FALSE(
        std::async(std::launch::async, [&] { return b->release(); }).get());  // not the owner
    EXPECT_TRUE(b->release());
    EXPECT_EQ(wait_on_other_thread(*a, 0), WaitResult::timeout);
    EXPECT_TRUE(a->release());
    EXPECT_EQ(wait_on_other_thread(*b, 0), WaitResult::acquired);
}

TEST(NamedMutex, KilledOwnerLeavesItAbandonedToTheNextWaiter) {
    TestName name("kill");
    auto m = NamedMutex::open(name.str());
    ASSERT_NE(m, nullptr);
    Child child([&](Child& self) {
        auto cm = NamedMutex::open(name.str());
        if (!cm || cm->wait() != WaitResult::acquired || cm->wait() != WaitResult::acquired)
            return 10;
        self.say('L');
        for (;;) pause();
    });
    ASSERT_EQ(child.hear(), 'L');
    EXPECT_GT(m->observe().owner_tid, 0);
    EXPECT_FALSE(m->observe().waiters);
    // A waiter of this process queues up behind the child ...
    auto waiter = std::async(std::launch::async, [&] {
        WaitResult r = m->wait(60000);
        bool released = m->release();
        return std::make_pair(r, released);
    });
    // (the child dies only once the waiter sleeps in the mutex's queue)
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!m->observe().waiters && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_TRUE(m->observe().waiters);
    child.kill_now();
    // ... and gets the mutex, told that its owner died, with a single level to give back.
    auto [result, released] = waiter.get();
    EXPECT_EQ(result, WaitResult::abandoned);
    EXPECT_TRUE(released);
    // Afterwards it is an ordinary mutex again.
    EXPECT_EQ(m->wait(0), WaitResult::acquired);
    EXPECT_TRUE(m->release());
    EXPECT_FALSE(m->release());
    EXPECT_EQ(m->observe().owner_tid, 0);
    EXPECT_FALSE(m->observe().waiters);
}

TEST(NamedMutex, OwnerThreadEndingAbandonsIt) {
    TestName name("thread");
    auto m = NamedMutex::open(name.str());
    ASSERT_NE(m, nullptr);
    std::thread([&] { EXPECT_EQ(m->wait(), WaitResult::acquired); }).join();
    EXPECT_EQ(m->wait(kInfinite), WaitResult::abandoned);
    EXPECT_TRUE(m->release());
}

TEST(NamedMutex, AFreshProcessSetsUpANewName) {
    TestName name("fresh");
    // The first opener is the child; the parent opens the existing object afterwards.
    Child child([&](Child& self) {
        auto cm = NamedMutex::open(name.str());
        if (!cm || cm->wait() != WaitResult::acquired) return 10;
        self.say('L');
        return self.listen() == 'X' && cm->release() ? 0 : 11;
    });
    ASSERT_EQ(child.hear(), 'L');
    auto m = NamedMutex::open(name.str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->wait(0), WaitResult::timeout);
    child.tell('X');
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(m->wait(0), WaitResult::acquired);
    EXPECT_TRUE(m->release());
}
