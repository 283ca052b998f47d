// The motion exports of libzmut5.so on the wire of a controller card made in the test process:
// one table row per export with the exact command data it writes (every alignment gap left
// unwritten), its command number and what it returns from the controller's answer; a table of
// refused arguments that reach no byte of the mailbox; what a failed read leaves in the value.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
using Bytes = std::vector<std::uint8_t>;

// Command data bytes the library never writes in these tests.
constexpr std::uint8_t kUnwritten = 0xEE;
// Bytes behind the expected ones that must stay unwritten.
constexpr std::size_t kTail = 16;

// The command data a row expects, item by item with its gaps.
struct Wire {
    Bytes b;
    Wire& i(std::int32_t v) { return put(&v, 4); }
    Wire& u(std::uint32_t v) { return put(&v, 4); }
    Wire& d(double v) { return put(&v, 8); }
    Wire& gap() {
        b.insert(b.end(), 4, kUnwritten);
        return *this;
    }
    Wire& put(const void* p, std::size_t n) {
        const auto* u8 = static_cast<const std::uint8_t*>(p);
        b.insert(b.end(), u8, u8 + n);
        return *this;
    }
};

// A path array of 40 doubles, element k = 100 + k; axis records whose `tp` is 1000 + axis.
double P(int k) {
    return 100.0 + k;
}
struct Arrays {
    double path[40];
    ZmuAxisRecord records[26];
    double points[4] = {1.5, -2.5, 3.25, 8.0};
    double triples[6] = {10.0, 0.5, 0.25, 20.0, 0.75, 0.5};
    Arrays() {
        for (int k = 0; k < 40; ++k) path[k] = P(k);
        std::memset(records, 0, sizeof records);
        for (int a = 0; a < 26; ++a) {
            records[a].an = a;
            records[a].tp = 1000.0 + a;
        }
    }
};
Arrays A;

double Tp(int axis) {
    return 1000.0 + axis;
}

// The value a test controller replies to the reads, and the value the writes pass.
constexpr double kReplied = 6.25;
constexpr double kWritten = -3.5;

struct Row {
    const char* name;
    std::int32_t number;
    Wire sent;
    std::function<std::int32_t(double&)> call;   // the export; its value output, if any
    std::int32_t result;                         // what the export returns (the controller echoes)
    std::optional<double> value = std::nullopt;  // the value output after the call
    bool reply = false;                          // the controller replies kReplied
};

// The list {2, 5, 1} as the export leaves it, and as it goes on the wire.
Wire List251() {
    return Wire().i(2).i(5).i(1);
}

std::int32_t* L(std::initializer_list<std::int32_t> words) {
    static std::int32_t list[32];
    std::copy(words.begin(), words.end(), list);
    return list;
}

Wire Head(int n) {
    Wire w;
    for (int k = 0; k < n; ++k) w.d(P(k));
    return w;
}
Wire Cat(Wire a, const Wire& b) {
    a.b.insert(a.b.end(), b.b.begin(), b.b.end());
    return a;
}

