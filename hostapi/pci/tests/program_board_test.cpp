// Compiled programs end to end: the board program zmuboard runs a simulated ZMU-7100 in paced
// time, this process is the host on libzmut5.so, and kvcc compiles the programs with a SYSTEM.DAT
// made by parmake (DIN axis names X, Y, Z for the board's three plant axes).
//
// The contour: a jog to the start point P0, then two straight lines, a half circle in the XY
// plane and a last line to the end point. Each move is started when the one before has ended (a
// started move takes its axes into direct mode, so it would cut short a move still running). A
// task program runs it with the waiting forms; the host sends the same moves as commands, each
// once the one before has ended. The position recording of the three axes (started with lprs,
// one entry per sample for 1000 samples, read back with rdldpr; the host starts one for the
// task's contour and one for each of its own moves) gives the set-point `dp` of every sample: the
// boot key "GraphDispDesiredDefault" selects the set-point as the recording's desired side,
// which is `dp` a fixed number of samples back. From the sample at its start point to the first
// at its end point, every move's samples are the same in both recordings, bit for bit; only the
// time the axes stand at an end point differs (the task timer's tick against the host's polling).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

constexpr int kAxes = 3;
constexpr std::int32_t kTask = 1;
constexpr std::int32_t kPartTask = 3;        // the task of a DIN 66025 part program
constexpr double kIncrementsPerMm = 4000.0;  // the plant axes of parmake's ZMU7100 SRV data

using Point = std::array<double, kAxes>;  // mm
constexpr Point kStart{10.0, 0.0, 0.0};
constexpr Point kEnd{5.0, 20.0, 0.0};

// Path acceleration and velocity (mm/s², mm/s): the contour takes about 0.45 s, cruising at
// the path velocity on every move.
constexpr double kAcc = 8000.0;
constexpr double kVel = 200.0;

// One move of the contour: a line to `to`, or a circle of `angle` degrees about `centre` (X, Y)
// that ends at `to`.
struct Move {
    bool circle;
    Point to;
    double angle;
    double centre[2];
};
const Move kContour[] = {
    {false, {20.0, 0.0, 5.0}, 0, {}},
    {false, {20.0, 10.0, 5.0}, 0, {}},
    {true, {0.0, 10.0, 5.0}, -180.0, {10.0, 10.0}},  // through (10, 0), clockwise
    {false, kEnd, 0, {}},
};

constexpr const char* kText = "contour done";

// The contour as a QPL program: the jog and every path move in their waiting forms (the wait
// for the end of the profiles through the wait trampoline), then the text, then CI 0 = 1.
std::string QplContour() {
    return "{ The contour of the end-to-end tests. }\n"
           "BEGIN\n"
           "  CI[0] := 0;\n"
           "  JAW(X := 10, Y := 0, Z := 0);\n"
           "  TRAC := 8000;\n"
           "  TRVL := 200;\n"
           "  MLAW(X := 20, Y := 0, Z := 5);\n"
           "  MLAW(X := 20, Y := 10, Z := 5);\n"
           "  PHI := -180;\n"
           "  MCAW(X := 10, Y := 10);\n"
           "  MLAW(X := 5, Y := 20, Z := 0);\n"
           "  WRITE('" +
           std::string(kText) +
           "');\n"
           "  CI[0] := 1;\n"
           "END.\n";
}

// The contour as a DIN 66025 part program (task 3): G00 to P0 (a jog with its wait), the
// path values as QPL lines (in a part program TRVL sets the end velocity TRTVL too), G01 and
// G02 blocks (chained moves, started together at the path end that M30 makes; Z, an
// interpolation axis the circle does not name, goes with it and stays), M30 handed over to the
// handler in task 0.
std::string DinContour() {
    return "%\n"
           "N10 G90\n"
           "N20 G00 X10 Y0 Z0\n"
           "$ TRAC := 8000;\n"
           "$ TRVL := 200;\n"
           "N30 G01 X20 Y0 Z5\n"
           "N40 G01 X20 Y10 Z5\n"
           "N50 G02 X0 Y10 I10 J10\n"
           "N60 G01 X5 Y20 Z0\n"
           "N70 M30\n"
           "%\n";
}
// The handler of the M functions the part program hands over: notes the number in CI 2 and
// lets the part program go on, except after the program ends (M2, M30), which rewinds the part
// program to its first block: continued, it would run again from there.
constexpr const char* kHandler =
    "BEGIN\n"
    "  CI[2] := CI[1];\n"
    "  IF (CI[1] <> 2) AND (CI[1] <> 30) THEN CONTCNCT(3);\n"
    "END.\n";

