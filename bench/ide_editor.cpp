// AXDE's program editor on Qt's offscreen platform:
// - open: a 1,000,000-character QPL source loaded into an editor window (text, keyword
//   highlighting of every line, one paint of the window); target 200 ms;
// - compile: a 20,000-line program compiled from the editor's text through the compiler's source
//   hooks, task file written; target 1 s;
// - trace tick: one tick of the trace timer (task line and status read from the controller, the
//   line marked) while the program runs on a virtual controller (zmuboard, paced) through
//   libzmut5.so; target 5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
using namespace zmu::ide;

// A 20,000-line program: declarations, then blocks of assignments, IF/ELSE and WHILE.
std::string generated_program(std::size_t min_chars, int min_lines) {
    std::string text = "VAR i, j, k : INTEGER;\nVAR d : DOUBLE;\nBEGIN\n";
    // The three header lines are counted here, the closing END. is not. Both minimums must be met
    // before the loop ends, so a caller passes 0 for the one that does not matter: with (0, 20000)
    // the count goes 3, 13, ... and stops at 20003 after 2000 blocks.
    int lines = 3;
    // Ten lines per block with one forward jump (an IF), so that the program stays within the
    // compiler's 4000 forward references.
    for (int n = 0; text.size() < min_chars || lines < min_lines; ++n) {
        text += "  i := " + std::to_string(n) + " * 3 + j;\n";
        text += "  j := (i - k) * 2;\n";
        text += "  k := k + i MOD 7;\n";
        text += "  d := DOUBLE(i) / 7.0 + d;  { running sum }\n";
        text += "  d := d * 0.5;\n";
        text += "  i := i + 1;\n";
        text += "  j := j - i;\n";
        text += "  IF j < 0 THEN j := 0; ELSE j := j + 1;\n";
        // The modulo keeps the index within 0 to 99 however many blocks are made; block 250 writes
        // CI[50].
        text += "  CI[" + std::to_string(n % 100) + "] := k;\n";
        text += "  CD[" + std::to_string(n % 100) + "] := d;\n";
        lines += 10;
    }
    return text + "END.\n";
}

// One desktop, session and board program shared by the benchmarks that need them. The frame is
// built on the session, and the session gets a pointer to the dialogs, so each must outlive what
// uses it.
struct Fixture {
    zmu::testcards::ClaimedCards cards{1};
    fs::path dir = fs::temp_directory_path() / ("bench-ide-editor-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board;
    zmu::gui::ScriptedDialogs dialogs;
    std::unique_ptr<IdeSession> session;
    std::unique_ptr<ParentForm> frame;
    EditorWorkspace* ws = nullptr;
    bool online = false;

    Fixture() {
        fs::create_directories(dir / "state");
        fs::copy_file(IDE_DEMO_PROJECT, dir / "demo.ini", fs::copy_options::overwrite_existing);
        // PARMAKE has to be a string literal macro, since it is joined to its neighbours by
        // literal concatenation. The command changes into the run's folder first, so the build
        // works on the copied project.
        const std::string parmake =
            "cd '" + dir.string() + "' && '" PARMAKE "' ZMU7100 SRV > /dev/null";
        // A failed build only leaves out the board program. The session and the frame are made
        // either way, so opening and compiling can still be measured; the trace benchmark checks
        // `online` for itself.
        if (std::system(parmake.c_str()) == 0) {
            setenv("ZMU_VCARDS", std::to_string(cards.first()).c_str(), 1);
            board = std::make_unique<zmu::testcards::BoardProgram>(
                ZMUBOARD, cards.first(), dir / "state",
                std::vector<std::string>{"--time", "paced"});
            board->WaitFor("card " + std::to_string(cards.first()) + " running",
                           std::chrono::seconds(30));
        }
        SessionParts parts;
        parts.dialogs = &dialogs;
        // The settings file lies in the run's own folder, so it starts fresh and goes with the
        // folder at the end.
        parts.settings_file = (dir / "axde.ini").string();
        session = std::make_unique<IdeSession>(std::move(parts));
        frame = std::make_unique<ParentForm>(*session, (dir / "demo.ini").string());
        frame->RestoreDesktop();
        frame->resize(1000, 700);
        frame->show();
        ws = EditorWorkspace::of(*frame);
        online = frame->GetConnectionStatus() == kOnline;
    }
    // Reverse order of use: the frame refers to the session, and the board program has its state
    // in the folder that is removed last. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    ~Fixture() {
        frame.reset();
        session.reset();
        board.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Made on first use, ended by main while the application still exists.
    static std::unique_ptr<Fixture>& Instance() {
        static std::unique_ptr<Fixture> f;
        return f;
    }
    // Building on the first call means that a run filtered down to the plain Qt floor starts no
    // board program.
    static Fixture& Get() {
        if (!Instance()) Instance() = std::make_unique<Fixture>();
        return *Instance();
    }
    // Relies on the action making the new window the active child; the cast gives null for a child
    // of another type.
    TChldEditor* editor() {
        frame->action("TextEditor")->trigger();
        return qobject_cast<TChldEditor*>(frame->ActiveChild());
    }
    // Trace mode is left before the windows go, and the events this posts are handled before the
    // next benchmark starts. Editor pointers taken earlier must not be used afterwards.
    void close_all() {
        for (TChldEditor* e : ws->Editors_()) e->LeaveTraceMode();
        frame->mdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
};

void BM_EditorOpen_1MChars(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    const fs::path source = f.dir / "big.src";
    std::string text = generated_program(1'000'000 - 64, 0);
    // Cutting to 999,995 and adding the five characters of the line break and END. gives exactly
    // 1,000,000. The cut may fall inside a statement, which does not matter because this text is
    // loaded and not compiled.
    text.resize(1'000'000 - 5);
    text += "\nEND.";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(source, std::ios::binary) << text;
    TChldEditor* e = f.editor();
    int characters = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        e->LoadLocalFile(source.string());
        // grab() renders the window synchronously, which puts layout and painting inside the timed
        // span.
        e->grab();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The reported time is the manual one set above; the pause keeps the clearing out of the
        // CPU time as well.
        state.PauseTiming();
        // Qt counts the final paragraph separator too, so a document of 1,000,000 characters
        // reports 1,000,001.
        characters = e->editor()->document()->characterCount() - 1;
        e->editor()->clear();
        state.ResumeTiming();
    }
    state.counters["characters"] = characters;
    state.counters["target_ms"] = 200;
    f.close_all();
}

// The floor: a bare QPlainTextEdit shown with the same text (no highlighting, no file).
void BM_QtFloor_PlainText_1MChars(benchmark::State& state) {
    std::string text = generated_program(1'000'000 - 64, 0);
    text.resize(1'000'000 - 5);
    text += "\nEND.";
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(700, 450);
    edit.show();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The conversion to QString is part of the measured floor.
        edit.setPlainText(QString::fromStdString(text));
        edit.grab();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        edit.clear();
        state.ResumeTiming();
    }
}