std::vector<Row> ListRows() {
    std::vector<Row> rows = {
        {"rs", 34, Wire(), [](double&) { return rs(); }, 1},
        {"ra", 33, Wire().i(2).i(3).i(0),
         [](double&) {
             return ra(L({2, 3, 0}));
         },
         1},
        {"azo", 35, Wire().i(7), [](double&) { return azo(7); }, 1},
        {"sstvl", 122, Cat(List251().gap(), Wire().d(2.5)),
         [](double&) {
             return sstvl(L({2, 5, 1}), 2.5);
         },
         1},
        {"jr sends tp of the listed axis only", 36, Wire().i(1).i(2).d(Tp(2)),
         [](double&) {
             return jr(L({1, 2}), A.records);
         },
         1},
        {"ja in list order", 37, Cat(List251().gap(), Wire().d(Tp(5)).d(Tp(1))),
         [](double&) {
             return ja(L({2, 5, 1}), A.records);
         },
         1},
        {"jhi", 38, Wire().i(3).i(0).i(25).i(4).d(Tp(0)).d(Tp(25)).d(Tp(4)),
         [](double&) {
             return jhi(L({3, 0, 25, 4}), A.records);
         },
         1},
        {"cl with no axes", 31, Wire().i(0), [](double&) { return cl(L({0})); }, 1},
    };
    using ListExport = std::int32_t (*)(std::int32_t*);
    const std::pair<const char*, std::pair<std::int32_t, ListExport>> lists[] = {
        {"cl", {31, cl}},       {"ol", {32, ol}},       {"clv", {2004, clv}},
        {"jhl", {39, jhl}},     {"jhr", {40, jhr}},     {"ssms", {53, ssms}},
        {"sstps", {54, sstps}}, {"sdels", {55, sdels}}, {"utrovr", {83, utrovr}},
        {"ms", {102, ms}},      {"js", {103, js}},      {"RPtoDP", {2090, RPtoDP}},
    };
    for (const auto& [name, e] : lists) {
        const ListExport f = e.second;
        rows.push_back({name, e.first, List251(), [f](double&) { return f(L({2, 5, 1})); }, 1});
    }
    return rows;
}

std::vector<Row> PathRows() {
    using PathExport = std::int32_t (*)(std::int32_t*, double*);
    struct Shape {
        const char* name;
        std::int32_t number;
        PathExport f;
        Wire sent;
        std::initializer_list<std::int32_t> list;
    };
    // mlr with {2, 5, 1}: the list, a gap, the head p0..p2, then p[3 + 5], p[3 + 1].
    const Wire linear = Cat(List251().gap(), Cat(Head(3), Wire().d(P(8)).d(P(4))));
    // The circles: the list {2, 0, 1}, a gap, the six head doubles.
    const Wire circle = Cat(Wire().i(2).i(0).i(1).gap(), Head(6));
    // mhr with {1, 3}: the six head doubles, then p[6 + 3].
    const Wire helix = Cat(Wire().i(1).i(3), Cat(Head(6), Wire().d(P(9))));
    // The 3-D circles: the head and elements 6..9.
    const Wire circle3d = Cat(Wire().i(3).i(0).i(1).i(2), Head(10));
    const Shape shapes[] = {
        {"mlr", 41, mlr, linear, {2, 5, 1}},
        {"mla", 42, mla, linear, {2, 5, 1}},
        {"smlr", 47, smlr, linear, {2, 5, 1}},
        {"smla", 48, smla, linear, {2, 5, 1}},
        {"mcr", 43, mcr, circle, {2, 0, 1}},
        {"mca", 44, mca, circle, {2, 0, 1}},
        {"smcr", 49, smcr, circle, {2, 0, 1}},
        {"smca", 50, smca, circle, {2, 0, 1}},
        {"mhr", 45, mhr, helix, {1, 3}},
        {"mha", 46, mha, helix, {1, 3}},
        {"smhr", 51, smhr, helix, {1, 3}},
        {"smha", 52, smha, helix, {1, 3}},
        {"mca3d", 111, mca3d, circle3d, {3, 0, 1, 2}},
        {"mcr3d", 2012, mcr3d, circle3d, {3, 0, 1, 2}},
        {"smca3d", 2013, smca3d, circle3d, {3, 0, 1, 2}},
        {"smcr3d", 2014, smcr3d, circle3d, {3, 0, 1, 2}},
    };
    std::vector<Row> rows;
    for (const Shape& s : shapes) {
        const std::vector<std::int32_t> list(s.list);
        const PathExport f = s.f;
        rows.push_back({s.name, s.number, s.sent,
                        [f, list](double&) {
                            std::int32_t l[32];
                            std::copy(list.begin(), list.end(), l);
                            return f(l, A.path);
                        },
                        1});
    }
    return rows;
}

