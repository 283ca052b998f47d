// Every program of the bin folder against entries that are no regular files where it is named a
// file, for each file it reads and each file it writes: a FIFO without a writer, a device node
// (like /dev/zero for a file read, like /dev/null for a file written), a folder, and a symbolic
// link (to a FIFO for a file read, to a regular file elsewhere for a file written); for a log or a
// trace opened in place also a hard link (a second name of a regular file elsewhere). Each run must
// end by itself (a guard ends a program that blocks, or that grows without end reading a device,
// and fails the case), end with a non-zero status unless the row says the program goes on without
// the file, name the file in its output, and leave the entry as it was: the FIFO a FIFO, the
// device node a device node of the same numbers, the folder, the link and what it points to; no
// new file of its own is left beside it. The folder is listed, so a new program without a row
// (or a word why it names no file) fails.
//
// Device nodes are made in the test's own folder (mknod, which needs the right to make them), so
// that a program that wrongly replaced one harms nothing else on the machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zmu/testing/bin_programs.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;

// ---- Running a program under a guard
// -------------------------------------------------------------

struct Outcome {
    int exit_code = -1;  // -1 when it did not exit by itself
    std::string guard;   // why the guard ended it ("" when it ended by itself)
    std::string output;  // standard output and standard error
};

// A program still running after this much time, or holding more memory than this, is ended: it
// blocks, or reads a device without end. A guard only: no case depends on how long a program
// takes.
constexpr auto kGuardTime = std::chrono::seconds(60);
constexpr long kGuardMemoryKiB = 1L << 20;

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

Outcome RunGuarded(const std::vector<std::string>& argv, const fs::path& cwd,
                   const std::vector<std::string>& env, uid_t as_user = 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (as_user != 0 && (setgid(as_user) != 0 || setuid(as_user) != 0)) _exit(126);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    Outcome o;
    const auto end = std::chrono::steady_clock::now() + kGuardTime;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            o.output.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (std::chrono::steady_clock::now() > end)
            o.guard = "still running after the guard's time";
        if (ResidentKiB(pid) > kGuardMemoryKiB) o.guard = "grew beyond the guard's memory";
        if (!o.guard.empty()) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (o.guard.empty())
        o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

// ---- Entries ------------------------------------------------------------------------------------

// A hard link is a regular file with a second name elsewhere: a replacing writer may replace it
// (the other name keeps the old contents), but a log opened in place must refuse it, or it
// writes into the other file. Rows of logs list it besides the four kinds every row has.
enum class Kind { Fifo, Device, Folder, Link, HardLink };
constexpr Kind kKinds[] = {Kind::Fifo, Kind::Device, Kind::Folder, Kind::Link, Kind::HardLink};
const char* KindText(Kind k) {
    static const char* const kTexts[] = {"a FIFO", "a device", "a folder", "a symbolic link",
                                         "a hard link"};
    return kTexts[static_cast<int>(k)];
}

enum class Use { Read, Write };

// What an entry is, to compare before and after a run.
std::string Describe(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    std::ostringstream d;
    if (S_ISFIFO(st.st_mode))
        d << "fifo";
    else if (S_ISDIR(st.st_mode))
        d << "folder of " << std::distance(fs::directory_iterator(path), {}) << " entries";
    else if (S_ISCHR(st.st_mode))
        d << "device " << major(st.st_rdev) << "," << minor(st.st_rdev);
    else if (S_ISLNK(st.st_mode))
        d << "link to " << fs::read_symlink(path).string();
    else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::uint64_t hash = 14695981039346656037u;  // FNV-1a of the contents
        for (std::istreambuf_iterator<char> c(in), end; c != end; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
        d << "file of " << st.st_size << " bytes, hash " << hash;
    } else
        d << "other";
    return d.str();
}

// A node of the device /dev/NAME at `path`.
bool MakeDevice(const fs::path& path, const char* name) {
    struct stat st {};
    return stat((std::string("/dev/") + name).c_str(), &st) == 0 &&
           mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev) == 0;
}