// The recorded set-points (mm) of the three axes, one row per sample.
using Trace = std::vector<Point>;

// The samples from the last one at `from` before the first at `to`, to that one. Empty when
// the trace does not hold them.
Trace Segment(const Trace& t, const Point& from, const Point& to) {
    const auto end = std::find(t.begin(), t.end(), to);
    const auto start = std::find(std::make_reverse_iterator(end), t.rend(), from);
    if (end == t.end() || start == t.rend()) return {};
    return Trace(std::prev(start.base()), std::next(end));
}

// The moves of the contour in one recording, each from its start point (P0, then the end point
// of the move before) to its end point.
std::vector<Trace> Moves(const Trace& t) {
    std::vector<Trace> moves;
    auto cursor = t.begin();
    Point from = kStart;
    for (const Move& m : kContour) {
        const auto end = std::find(cursor, t.end(), m.to);
        if (end == t.end()) return {};
        moves.push_back(Segment(Trace(cursor, std::next(end)), from, m.to));
        cursor = end;
        from = m.to;
    }
    return moves;
}

class ProgramBoard : public testing::Test {
  protected:
    void SetUp() override {
        const std::string card = std::to_string(cards_[0]);
        setenv("ZMU_VCARDS", card.c_str(), 1);
        MsgToScreen(0);
        // The set-point as the desired side of the three axes' recordings.
        const std::string env = (work_ / "boot.env").string();
        std::ofstream(env) << "GraphDispDesiredDefault0=3\nGraphDispDesiredDefault1=3\n"
                              "GraphDispDesiredDefault2=3\n";
        board_ = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "paced", "--env", env},
            std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        ASSERT_TRUE(board_->WaitFor("card " + card + " running", 60000)) << board_->output();
        Child parmake({PARMAKE, "ZMU7100", "SRV", "DIN"}, {}, work_.path());
        ASSERT_EQ(parmake.Wait(60000), 0) << parmake.output();
        system_ = (work_ / "system.dat").string();
        ZmuOsInfo info;
        std::int32_t model = 0, cards = 0;
        ASSERT_EQ(InitZmuSystem4(records_, &info, 0, system_.c_str(), &model, &cards), 0);
        ASSERT_GE(info.axes, kAxes);
        zrMXI_GetpCI(0, &ci_);
        ASSERT_NE(ci_, nullptr);
        void* sg = nullptr;
        zrMXI_GetpSysGlobal(0, &sg);
        ASSERT_NE(sg, nullptr);
        sysglobal_ = static_cast<const std::uint8_t*>(sg);
        for (int a = 0; a < kAxes; ++a) {
            void* p = nullptr;
            zrMXI_GetpGDC(0, a, &p);
            ASSERT_NE(p, nullptr);
            gdc_[a] = static_cast<const std::uint8_t*>(p);
        }
        std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
        ASSERT_EQ(cl(list), 1);
        for (int a = 0; a < kAxes; ++a)
            ASSERT_TRUE(Eventually([&] { return Status(a) & zmu::wire::kAxstCl; })) << a;
    }
    void TearDown() override {
        ZmuClose();
        board_->Kill(SIGTERM);
        EXPECT_EQ(board_->Wait(60000), 0);
        // A task's path element reports its line in the task's current-line word.
        const std::string& log = board_->output();
        EXPECT_EQ(log.find("has no current-line word"), std::string::npos) << log;
        if (HasFailure()) std::printf("board program's log:\n%s\n", log.c_str());
    }

    template <class T>
    T Field(int axis, std::size_t offset) const {
        T v;
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        std::memcpy(&v, gdc_[axis] + offset, sizeof v);
        return v;
    }
    std::uint32_t Status(int a) const {
        return Field<std::uint32_t>(a, offsetof(zmu::wire::GdC, axstpub));
    }
    double Dp(int a) const { return Field<double>(a, offsetof(zmu::wire::GdC, dp)); }
    double Rp(int a) const { return Field<double>(a, offsetof(zmu::wire::GdC, rp)); }
    bool Ended() const {
        for (int a = 0; a < kAxes; ++a)
            if (!(Status(a) & zmu::wire::kAxstPe)) return false;
        return true;
    }
    // Reads the board's output so that its pipe never fills.
    void DrainLog() { board_->WaitFor("\x01", 1); }

    // Compiles `source` (`din`: as a part program) for `task`; the task code file's path.
    // `axes`: the axes compiled for, 0 for every axis of the system data.
    std::string Compile(const std::string& name, const std::string& source, bool din = false,
                        std::int32_t task = kTask, int axes = kAxes) {
        const std::string src = (work_ / name).string();
        std::ofstream(src) << source;
        // The board's three axes: a part program's interpolation axes are all axes compiled for.
        // A part program is compiled for task 3 (or its own "$TASK N"): kvcc refuses another
        // --task with --din.
        std::vector<std::string> argv{KVCC, "--sysdat", system_};
        if (!din) {
            argv.push_back("--task");
            argv.push_back(std::to_string(task));
        }
        if (axes > 0) {
            argv.push_back("--axes");
            argv.push_back(std::to_string(axes));
        }
        if (din) argv.push_back("--din");
        argv.push_back(src);
        Child kvcc(argv, {}, work_.path());
        EXPECT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
        return src.substr(0, src.rfind('.')) + ".CNC";
    }

    // Downloads and starts the task; waits until it has set CI 0 to 1. False when it stopped
    // with an error or did not finish.
    bool RunTask(const std::string& file) {
        if (txbf2(file.c_str()) != 0) return false;
        __atomic_store_n(&ci_[0], 0, __ATOMIC_RELEASE);
        if (startcnct(kTask) != 1) return false;
        return Eventually([&] {
                   DrainLog();
                   return __atomic_load_n(&ci_[0], __ATOMIC_ACQUIRE) == 1 || TaskError() != 0;
               }) &&
               TaskError() == 0;
    }
    std::int32_t TaskError(std::int32_t task = kTask) {
        ZmuTaskStatus s{};
        rdcncts(task, &s);
        return s.error;
    }
    std::int32_t TaskRunState(std::int32_t task) {
        ZmuTaskStatus s{};
        rdcncts(task, &s);
        return s.run_state;
    }
    // What the tasks and the axes show, for a failure's message.
    std::string State() {
        std::string text;
        for (std::int32_t t : {0, kTask, kPartTask}) {
            ZmuTaskStatus s{};
            rdcncts(t, &s);
            text += "task " + std::to_string(t) + ": state " + std::to_string(s.run_state) +
                    ", error " + std::to_string(s.error) + " in line " +
                    std::to_string(s.error_line) + ", line " + std::to_string(s.line) + "\n";
        }
        using zmu::wire::GdC;
        for (int a = 0; a < kAxes; ++a)
            text += "axis " + std::to_string(a) + ": dp " + std::to_string(Dp(a)) + ", status " +
                    std::to_string(Status(a)) + ", dv " +
                    std::to_string(Field<double>(a, offsetof(GdC, dv))) + ", spooled " +
                    std::to_string(Field<std::int32_t>(a, offsetof(GdC, nspooled))) + ", element " +
                    std::to_string(Field<std::int32_t>(a, offsetof(GdC, spop))) + ", flags " +
                    std::to_string(Field<std::uint32_t>(a, offsetof(GdC, ctrlrflags))) + ", vmax " +
                    std::to_string(Field<double>(a, offsetof(GdC, vmax))) + "\n";
        std::int32_t error = 0;
        rdErrorReg(&error);
        return text + "CI 2 = " + std::to_string(ci_[2]) + ", ERRORREG " + std::to_string(error) +
               "\n" + board_->output();
    }

    // Downloads the handler into task 0 and the part program into task 3 and starts the part
    // program; waits until the handler has taken M30 and both tasks have ended. False when a
    // task stopped with an error or they did not finish.
    bool RunPartProgram(const std::string& handler, const std::string& part) {
        if (txbf2(handler.c_str()) != 0 || txbf2(part.c_str()) != 0) return false;
        __atomic_store_n(&ci_[2], 0, __ATOMIC_RELEASE);
        if (startcnct(kPartTask) != 1) return false;
        const bool ended = Eventually([&] {
            DrainLog();
            if (TaskError(0) != 0 || TaskError(kPartTask) != 0) return true;
            return __atomic_load_n(&ci_[2], __ATOMIC_ACQUIRE) == 30 && TaskRunState(0) == 0 &&
                   TaskRunState(kPartTask) == 0;
        });
        return ended && TaskError(0) == 0 && TaskError(kPartTask) == 0;
    }

    std::uint32_t SampleCount() const {
        std::uint32_t v;
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        std::memcpy(&v, sysglobal_ + offsetof(zmu::wire::SysGlobal, samplecount), sizeof v);
        return v;
    }
    // Waits until the three axes have ended their profiles at `p`, then for ten more samples:
    // the recording's desired side lags the set-point by a few samples, and it must show the
    // standstill between two moves however fast the host is.
    void WaitAt(const Point& p) {
        ASSERT_TRUE(Eventually([&] {
            DrainLog();
            for (int a = 0; a < kAxes; ++a)
                if (Dp(a) != p[static_cast<std::size_t>(a)] * kIncrementsPerMm) return false;
            return Ended();
        }));
        const std::uint32_t at = SampleCount();
        ASSERT_TRUE(Eventually([&] { return SampleCount() - at >= 10; }));
    }

    // The host's jog of the three axes to `p`, waiting for its end.
    void JogTo(const Point& p) {
        std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
        for (int a = 0; a < kAxes; ++a) records_[a].tp = p[static_cast<std::size_t>(a)];
        ASSERT_EQ(ja(list, records_), 1);
        WaitAt(p);
    }

    // Sends one move of the contour.
    void Send(const Move& m) {
        if (m.circle) {
            std::int32_t list[3] = {2, 0, 1};
            double path[6] = {kAcc, kVel, 0.0, m.angle, m.centre[0], m.centre[1]};
            ASSERT_EQ(mca(list, path), 1);
        } else {
            std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
            double path[3 + kAxes] = {kAcc, kVel, 0.0, m.to[0], m.to[1], m.to[2]};
            ASSERT_EQ(mla(list, path), 1);
        }
    }
    // The host's contour: each move sent once the one before has ended, each with a recording
    // of its own; the samples of each move.
    std::vector<Trace> HostMoves() {
        std::vector<Trace> moves;
        Point from = kStart;
        for (const Move& m : kContour) {
            StartRecording();
            Send(m);
            moves.push_back(Segment(Recorded(m.to), from, m.to));
            from = m.to;
        }
        return moves;
    }

    // The host's contour as chained moves, the circle given by its end point, started together
    // once the sequence is planned to stop at its end (spooler function 2001). Each segment's end
    // velocity is the path velocity, as a part program's path velocity (its F word, here TRVL)
    // sets both; the end of the sequence brings the last one to rest.
    void SendChainedContour() {
        std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
        for (const Move& m : kContour) {
            if (m.circle) {
                // Z goes with the circle as an axis that stays where it is (entry bit 31), as a
                // part program's interpolation axes do, so that it keeps to the circle's samples.
                constexpr std::int32_t kNegativeEndPoint = (1 << 28) | (1 << 30);
                constexpr auto kStill = static_cast<std::int32_t>(0x80000000u);
                std::int32_t circle[4] = {3, kNegativeEndPoint, 1, kStill | 2};
                double path[6 + 3] = {kAcc,        kVel,    kVel,    0.0, m.centre[0],
                                      m.centre[1], m.to[0], m.to[1], 0.0};
                ASSERT_EQ(smha(circle, path), 1);
            } else {
                double path[3 + kAxes] = {kAcc, kVel, kVel, m.to[0], m.to[1], m.to[2]};
                ASSERT_EQ(smla(list, path), 1);
            }
        }
        ASSERT_EQ(ssfn(list, 2001, 0.0), 1);
        ASSERT_EQ(ssms(list), 1);
    }

    // The recording request of axis `a`: from now on, one entry per sample (1000 samples).
    LatchParams Recording(std::int32_t a) {
        std::int32_t us = 0;
        EXPECT_EQ(rdSampleTime(&us), 1);
        return LatchParams{a, 0.0, ZMUT5_RECORDING_POINTS * us * 1e-6, 0 /* mm */, 0 /* s */};
    }
    // Starts the position recording of the three axes in one sample.
    void StartRecording() {
        std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
        LatchParams r = Recording(0);
        ASSERT_EQ(lprs(list, &r), 1);
    }
    // The recorded set-points, once the axes stand at `at` (the recording goes on; the entries
    // it has not reached yet are 0).
    Trace Recorded(const Point& at) {
        WaitAt(at);
        std::vector<double> tables[kAxes];
        for (int a = 0; a < kAxes; ++a) {
            tables[a].resize(ZMUT5_RECORDING_POINTS);
            LatchParams r = Recording(a);
            EXPECT_EQ(rdldpr(&r, tables[a].data()), 1);
        }
        Trace t(ZMUT5_RECORDING_POINTS);
        for (std::size_t i = 0; i < t.size(); ++i)
            for (int a = 0; a < kAxes; ++a) t[i][static_cast<std::size_t>(a)] = tables[a][i];
        return t;
    }

    ClaimedCards cards_{1};
    TempDir state_;
    TempDir work_;
    std::unique_ptr<Child> board_;
    std::string system_;
    ZmuAxisRecord records_[26]{};
    std::int32_t* ci_ = nullptr;
    const std::uint8_t* sysglobal_ = nullptr;
    const std::uint8_t* gdc_[kAxes]{};
};