// smlai, smlri, ssfni: the word behind the axes, announced by bit 31 and cleared after.
std::int32_t WithExtra(std::int32_t (*f)(std::int32_t*, double*, std::int32_t)) {
    std::int32_t l[4] = {1, 0, -1, -1};
    const std::int32_t r = f(l, A.path, 5);
    return l[0] == 1 && l[2] == 5 ? r : -100;
}

std::vector<Row> SpoolerRows() {
    const Wire extra = Wire().u(0x80000001u).i(0).i(5).gap().d(P(0)).d(P(1)).d(P(2)).d(P(3));
    return {
        {"smlai", 48, extra, [](double&) { return WithExtra(smlai); }, 1},
        {"smlri", 47, extra, [](double&) { return WithExtra(smlri); }, 1},
        {"spd", 96, Wire().i(3).i(2).d(1.5).d(-2.5), [](double&) { return spd(3, 2, A.points); },
         1},
        {"spd of no points", 96, Wire().i(3).i(0), [](double&) { return spd(3, 0, nullptr); }, 1},
        {"spda", 120, Wire().i(3).i(2).i(9).gap().d(1.5).d(-2.5),
         [](double&) { return spda(3, 2, A.points, 9); }, 1},
        {"spdr", 121, Wire().i(3).i(4).i(-9).gap().d(1.5).d(-2.5).d(3.25).d(8.0),
         [](double&) { return spdr(3, 4, A.points, -9); }, 1},
        {"spvtd", 99, Wire().i(4).i(2).d(10.0).d(0.5).d(0.25).d(20.0).d(0.75).d(0.5),
         [](double&) { return spvtd(4, 2, A.triples); }, 1},
        {"ssf", 112, Wire().i(1).i(4).i(7).gap().d(1.0), [](double&) { return ssf(4, 7, 1.0); }, 1},
        {"ssfi", 112, Wire().u(0x80000001u).i(4).i(9).i(7).d(1.0),
         [](double&) { return ssfi(4, 7, 1.0, 9); }, 1},
        {"ssfn", 112, Wire().i(2).i(5).i(1).i(7).d(1.0),
         [](double&) {
             return ssfn(L({2, 5, 1}), 7, 1.0);
         },
         1},
        {"ssfni", 112, Wire().u(0x80000002u).i(5).i(1).i(9).i(7).gap().d(1.0),
         [](double&) {
             std::int32_t l[4] = {2, 5, 1, 0};
             const std::int32_t r = ssfni(l, 7, 1.0, 9);
             return l[0] == 2 && l[3] == 9 ? r : -100;
         },
         1},
    };
}