// Plants `kind` at `path` for a file that is read or written; false when it cannot be made.
bool Plant(const fs::path& path, Kind kind, Use use) {
    switch (kind) {
        case Kind::Fifo:
            return mkfifo(path.c_str(), 0644) == 0;
        case Kind::Device:
            return MakeDevice(path, use == Use::Read ? "zero" : "null");
        case Kind::Folder:
            return fs::create_directory(path);
        case Kind::Link:
            if (use == Use::Read) {
                const fs::path fifo = path.string() + ".fifo";
                if (mkfifo(fifo.c_str(), 0644) != 0) return false;
                fs::create_symlink(fifo.filename(), path);
            } else {
                std::ofstream(path.parent_path() / "elsewhere.txt") << "a file elsewhere";
                fs::create_symlink("elsewhere.txt", path);
            }
            return true;
        case Kind::HardLink:
            std::ofstream(path.parent_path() / "elsewhere.txt") << "a file elsewhere";
            fs::create_hard_link(path.parent_path() / "elsewhere.txt", path);
            return true;
    }
    return false;
}

// ---- The table ----------------------------------------------------------------------------------

// A file a program is named. In `args` and `env`, "{F}" stands for the planted entry's path, "{S}"
// for the folder of fixtures, "{C}" for the card of the board that runs (rows with `board`),
// "{K}" for a card of the program's own, "{R}" for a root folder of its own.
struct FileOfProgram {
    const char* program;
    const char* what;
    Use use;
    std::vector<std::string> args;
    const char* target;                    // the planted entry, in the run's folder
    std::vector<std::string> copies = {};  // fixtures copied into the run's folder first
    std::vector<std::string> env = {};
    std::vector<std::string> makes =
        {};                // files of its own the run may leave (a picture, a report)
    bool board = false;    // a board program runs on card {C}, with an Interbus
    bool goes_on = false;  // the program goes on without the file: any exit status
    std::vector<Kind> kinds = {kKinds, kKinds + 4};  // a log's row: kLogKinds
    bool names_file = true;  // false where fixed texts say what failed without the name
};