std::string Describe(const Trace& a, const Trace& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    std::string s = "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    if (i < n) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "; first difference at sample %zu: (%.17g %.17g %.17g) "
                      "and (%.17g %.17g %.17g)",
                      i, a[i][0], a[i][1], a[i][2], b[i][0], b[i][1], b[i][2]);
        s += line;
    }
    return s;
}

TEST_F(ProgramBoard, AQplProgramJogsMovesAlongTheContourWaitsAndWritesItsText) {
    const std::string file = Compile("contour.src", QplContour());
    ASSERT_TRUE(RunTask(file)) << "task error " << TaskError() << "\n" << board_->output();
    // The W form waited for the end of the profiles before the text was written.
    EXPECT_TRUE(Ended());
    char text[512] = {};
    EXPECT_GT(gettskstr(kTask, text, sizeof text), 0);
    EXPECT_STREQ(text, kText);
    for (int a = 0; a < kAxes; ++a) {
        const double target = kEnd[static_cast<std::size_t>(a)] * kIncrementsPerMm;
        EXPECT_EQ(Dp(a), target) << a;
        EXPECT_TRUE(Eventually([&] { return std::fabs(Rp(a) - target) <= 1.0; }))
            << "axis " << a << ": rp " << Rp(a) << ", target " << target;
    }
}