std::vector<Row> ValueRows() {
    const Wire axis_value = Wire().i(3).gap().d(kWritten);
    const Wire axis = Wire().i(3);
    const Wire value = Wire().d(kWritten);
    // Kind N and W exports return 1, the Z ones (and rdtrovrst) the wait's status 0.
    return {
        {"shp", 9, Wire().i(3).gap().d(Tp(3)), [](double&) { return shp(&A.records[3]); }, 1},
        {"szp", 2000, axis_value, [](double&) { return szp(3, kWritten); }, 1},
        {"szpa", 2009, axis_value, [](double&) { return szpa(3, kWritten); }, 1},
        {"szpr", 2010, axis_value, [](double&) { return szpr(3, kWritten); }, 1},
        {"wrJerkRel", 116, axis_value,
         [](double& v) {
             v = kWritten;
             return wrJerkRel(3, &v);
         },
         1},
        {"rdJerkRel", 117, axis, [](double& v) { return rdJerkRel(3, &v); }, 1, kReplied, true},
        {"wrJerk", 118, axis_value,
         [](double& v) {
             v = kWritten;
             return wrJerk(3, &v);
         },
         1},
        {"rdJerk", 119, axis, [](double& v) { return rdJerk(3, &v); }, 1, kReplied, true},
        {"wrdpoffset", 2030, axis_value,
         [](double& v) {
             v = kWritten;
             return wrdpoffset(3, &v);
         },
         0},
        {"rddpoffset", 2031, axis, [](double& v) { return rddpoffset(3, &v); }, 0, kReplied, true},
        {"wrdvoffset", 2087, axis_value,
         [](double& v) {
             v = kWritten;
             return wrdvoffset(3, &v);
         },
         0},
        {"rddvoffset", 2088, axis, [](double& v) { return rddvoffset(3, &v); }, 0, kReplied, true},
        {"wrtrovr", 81, value,
         [](double& v) {
             v = kWritten;
             return wrtrovr(&v);
         },
         1},
        {"rdtrovr", 82, Wire(), [](double& v) { return rdtrovr(&v); }, 1, kReplied, true},
        {"rdtrovrst", 2074, Wire(), [](double& v) { return rdtrovrst(&v); }, 0, kReplied, true},
        {"wrtrovrst", 2075, value,
         [](double& v) {
             v = kWritten;
             return wrtrovrst(&v);
         },
         0},
        {"wrtrjerk", 2061, value,
         [](double& v) {
             v = kWritten;
             return wrtrjerk(&v);
         },
         0},
        {"rdtrjerk", 2062, Wire(), [](double& v) { return rdtrjerk(&v); }, 0, kReplied, true},
        {"wrtrac", 2603, value,
         [](double& v) {
             v = kWritten;
             return wrtrac(&v);
         },
         0},
        {"rdtrac", 2604, Wire(), [](double& v) { return rdtrac(&v); }, 0, kReplied, true},
        {"wrtrvl", 2605, value,
         [](double& v) {
             v = kWritten;
             return wrtrvl(&v);
         },
         0},
        {"rdtrvl", 2606, Wire(), [](double& v) { return rdtrvl(&v); }, 0, kReplied, true},
        {"wrtrtvl", 2607, value,
         [](double& v) {
             v = kWritten;
             return wrtrtvl(&v);
         },
         0},
        {"rdtrtvl", 2608, Wire(), [](double& v) { return rdtrtvl(&v); }, 0, kReplied, true},
        {"wrShortProfile", 2123, value,
         [](double& v) {
             v = kWritten;
             return wrShortProfile(&v);
         },
         0},
        {"rdShortProfile", 2124, Wire(), [](double& v) { return rdShortProfile(&v); }, 1, kReplied,
         true},
    };
}

class Motion : public testing::Test {
  protected:
    Motion() : cards_(1) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        MsgToScreen(0);
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);
        seen_ = board_->received().size();
    }
    ~Motion() override {
        ZmuClose();
        MsgToScreen(1);
    }

    // The commands that arrived since the last call, once `n` are there (at most 5 s).
    std::vector<Received> NewCommands(std::size_t n) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto all = board_->received();
            if (all.size() >= seen_ + n || std::chrono::steady_clock::now() > give_up) {
                std::vector<Received> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_),
                                            all.end());
                seen_ = all.size();
                return fresh;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Once the controller is idle: every byte of the command data the rows use unwritten.
    void MarkCommandData() {
        std::atomic_ref<std::int32_t> word(board_->mxi().command);
        while (word.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::memset(board_->mxi().cmddata, kUnwritten, 512);
    }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
    std::size_t seen_ = 0;
};

TEST_F(Motion, EveryExportWritesExactlyItsCommandData) {
    std::vector<Row> rows = ListRows();
    for (auto* more : {PathRows, SpoolerRows, ValueRows})
        for (Row& r : more()) rows.push_back(std::move(r));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool reply = row.reply;
        board_->On(row.number, [reply](Command& c) {
            if (reply) c.ReplyDouble(kReplied);
        });
        MarkCommandData();
        double value = -7.0;
        const std::int32_t result = row.call(value);
        const std::vector<Received> got = NewCommands(1);
        ASSERT_EQ(got.size(), 1u) << "one command per export";
        EXPECT_EQ(got[0].number, row.number);
        const Bytes& data = got[0].data;
        ASSERT_LE(row.sent.b.size() + kTail, data.size());
        EXPECT_EQ(
            Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(row.sent.b.size())),
            row.sent.b);
        EXPECT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(row.sent.b.size()),
                        data.begin() + static_cast<std::ptrdiff_t>(row.sent.b.size() + kTail)),
                  Bytes(kTail, kUnwritten))
            << "nothing written behind the parameters";
        EXPECT_EQ(result, row.result);
        if (row.value) {
            EXPECT_EQ(value, *row.value);
        }
    }
}