const std::vector<std::string> kQt = {"QT_QPA_PLATFORM=offscreen"};
// The kinds of a log or trace opened in place: every kind, a hard link too.
const std::vector<Kind> kLogKinds = {std::begin(kKinds), std::end(kKinds)};
const std::vector<std::string> kZmuboard = {"--card", "{K}", "--time", "sim", "--run-ms", "50"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<FileOfProgram>& Table() {
    static const std::vector<FileOfProgram> table = {
        {"zmuboard", "--env FILE", Use::Read, Join(kZmuboard, {"--env", "{F}"}), "boot.env"},
        {"program_generator", "--replay FILE", Use::Read, {"--replay", "{F}"}, "seed.case"},
        {"zmuboard", "--module PATH", Use::Read, Join(kZmuboard, {"--module", "{F}"}), "module.so"},
        {"zmuboard", "--ecbus FILE", Use::Read, Join(kZmuboard, {"--ecbus", "{F}"}), "bus.ecbus"},
        {"zmuboard", "--sdos FILE", Use::Read, Join(kZmuboard, {"--sdos", "{F}"}), "sdos.conf"},
        {"zmuboard", "--interbus FILE", Use::Read, Join(kZmuboard, {"--interbus", "{F}"}),
         "bus.ibs"},
        {"zmuboard",
         "--mxi-trace FILE",
         Use::Write,
         Join(kZmuboard, {"--mxi-trace", "{F}"}),
         "mxi.trace",
         {},
         {},
         {},
         false,
         false,
         kLogKinds},
        {"zmuboard",
         "--encoder-trace FILE",
         Use::Write,
         Join(kZmuboard, {"--encoder-trace", "{F}"}),
         "encoder.trace",
         {},
         {},
         {},
         false,
         false,
         kLogKinds},
        {"kvcc", "SOURCE", Use::Read, {"--sysdat", "{S}/system.dat", "{F}"}, "prog.src"},
        {"kvcc",
         "--sysdat FILE",
         Use::Read,
         {"--check", "--sysdat", "{F}", "prog.src"},
         "system.dat",
         {"prog.src"},
         {},
         {},
         false,
         true},
        {"kvcc",
         "the task code file SOURCE.CNC",
         Use::Write,
         {"--sysdat", "system.dat", "prog.src"},
         "prog.CNC",
         {"prog.src", "system.dat"}},
        {"cncdump", "FILE", Use::Read, {"{F}"}, "task.CNC"},
        {"sysdatinfo", "FILE", Use::Read, {"{F}"}, "system.dat"},
        {"tune_axes", "FILE", Use::Read, {"{F}", "kfcv=16.4"}, "system.dat"},
        {"parmake", "system.dat", Use::Write, {"ZMU7100", "OVW"}, "system.dat"},
        {"parmake", "AXDE.DAT", Use::Write, {"ZMU9", "OVW"}, "AXDE.DAT"},
        {"datmigr", "SYSTEM.DAT", Use::Read, {}, "SYSTEM.DAT"},
        {"diagtool",
         "--interpret-registers BASE (BASE.DAT)",
         Use::Read,
         {"--interpret-registers", "regs", "--window", "dump.bin"},
         "regs.DAT",
         {"regs.CFG", "dump.bin"},
         {},
         {"regs.RPT"}},
        {"diagtool",
         "--interpret-registers BASE (BASE.CFG)",
         Use::Read,
         {"--interpret-registers", "regs", "--window", "dump.bin"},
         "regs.CFG",
         {"regs.DAT", "dump.bin"},
         {},
         {"regs.RPT"}},
        {"diagtool",
         "--window DUMP",
         Use::Read,
         {"--interpret-registers", "regs", "--window", "{F}"},
         "dump.bin",
         {"regs.DAT", "regs.CFG"}},
        {"diagtool",
         "the report BASE.RPT",
         Use::Write,
         {"--interpret-registers", "regs", "--window", "dump.bin"},
         "regs.RPT",
         {"regs.DAT", "regs.CFG", "dump.bin"}},
        {"diagtool",
         "--cache FILE",
         Use::Write,
         {"--esi-db", "--esi-dir", "{S}/esi", "--cache", "{F}"},
         "cache.xml"},
        {"diagtool", "--shot FILE", Use::Write, {"--shot", "{F}"}, "shot.png", {}, kQt},
        {"diagtool",
         "--ini FILE",
         Use::Read,
         {"--ini", "{F}", "--shot", "shot.png"},
         "settings.ini",
         {},
         kQt,
         {"shot.png"},
         false,
         true,
         {kKinds, kKinds + 4},
         false},
        {"diagtool",
         "--save-ibs FILE",
         Use::Write,
         {"--card", "{C}", "--save-ibs", "{F}"},
         "ibs.cfg",
         {},
         {},
         {},
         true},
        {"esidb",
         "--cache FILE",
         Use::Write,
         {"--esi-dir", "{S}/esi", "--cache", "{F}"},
         "cache.xml"},
        {"esigen",
         "--out DIR",
         Use::Write,
         {"--out", "{F}"},
         "out",
         {},
         {},
         {},
         false,
         false,
         {Kind::Fifo, Kind::Device, Kind::Link}},
        {"fpga_ttf_gen", "OUTPUT", Use::Write, {"{F}"}, "fpga.cpp"},
        {"t4board",
         "--log FILE",
         Use::Write,
         {"--base", "3E0", "--log", "{F}"},
         "t4.log",
         {},
         {},
         {},
         false,
         false,
         kLogKinds},
        {"zmut5x-testsrv",
         "--request-log FILE",
         Use::Write,
         {"--card", "{K}", "--root", "{R}", "--port", "0", "--request-log", "{F}"},
         "requests.log",
         {},
         {},
         {},
         false,
         false,
         kLogKinds},
        {"zmut5x-testsrv",
         "--counters FILE",
         Use::Write,
         {"--card", "{K}", "--root", "{R}", "--port", "0", "--counters", "{F}"},
         "counters.txt"},
        {"zmut5x-testsrv",
         "--hooks FILE",
         Use::Read,
         {"--card", "{K}", "--root", "{R}", "--port", "0", "--hooks", "{F}"},
         "hooks.txt"},
        {"axde",
         "PROJECT.INI",
         Use::Read,
         {"{F}"},
         "project.ini",
         {},
         Join(kQt, {"AXDE_FIRST_FRAME=shot.png"}),
         {"shot.png"},
         false,
         true},
        {"axde",
         "AXDE_FIRST_FRAME=FILE",
         Use::Write,
         {},
         "shot.png",
         {},
         Join(kQt, {"AXDE_FIRST_FRAME={F}"}),
         {"NONAME.INI"}},
        {"pci_session", "SYSTEM.DAT", Use::Read, {"{F}"}, "system.dat"},
        {"pci_motion", "SYSTEM.DAT", Use::Read, {"{F}"}, "system.dat"},
        {"pci_contour", "SYSTEM.DAT", Use::Read, {"{F}"}, "system.dat"},
        {"ethercat_drives", "SYSTEM.DAT", Use::Read, {"{F}"}, "system.dat"},
        {"run_task", "SYSTEM.DAT", Use::Read, {"{F}", "prog.CNC"}, "system.dat"},
        {"run_task",
         "TASKFILE",
         Use::Read,
         {"{S}/system.dat", "{F}"},
         "prog.CNC",
         {},
         {},
         {},
         true},
        {"run_task",
         "--handler HANDLERFILE",
         Use::Read,
         {"--handler", "{F}", "{S}/system.dat", "{S}/prog.CNC"},
         "handler.CNC",
         {},
         {},
         {},
         true},
        {"host_commands",
         "TASKFILE",
         Use::Read,
         {"{S}/system.dat", "{F}"},
         "prog.CNC",
         {},
         {},
         {},
         true},
        {"sysdatsend",
         "SYSTEM.DAT",
         Use::Read,
         {"--card", "{C}", "{F}"},
         "system.dat",
         {},
         {},
         {},
         true},
    };
    return table;
}

// The programs of the bin folder that name no local file, and why.
const std::map<std::string, std::string> kNoLocalFile = {
    {"mxiclient", "sends host commands only"},
    {"zrmosctl", "reads and writes the status tree of the board program only"},
    {"zmuinput", "sets the inputs of a virtual card on its register page only"},
    {"ecbus", "lists the bus through the library only"},
    {"ws_session", "its SYSTEM.DAT is a file on the controller's side"},
    {"pci_multicard",
     "drives two cards that run at once; its files are read as pci_session's and run_task's"},
    {"link_session", "its SYSTEM.DAT is read by the library only once an older controller answers"},
    {"zmut5_mutex_holder", "a helper of the tests"},
    {"program_generator_host", "a helper of the tests; the files it downloads are run_task's"},
    {"zmut5_stress_client", "a helper of the tests"},
    {"zmut5_transfer_client", "a helper of the tests"},
    {"zmut5mc_client_single", "a helper of the tests"},
    {"zmut5mc_client_multi", "a helper of the tests"},
    {"zmut5x_fuzz_replies", "a helper of the tests"},
    {"zmut5x_service_hog", "a helper of the tests"},
    {"diag_report_probe",
     "a helper of the tests; its save-ibs is diagtool's, checked in diagtool's row"},
};

// The programs' folder: this build's, or another build's named by ZMU_FILES_BIN_DIR (to check
// the programs of an older build against the same table).
std::string BinDir() {
    const char* other = std::getenv("ZMU_FILES_BIN_DIR");
    return other != nullptr && *other != '\0' ? other : ZMU_BIN_DIR;
}

// ---- Fixtures and the board
// ----------------------------------------------------------------------

class TempFolder {
  public:
    explicit TempFolder(const std::string& what) {
        std::string pattern =
            (fs::temp_directory_path() / ("zmu-files-" + what + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Good files for the arguments a row does not plant: system data, a source and its task code,
// the register interpreter's files, description files.
void MakeFixtures(const fs::path& s) {
    const Outcome parmake = RunGuarded({BinDir() + "/parmake", "ZMU7100"}, s, {});
    ASSERT_EQ(parmake.exit_code, 0) << parmake.output;
    std::ofstream(s / "prog.src") << "BEGIN\n  CI[0] := 1;\nEND.\n";
    const Outcome kvcc =
        RunGuarded({BinDir() + "/kvcc", "--sysdat", "system.dat", "prog.src"}, s, {});
    ASSERT_EQ(kvcc.exit_code, 0) << kvcc.output;
    fs::copy_file(fs::path(BinDir()) / "64011.DAT", s / "regs.DAT");
    fs::copy_file(fs::path(BinDir()) / "64011.CFG", s / "regs.CFG");
    std::ofstream(s / "dump.bin") << std::string(4096, '\0');
    const Outcome esigen = RunGuarded({BinDir() + "/esigen", "--out", (s / "esi").string()}, s, {});
    ASSERT_EQ(esigen.exit_code, 0) << esigen.output;
}

// The board program on card `card` with an Interbus, until the object goes. Its output goes to a
// file, which no pipe left unread can hold up.
class Board {
  public:
    Board(unsigned card, const fs::path& state) : card_(card), log_(state / "board.log") {
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            const std::string exe = BinDir() + "/zmuboard", number = std::to_string(card);
            execl(exe.c_str(), exe.c_str(), "--card", number.c_str(), "--time", "paced",
                  "--interbus", ZMU_INTERBUS_DEMO, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Board() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Waits until the board runs (or ends); its output so far.
    bool Running(std::string& output) {
        const std::string running = "card " + std::to_string(card_) + " running";
        for (;;) {
            std::ifstream in(log_);
            output.assign(std::istreambuf_iterator<char>(in), {});
            if (output.find(running) != std::string::npos) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(20000);
        }
    }

  private:
    unsigned card_;
    fs::path log_;
    pid_t pid_ = -1;
};

std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// Every entry of a folder and what it is.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(dir))
        entries[e.path().filename()] = Describe(e.path());
    return entries;
}

// Runs the row against every kind it lists.
void CheckRow(const FileOfProgram& row, const fs::path& fixtures, unsigned board_card,
              unsigned own_card) {
    for (const Kind kind : row.kinds) {
        SCOPED_TRACE(std::string(row.program) + " " + row.what + " as " + KindText(kind));
        TempFolder run(row.program);
        fs::create_directories(run.path() / "root");
        for (const std::string& c : row.copies) fs::copy_file(fixtures / c, run.path() / c);
        const fs::path target = run.path() / row.target;
        ASSERT_TRUE(Plant(target, kind, row.use))
            << "cannot make " << KindText(kind) << " (device nodes need the "
            << "right to make them)";
        const auto before = Snapshot(run.path());
        const std::map<std::string, std::string> values = {{"{F}", target.string()},
                                                           {"{S}", fixtures.string()},
                                                           {"{C}", std::to_string(board_card)},
                                                           {"{K}", std::to_string(own_card)},
                                                           {"{R}", (run.path() / "root").string()}};
        std::vector<std::string> argv = {BinDir() + "/" + row.program};
        for (const std::string& a : row.args) argv.push_back(Fill(a, values));
        std::vector<std::string> env = {
            "XDG_STATE_HOME=" + (run.path() / "root").string(),
            "XDG_CONFIG_HOME=" + (run.path() / "root").string(),
            "XDG_CACHE_HOME=" + (run.path() / "root").string(),
            "XDG_DATA_HOME=" + (run.path() / "root").string(),
            "HOME=" + (run.path() / "root").string(),
            "ZMU_VCARDS=" + std::to_string(row.board ? board_card : own_card)};
        for (const std::string& e : row.env) env.push_back(Fill(e, values));

        const Outcome o = RunGuarded(argv, run.path(), env);
        EXPECT_EQ(o.guard, "") << o.output;
        if (!row.goes_on) {
            EXPECT_NE(o.exit_code, 0) << o.output;
        }
        if (row.names_file) {
            EXPECT_NE(o.output.find(target.filename().string()), std::string::npos)
                << "the output does not name the file:\n"
                << o.output;
        }
        auto after = Snapshot(run.path());
        // The folder "root" holds what the program keeps of its own (settings, state).
        after["root"] = before.at("root");
        for (const std::string& made : row.makes) after.erase(made);
        EXPECT_EQ(after, before) << o.output;
    }
}

#if !ZMU_FILES_BOARD_ROWS
// The files a program replaces whole, checked before anything is written: a regular file this
// user may not write is refused with that reason, never as "a regular file, not a regular file".
// The program runs as the user nobody (root may write any file), the file is root's, mode 0444.
const char* const kReplacedFiles[][2] = {
    {"esidb", "--cache FILE"},
    {"diagtool", "--cache FILE"},
    {"diagtool", "the report BASE.RPT"},
    {"zmut5x-testsrv", "--counters FILE"},
};

void CheckReadOnly(const FileOfProgram& row, const fs::path& fixtures, unsigned own_card) {
    SCOPED_TRACE(std::string(row.program) + " " + row.what + " as a read-only file");
    TempFolder run(row.program);
    fs::create_directories(run.path() / "root");
    for (const std::string& c : row.copies) fs::copy_file(fixtures / c, run.path() / c);
    for (const fs::path& p : {run.path(), run.path() / "root"})
        ASSERT_EQ(chmod(p.c_str(), 0777), 0);
    const fs::path target = run.path() / row.target;
    std::ofstream(target) << "kept";
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const auto before = Snapshot(run.path());
    const std::map<std::string, std::string> values = {{"{F}", target.string()},
                                                       {"{S}", fixtures.string()},
                                                       {"{K}", std::to_string(own_card)},
                                                       {"{R}", (run.path() / "root").string()}};
    std::vector<std::string> argv = {BinDir() + "/" + row.program};
    for (const std::string& a : row.args) argv.push_back(Fill(a, values));
    const std::string home = (run.path() / "root").string();
    std::vector<std::string> env = {"XDG_STATE_HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                    "XDG_CACHE_HOME=" + home, "HOME=" + home,
                                    "ZMU_VCARDS=" + std::to_string(own_card)};
    for (const std::string& e : row.env) env.push_back(Fill(e, values));
    const Outcome o = RunGuarded(argv, run.path(), env, 65534);
    EXPECT_EQ(o.guard, "") << o.output;
    EXPECT_NE(o.exit_code, 0) << o.output;
    EXPECT_NE(o.output.find(target.filename().string()), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("is read-only (No sufficient permission)"), std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find("not a regular file"), std::string::npos) << o.output;
    auto after = Snapshot(run.path());
    after["root"] = before.at("root");
    EXPECT_EQ(after, before) << o.output;
}
#endif

// ---- The cases ----------------------------------------------------------------------------------

// One build of this test checks the rows that need a running board (under the lock of the card
// mutexes), the other all other rows.
#if ZMU_FILES_BOARD_ROWS
constexpr bool kBoardRows = true;
#else
constexpr bool kBoardRows = false;
#endif

class ProgramFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        fixtures_ = new TempFolder("fixtures");
        MakeFixtures(fixtures_->path());
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    // Every row of `program` (the rows with a board or those without).
    void Check(const std::string& program) {
        ASSERT_FALSE(HasFatalFailure());
        const zmu::testcards::ClaimedCards cards(2);
        bool rows = false;
        std::optional<TempFolder> state;
        std::optional<Board> board;
        for (const FileOfProgram& row : Table()) {
            if (row.program != program || row.board != kBoardRows) continue;
            rows = true;
            if (row.board && !board) {
                state.emplace("board");
                board.emplace(cards[0], state->path());
                std::string output;
                ASSERT_TRUE(board->Running(output)) << output;
            }
            CheckRow(row, fixtures_->path(), cards[0], cards[1]);
        }
        EXPECT_TRUE(rows) << program << " has no row";
    }
    static inline TempFolder* fixtures_ = nullptr;
};

#if ZMU_FILES_BOARD_ROWS
TEST_F(ProgramFiles, DiagtoolSavingTheInterbusConfiguration) {
    Check("diagtool");
}
TEST_F(ProgramFiles, RunTask) {
    Check("run_task");
}
TEST_F(ProgramFiles, HostCommands) {
    Check("host_commands");
}
TEST_F(ProgramFiles, Sysdatsend) {
    Check("sysdatsend");
}
#else
TEST(ProgramFilesTable, EveryProgramInTheBinFolderHasARowOrAReason) {
    std::set<std::string> with_rows;
    for (const FileOfProgram& row : Table()) with_rows.insert(row.program);
    for (const std::string& name : zmu::testing::ProgramsInBin(BinDir()))
        EXPECT_TRUE(with_rows.count(name) == 1 || kNoLocalFile.count(name) == 1)
            << name
            << " has no row here: name the files it reads and writes, or say why it names none";
}

TEST_F(ProgramFiles, AReadOnlyFileIsRefusedWithItsReason) {
    ASSERT_EQ(geteuid(), 0u) << "the case runs the programs as another user";
    ASSERT_EQ(chmod(fixtures_->path().c_str(), 0755), 0);
    const zmu::testcards::ClaimedCards cards(1);
    for (const auto& [program, what] : kReplacedFiles) {
        bool found = false;
        for (const FileOfProgram& row : Table()) {
            if (row.program != std::string(program) || row.what != std::string(what)) continue;
            found = true;
            CheckReadOnly(row, fixtures_->path(), cards[0]);
        }
        EXPECT_TRUE(found) << program << " " << what;
    }
}

TEST_F(ProgramFiles, Zmuboard) {
    Check("zmuboard");
}
TEST_F(ProgramFiles, Kvcc) {
    Check("kvcc");
}
TEST_F(ProgramFiles, Cncdump) {
    Check("cncdump");
}
TEST_F(ProgramFiles, Sysdatinfo) {
    Check("sysdatinfo");
}
TEST_F(ProgramFiles, TuneAxes) {
    Check("tune_axes");
}
TEST_F(ProgramFiles, Parmake) {
    Check("parmake");
}
TEST_F(ProgramFiles, Datmigr) {
    Check("datmigr");
}
TEST_F(ProgramFiles, Diagtool) {
    Check("diagtool");
}
TEST_F(ProgramFiles, Esidb) {
    Check("esidb");
}
TEST_F(ProgramFiles, Esigen) {
    Check("esigen");
}
TEST_F(ProgramFiles, FpgaTtfGen) {
    Check("fpga_ttf_gen");
}
TEST_F(ProgramFiles, T4board) {
    Check("t4board");
}
TEST_F(ProgramFiles, TestService) {
    Check("zmut5x-testsrv");
}
TEST_F(ProgramFiles, Axde) {
    Check("axde");
}
TEST_F(ProgramFiles, PciSession) {
    Check("pci_session");
}
TEST_F(ProgramFiles, PciMotion) {
    Check("pci_motion");
}
TEST_F(ProgramFiles, PciContour) {
    Check("pci_contour");
}
TEST_F(ProgramFiles, EthercatDrives) {
    Check("ethercat_drives");
}
TEST_F(ProgramFiles, RunTask) {
    Check("run_task");
}
#endif

}  // namespace