TEST_F(ProgramBoard, ATaskProgramAndTheSameHostCommandsGiveTheSameTrace) {
    const std::string file = Compile("contour.src", QplContour());
    JogTo(kStart);
    StartRecording();
    ASSERT_TRUE(RunTask(file)) << "task error " << TaskError() << "\n" << board_->output();
    const std::vector<Trace> task = Moves(Recorded(kEnd));

    JogTo(kStart);
    const std::vector<Trace> host = HostMoves();

    // The four moves of the contour lie in both recordings (the task's jog to P0 found the axes
    // there already), and each one moves.
    ASSERT_EQ(task.size(), std::size(kContour));
    ASSERT_EQ(host.size(), std::size(kContour));
    for (std::size_t m = 0; m < task.size(); ++m) {
        EXPECT_GT(task[m].size(), 10u) << m;
        EXPECT_TRUE(task[m] == host[m]) << "move " << m << ": " << Describe(task[m], host[m]);
    }
}

// The same contour as a DIN 66025 part program: the same end point as the QPL program, and the
// samples of the host's chained moves.
TEST_F(ProgramBoard, ADinPartProgramRunsTheContourAsTheHostsChainedMovesDo) {
    const std::string handler = Compile("handler.src", kHandler, false, 0);
    const std::string part = Compile("contour.din", DinContour(), true);
    JogTo(kStart);
    StartRecording();
    ASSERT_TRUE(RunPartProgram(handler, part)) << State();
    const Trace din = Segment(Recorded(kEnd), kStart, kEnd);
    for (int a = 0; a < kAxes; ++a)
        EXPECT_EQ(Dp(a), kEnd[static_cast<std::size_t>(a)] * kIncrementsPerMm) << a;

    JogTo(kStart);
    StartRecording();
    SendChainedContour();
    const Trace host = Segment(Recorded(kEnd), kStart, kEnd);

    ASSERT_GT(din.size(), 100u);
    EXPECT_TRUE(din == host) << Describe(din, host);
}