// How each export waits, by command number: N posts and returns, C waits until the controller
// has taken the command (its command word cleared), W waits for the echo in the result word, Z
// for any answer there (and returns it).
char KindOf(std::int32_t number) {
    switch (number) {
        case 33:
        case 34:
        case 82:
        case 117:
        case 119:
        case 2074:
        case 2124:
            return 'W';
        case 9:
        case 2009:
        case 2010:
            return 'C';
        case 2030:
        case 2031:
        case 2061:
        case 2062:
        case 2075:
        case 2087:
        case 2088:
        case 2123:
        case 2603:
        case 2604:
        case 2605:
        case 2606:
        case 2607:
        case 2608:
            return 'Z';
        default:
            return 'N';
    }
}

// Every export waits as its kind says. The controller holds an N command until the export has
// returned (so an export that waits does not return while it is held), takes a while over the
// others, replies to each read a value of its own command, and in a second pass answers -1
// instead of the echo: a W or Z export returns that, a C or N export does not look at it.
TEST_F(Motion, EveryExportWaitsAsItsKindSays) {
    std::vector<Row> rows = ListRows();
    for (auto* more : {PathRows, SpoolerRows, ValueRows})
        for (Row& r : more()) rows.push_back(std::move(r));
    std::atomic<bool> released{false}, finished{false};
    for (const Row& row : rows) {
        const char kind = KindOf(row.number);
        for (const bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + " kind " + kind + (refuse ? ", answered -1" : ""));
            if (refuse && kind == 'N') continue;
            const double reply = kReplied + row.number;
            released.store(false);
            finished.store(false);
            board_->On(row.number, [&, kind, reply, refuse](Command& c) {
                if (kind == 'N') {
                    // Held until the export has returned (at most 10 s).
                    for (int i = 0; i < 10000 && !released.load(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (row.reply) c.ReplyDouble(reply);
                if (refuse) c.Result(-1);
                finished.store(true);
            });
            MarkCommandData();
            double value = -7.0;
            const std::int32_t result = row.call(value);
            const bool done = finished.load();
            released.store(true);
            if (kind == 'N') {
                EXPECT_FALSE(done) << "an N export does not wait";
                EXPECT_EQ(result, 1);
            } else {
                EXPECT_TRUE(done) << "returned before the controller had taken the command";
            }
            if (kind == 'C') {
                EXPECT_EQ(result, 1);
            }
            if ((kind == 'W' || kind == 'Z') && refuse) {
                EXPECT_EQ(result, -1);
            }
            if ((kind == 'W' || kind == 'Z') && !refuse) {
                EXPECT_EQ(result, row.result);
                if (row.value) {
                    EXPECT_EQ(value, reply) << "the reply of its own command";
                }
            }
            NewCommands(1);
        }
    }
}

// ra keeps the card for 10 ms after its wait, whatever the wait returned, so that the reset
// axes settle before the next command.
TEST_F(Motion, AxisResetHoldsTheCardTenMillisecondsAfterItsWait) {
    using Clock = std::chrono::steady_clock;
    for (const bool refuse : {false, true}) {
        Clock::time_point answered{};
        board_->On(33, [&answered, refuse](Command& c) {
            if (refuse) c.Result(-1);
            answered = Clock::now();
        });
        MarkCommandData();
        const std::int32_t result = ra(L({1, 0}));
        const Clock::time_point returned = Clock::now();
        NewCommands(1);
        EXPECT_EQ(result, refuse ? -1 : 1);
        EXPECT_GE(returned - answered, std::chrono::milliseconds(10))
            << (refuse ? "answered -1" : "echoed");
    }
}

// Arguments the controller would refuse are refused before a word reaches the mailbox.
TEST_F(Motion, RefusedArgumentsSendNothing) {
    double v = 1.0;
    std::int32_t too_many[28] = {27};
    for (int i = 1; i <= 27; ++i) too_many[i] = i % 26;
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> refused = {
        {"a list of 27 axes", [&] { return cl(too_many); }},
        {"axis 26 in a list",
         [] {
             return ol(L({2, 1, 26}));
         }},
        {"a negative count word",
         [] {
             return js(L({-1, 0}));
         }},
        {"a null list", [] { return ssms(nullptr); }},
        {"ra with axis 26",
         [] {
             return ra(L({1, 26}));
         }},
        {"sstvl with axis 40",
         [] {
             return sstvl(L({1, 40}), 1.0);
         }},
        {"jr without records",
         [] {
             return jr(L({1, 0}), nullptr);
         }},
        {"ja with 27 axes", [&] { return ja(too_many, A.records); }},
        {"mlr without a path",
         [] {
             return mlr(L({1, 0}), nullptr);
         }},
        {"mhr with axis 26",
         [] {
             return mhr(L({1, 26}), A.path);
         }},
        {"smlai with 27 axes", [&] { return smlai(too_many, A.path, 5); }},
        {"spd with a negative count", [] { return spd(0, -1, A.points); }},
        {"spd beyond the command data", [] { return spd(0, 12800, A.points); }},
        {"spvtd beyond the command data", [] { return spvtd(0, 4300, A.triples); }},
        {"spda without points", [] { return spda(0, 2, nullptr, 1); }},
        {"spdr on axis 26", [] { return spdr(26, 1, A.points, 1); }},
        {"ssf on axis -1", [] { return ssf(-1, 7, 1.0); }},
        {"ssfi on axis 26", [] { return ssfi(26, 7, 1.0, 0); }},
        {"ssfn with axis 26",
         [] {
             return ssfn(L({1, 26}), 7, 1.0);
         }},
        {"shp on axis 26",
         [] {
             ZmuAxisRecord r = A.records[0];
             r.an = 26;
             return shp(&r);
         }},
        {"szpa on axis -1", [] { return szpa(-1, 1.0); }},
        {"wrJerk on axis 26", [&] { return wrJerk(26, &v); }},
        {"rddpoffset without a value", [] { return rddpoffset(0, nullptr); }},
        {"wrtrac without a value", [] { return wrtrac(nullptr); }},
        {"rdtrvl without a value", [] { return rdtrvl(nullptr); }},
    };
    for (const auto& [name, call] : refused) EXPECT_EQ(call(), -1) << name;
    board_->On(34, [](Command&) {});
    EXPECT_EQ(rs(), 1) << "the card still answers";
    const std::vector<Received> got = NewCommands(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 34);
    std::int32_t l[4] = {1, 27, 0, 0};
    EXPECT_EQ(smlri(l, A.path, 5), -1);
    EXPECT_EQ(l[0], 1) << "a refused list keeps its count word";
}

// A read whose command fails stores 0 (the reply area holds an older command's bytes), and the
// Z readers return the controller's answer.
TEST_F(Motion, AFailedReadStoresZero) {
    board_->On(2604, [](Command& c) {
        c.ReplyDouble(9.0);
        c.Result(-1);
    });
    board_->On(2031, [](Command& c) {
        c.ReplyDouble(9.0);
        c.Result(-1);
    });
    double v = 7.0;
    EXPECT_EQ(rdtrac(&v), -1);
    EXPECT_EQ(v, 0.0);
    v = 7.0;
    EXPECT_EQ(rddpoffset(2, &v), -1);
    EXPECT_EQ(v, 0.0);
    ZmuClose();
    v = 7.0;
    EXPECT_EQ(rdJerk(2, &v), 39) << "no session";
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(mlr(L({1, 0}), A.path), 39);
}

}  // namespace