void BM_Compile_20000Lines(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    TChldEditor* e = f.editor();
    e->file_name = (f.dir / "lines.src").string();
    e->editor()->setPlainText(QString::fromStdString(generated_program(0, 20'000)));
    int result = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // OR keeps a failure of one iteration visible even when later ones return 0.
        result |= e->CompileWithOptions(1);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (result != 0) {
        const auto& errors = f.ws->compiler().CompilerErrorTable();
        state.SkipWithError(
            ("the program did not compile: " + (errors.empty() ? std::string() : errors[0].text))
                .c_str());
    }
    // One more than the text's lines, because the final line break opens an empty block: 2000
    // blocks of ten, three header lines and END. make 20,004 lines and a count of 20,005.
    state.counters["lines"] = e->editor()->document()->blockCount();
    state.counters["target_ms"] = 1000;
    f.close_all();
}

void BM_TraceTick(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    if (!f.online) {
        state.SkipWithError("the controller is not online");
        return;
    }
    TChldEditor* e = f.editor();
    e->file_name = (f.dir / "loop.src").string();
    // The loop condition holds as i counts up from 0, so the task does not finish by itself while
    // the ticks are measured.
    e->editor()->setPlainText(
        "VAR i : INTEGER;\nBEGIN\n  i := 0;\n  WHILE i >= 0 DO\n  BEGIN\n    i := i + 1;\n    "
        "CI[1] := i;\n  END;\nEND.\n");
    e->SelectTask(2);
    e->TraceSingleClick(0);
    // The click handler's outcome is read from the window's mode, so a trace that did not start is
    // reported instead of being timed.
    if (!e->trace_mode()) {
        state.SkipWithError("the trace did not start");
        return;
    }
    e->TraceTimer.stop();  // ticks run here, one per iteration
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Calling the handler directly measures its own cost, without the timer's interval or the
        // event loop's delay.
        e->TraceTimerTimer();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    e->StopSingleClick(0);
    state.counters["target_ms"] = 5;
    f.close_all();
}

BENCHMARK(BM_EditorOpen_1MChars)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtFloor_PlainText_1MChars)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile_20000Lines)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceTick)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc and argv, so the benchmark
    // library sees the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Does nothing when the selected benchmarks never built the fixture.
    Fixture::Instance().reset();
    return 0;
}