// A part program compiled for every axis of the system data (26, the interpolation axes all of
// them) runs on the board's three axes: G00 reaches its end point, and the G01 and G02 blocks
// from there the program's end point.
TEST_F(ProgramBoard, APartProgramForEveryAxisOfItsSystemDataRunsOnTheBoardsAxes) {
    const std::string handler = Compile("handler.src", kHandler, false, 0);
    const std::string part = Compile("contour.din", DinContour(), true, kPartTask, 0);
    JogTo({9.0, 1.0, 0.5});
    StartRecording();
    ASSERT_TRUE(RunPartProgram(handler, part)) << State();
    const Trace t = Recorded(kEnd);
    EXPECT_NE(std::find(t.begin(), t.end(), kStart), t.end()) << "G00 to its end point";
    EXPECT_GT(Segment(t, kStart, kEnd).size(), 100u) << "the blocks from there to the end point";
    for (int a = 0; a < kAxes; ++a)
        EXPECT_EQ(Dp(a), kEnd[static_cast<std::size_t>(a)] * kIncrementsPerMm) << a;
}

// In inches (G70) the rapid moves go where the path moves go: to inches, not millimetres.
TEST_F(ProgramBoard, RapidMovesOfAnInchProgramMoveInInches) {
    const std::string handler = Compile("handler.src", kHandler, false, 0);
    const std::string part = Compile("inch.din",
                                     "%\n"
                                     "N10 G70\n"
                                     "$ TRAC := 300;\n"
                                     "N20 G0 X1 Y1\n"
                                     "N30 G1 X2 F600\n"
                                     "N40 G0 Z1\n"
                                     "N50 M30\n"
                                     "%\n",
                                     true, kPartTask);
    ASSERT_TRUE(RunPartProgram(handler, part)) << State();
    const Point inch{50.8, 25.4, 25.4};
    for (int a = 0; a < kAxes; ++a)
        EXPECT_NEAR(Dp(a), inch[static_cast<std::size_t>(a)] * kIncrementsPerMm, 1e-6) << a;
}

// A task code file cut short (its first 16 bytes, or all but its last byte) is refused, and the
// task keeps the program it held: the counter that program raises stays as it was, the task's
// file header is still that program's, and a start runs that program once more.
TEST_F(ProgramBoard, ACutTaskFileIsRefusedAndTheTaskKeepsItsProgram) {
    const std::string file =
        Compile("counter.src", "BEGIN\n  CI[1] := CI[1] + 77;\n  CI[0] := 1;\nEND.\n");
    ASSERT_TRUE(RunTask(file)) << State();
    const std::int32_t counter = __atomic_load_n(&ci_[1], __ATOMIC_ACQUIRE);
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    };
    const std::vector<char> bytes = read(file);
    // The cut files are of another program, which would raise the counter by 1000.
    const std::vector<char> other =
        read(Compile("other.src", "BEGIN\n  CI[1] := CI[1] + 1000;\n  CI[0] := 1;\nEND.\n"));
    ASSERT_GT(other.size(), 1540u);
    const struct {
        const char* name;
        std::size_t size;
    } cuts[] = {{"t16.CNC", 16}, {"short.CNC", other.size() - 1}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string path = (work_ / c.name).string();
        std::ofstream(path, std::ios::binary)
            .write(other.data(), static_cast<std::streamsize>(c.size));
        EXPECT_EQ(txbf2(path.c_str()), 22);
        EXPECT_EQ(__atomic_load_n(&ci_[1], __ATOMIC_ACQUIRE), counter);
    }
    char header[ZMUT5_TASK_FILE_HEADER] = {};
    ASSERT_EQ(getcnctfh(kTask, header), 1);
    EXPECT_TRUE(std::equal(header, header + sizeof header, bytes.begin()))
        << "the task's header is the program's";
    __atomic_store_n(&ci_[0], 0, __ATOMIC_RELEASE);
    ASSERT_EQ(startcnct(kTask), 1);
    ASSERT_TRUE(Eventually([&] {
        DrainLog();
        return __atomic_load_n(&ci_[0], __ATOMIC_ACQUIRE) == 1 || TaskError() != 0;
    })) << State();
    EXPECT_EQ(TaskError(), 0);
    EXPECT_EQ(__atomic_load_n(&ci_[1], __ATOMIC_ACQUIRE), counter + 77);
}

}  // namespace
