// The same host program twice against a fresh virtual card: once through the PCI library in this
// process, once through the web-service library and the test service zmut5x-testsrv on the same
// card number. Session start, axis records, a jog and its positions, CI and CD, a task download
// and start, the task's status and text give the same results both ways. Both libraries are
// loaded privately (they export the same names).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "zmu/wire/gdc.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

// Runs one templated host program against two adapters with the same method names, each turning a
// call into the exported signature of its own library. The program fills a plain record of what it
// saw, and the test compares the two records field by field. Each run gets a freshly started board
// process, so nothing the first run left on the card can make the second agree. Within a run the
// order matters: the session is initialised first, the axes are closed before the jog, and the
// task is downloaded before its status, header and common buffer are used. Values that follow the
// running plant are reduced to a yes or no before they are stored.
constexpr int kAxes = 3;
constexpr std::int32_t kTask = 1;
constexpr const char* kDevice = "/dev/zmut5/c/0";
// TaskSource puts this text into the WRITE statement and the program reads it back as the task's
// text, so it must stay free of single quotes.
constexpr const char* kTaskText = "web program done";

// The order of the statements is what the wait in Program relies on: CI[0] becomes 1 only after
// CD[3] and the text are written, so a host that sees the 1 can read both.
std::string TaskSource() {
    return "BEGIN\n"
           "  CI[0] := 0;\n"
           "  CD[3] := 4.25;\n"
           "  WRITE('" +
           std::string(kTaskText) +
           "');\n"
           "  CI[0] := 1;\n"
           "END.\n";
}

// A library loaded on its own: its names never meet the other library's. It stays mapped after
// the close (RTLD_NODELETE), as a library a program loads stays for the program's life: the
// cards and connections it keeps in its static storage are then still reachable at the end.
class Library {
  public:
    explicit Library(const char* path)
        : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool ok() const { return handle_ != nullptr; }
    // Fn must match the export exactly, because the cast is unchecked. The same name has different
    // signatures in the two libraries: rdci takes (index, values) in one and (handle, index,
    // values) in the other.
    template <class Fn>
    Fn* Get(const char* name) const {
        return reinterpret_cast<Fn*>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

// The program's calls over the PCI library.
struct PciApi {
    const Library& lib;
    const std::string& system_file;
    const std::string& task_file;
    void* h = nullptr;

    // This library opens the system file itself, so it gets the full path on this machine, where
    // WebApi sends a bare name. The model number is required by the signature but dropped.
    std::int32_t Init(ZmuAxisRecord* r, ZmuOsInfo* info) {
        std::int32_t model = 0;
        return lib.Get<std::int32_t(void*, void*, std::int32_t, const char*, std::int32_t*)>(
            "InitZmuSystem3")(r, info, 0, system_file.c_str(), &model);
    }
    void Record(const char* name, ZmuAxisRecord* r) {
        lib.Get<std::int32_t(ZmuAxisRecord*)>(name)(r);
    }
    void List(const char* name, std::int32_t* l) { lib.Get<std::int32_t(std::int32_t*)>(name)(l); }
    void Targets(const char* name, std::int32_t* l, ZmuAxisRecord* r) {
        lib.Get<std::int32_t(std::int32_t*, ZmuAxisRecord*)>(name)(l, r);
    }
    void Value(const char* name, std::int32_t v) { lib.Get<std::int32_t(std::int32_t)>(name)(v); }
    void Ci(const char* name, std::int32_t i, std::int32_t* v) {
        lib.Get<std::int32_t(std::int32_t, std::int32_t*)>(name)(i, v);
    }
    void Cd(const char* name, std::int32_t i, double* v) {
        lib.Get<std::int32_t(std::int32_t, double*)>(name)(i, v);
    }
    void TaskStatus(std::int32_t t, ZmuTaskStatus* s) {
        lib.Get<std::int32_t(std::int32_t, void*)>("rdcncts")(t, s);
    }
    // Here the callee's own result is returned, unlike most of the reads around it, whose status
    // is dropped and whose effect shows only in the buffer.
    std::int32_t TaskText(std::int32_t t, char* text, std::int32_t n) {
        return lib.Get<std::int32_t(std::int32_t, char*, std::int32_t)>("gettskstr")(t, text, n);
    }
    std::int32_t Download() {
        return lib.Get<std::int32_t(const char*)>("txbf")(task_file.c_str());
    }
    std::int32_t AxisDouble(const char* name, std::int32_t axis, double* v) {
        return lib.Get<std::int32_t(std::int32_t, double*)>(name)(axis, v);
    }
    std::int32_t IntAt(const char* name, std::int32_t* v) {
        return lib.Get<std::int32_t(std::int32_t*)>(name)(v);
    }
    std::int32_t OsRunning() {
        return lib.Get<std::int32_t(std::int32_t, double)>("zrMXI_CheckZrMosRunning")(0, 2.0);
    }
    void Header(std::int32_t t, char* header) {
        lib.Get<std::int32_t(std::int32_t, char*)>("getcnctfh")(t, header);
    }
    std::int32_t CommonBuffer(const char* name, ZmuCommonBufferRequest* r) {
        return lib.Get<std::int32_t(ZmuCommonBufferRequest*)>(name)(r);
    }
    std::int32_t Env(char* text) { return lib.Get<std::int32_t(char*)>("getEnvStr")(text); }
    void Secure(std::int32_t module, void* area) {
        lib.Get<std::int32_t(std::int32_t, void*)>("rdAsmSecureParams")(module, area);
    }
    std::int32_t OptionInt(void* d, std::int32_t* v) {
        return lib.Get<std::int32_t(void*, std::int32_t*)>("rdOptionInt")(d, v);
    }
    std::int32_t Scanner(void* b, std::int32_t n) {
        return lib.Get<std::int32_t(void*, std::int32_t)>("rdScannerBuffer")(b, n);
    }
    void Recording(const char* name, void* header, double* table) {
        lib.Get<std::int32_t(void*, double*)>(name)(header, table);
    }
    void Status(void* b, std::int32_t n) {
        lib.Get<std::int32_t(void*, std::int32_t)>("rdZmuStatus")(b, n);
    }
    void Block(const char* name, const void* b) { lib.Get<std::int32_t(const void*)>(name)(b); }
    void Ssf(std::int32_t axis, std::int32_t code, double v) {
        lib.Get<std::int32_t(std::int32_t, std::int32_t, double)>("ssf")(axis, code, v);
    }
    std::int32_t Boot() {
        return lib.Get<std::int32_t(const char*)>("BootFile")(boot_file.c_str());
    }
    void Close() { lib.Get<void()>("ZmuClose")(); }
    // Standing last with a default, this lets the adapter be built from the library and two paths
    // alone. It is empty until the test sets it, which must happen before Boot.
    std::string boot_file{};
};

// The same calls over the web-service library: the handle first, files named on the controller.
struct WebApi {
    const Library& lib;
    void* h = nullptr;

    std::int32_t Init(ZmuAxisRecord* r, ZmuOsInfo* info) {
        std::int32_t model = 0;
        // The name is resolved by the service, which the test starts with the fixture's directory
        // as its root; that is where system.dat was generated. A full path of this machine is not
        // sent.
        return lib.Get<std::int32_t(void*, ZmuAxisRecord*, ZmuOsInfo*, const char*, std::int32_t*)>(
            "InitZmuSystem")(h, r, info, "system.dat", &model);
    }
    void Record(const char* name, ZmuAxisRecord* r) {
        lib.Get<void(void*, ZmuAxisRecord*)>(name)(h, r);
    }
    void List(const char* name, std::int32_t* l) {
        lib.Get<void(void*, std::int32_t*)>(name)(h, l);
    }
    void Targets(const char* name, std::int32_t* l, ZmuAxisRecord* r) {
        lib.Get<void(void*, std::int32_t*, ZmuAxisRecord*)>(name)(h, l, r);
    }
    void Value(const char* name, std::int32_t v) { lib.Get<void(void*, std::int32_t)>(name)(h, v); }
    void Ci(const char* name, std::int32_t i, std::int32_t* v) {
        lib.Get<void(void*, std::int32_t, std::int32_t*)>(name)(h, i, v);
    }
    void Cd(const char* name, std::int32_t i, double* v) {
        lib.Get<void(void*, std::int32_t, double*)>(name)(h, i, v);
    }
    void TaskStatus(std::int32_t t, ZmuTaskStatus* s) {
        lib.Get<void(void*, std::int32_t, void*)>("rdcncts")(h, t, s);
    }
    std::int32_t TaskText(std::int32_t t, char* text, std::int32_t n) {
        return lib.Get<std::int32_t(void*, std::int32_t, char*, std::int32_t)>("gettskstr")(
            h, t, text, n);
    }
    std::int32_t Download() {
        // The task file is likewise found under the service's root, where the fixture's compiler
        // run left it.
        return lib.Get<std::int32_t(void*, const char*)>("txbf")(h, "task.CNC");
    }
    std::int32_t AxisDouble(const char* name, std::int32_t axis, double* v) {
        return lib.Get<std::int32_t(void*, std::int32_t, double*)>(name)(h, axis, v);
    }
    std::int32_t IntAt(const char* name, std::int32_t* v) {
        return lib.Get<std::int32_t(void*, std::int32_t*)>(name)(h, v);
    }
    std::int32_t OsRunning() {
        return lib.Get<std::int32_t(void*, double)>("ZmuT5CheckOSRunning")(h, 2.0);
    }
    void Header(std::int32_t t, char* header) {
        lib.Get<void(void*, std::int32_t, void*)>("getcnctfh")(h, t, header);
    }
    std::int32_t CommonBuffer(const char* name, ZmuCommonBufferRequest* r) {
        return lib.Get<std::int32_t(void*, ZmuCommonBufferRequest*)>(name)(h, r);
    }
    std::int32_t Env(char* text) {
        return lib.Get<std::int32_t(void*, char*)>("getEnvStr")(h, text);
    }
    void Secure(std::int32_t module, void* area) {
        lib.Get<void(void*, std::int32_t, void*)>("rdAsmSecureParams")(h, module, area);
    }
    std::int32_t OptionInt(void* d, std::int32_t* v) {
        return lib.Get<std::int32_t(void*, void*, std::int32_t*)>("rdOptionInt")(h, d, v);
    }
    std::int32_t Scanner(void* b, std::int32_t n) {
        return lib.Get<std::int32_t(void*, void*, std::int32_t)>("rdScannerBuffer")(h, b, n);
    }
    void Recording(const char* name, void* header, double* table) {
        lib.Get<void(void*, void*, void*)>(name)(h, header, table);
    }
    void Status(void* b, std::int32_t n) {
        lib.Get<void(void*, void*, std::int32_t)>("rdZmuStatus")(h, b, n);
    }
    void Block(const char* name, const void* b) { lib.Get<void(void*, const void*)>(name)(h, b); }
    void Ssf(std::int32_t axis, std::int32_t code, double v) {
        lib.Get<void(void*, std::int32_t, std::int32_t, double)>("ssf")(h, axis, code, v);
    }
    std::int32_t Boot() {
        return lib.Get<std::int32_t(void*, const char*)>("BootFile")(h, "boot.img");
    }
    // Closing is left to the test, which calls ZmuT5Close itself so that it can check the result.
    void Close() {}
};

// What the program saw.
struct Results {
    std::int32_t init = -100;
    std::string revision;
    std::int32_t axes = 0;
    std::array<std::int32_t, kAxes> closed{};
    std::array<double, kAxes> tp{}, dp{};
    // Holds only whether the actual position came within 0.5 of the target, because the exact
    // value differs from run to run.
    std::array<bool, kAxes> rp_near{};
    std::int32_t ci = 0;
    double cd = 0;
    std::int32_t download = -100;
    bool task_ended = false;
    std::int32_t task_error = -1;
    double task_cd = 0;
    std::string task_text;
    std::array<double, 3> axis_values{};  // rdJerkRel, rddpoffset (with its result), rdEffRadius
    std::int32_t dpoffset_result = -1;
    std::int32_t sample_time = 0, sample_result = -1, mode_reg = -1, os_running = -1;
    // Block operations: the filter written and read back, the axis parameters, the first 100 CI
    // and CD, the task file's header, a common buffer written and read back, an environment value.
    std::array<double, 6> filter{};
    std::vector<unsigned char> parameters, header, common;
    std::vector<std::int32_t> ci_block;
    std::vector<double> cd_block;
    std::int32_t common_write = -100, common_read = -100, env_result = -100;
    std::vector<unsigned char> secure, scanner;
    // Slots 0 to 5 hold the first six descriptor words after the call, slot 6 the value read and
    // slot 7 the call's result.
    std::array<std::int32_t, 8> option{};  // the descriptor back, the value, the result
    std::int32_t scanner_result = -100;
    std::string env_text;
    // The recordings (the header of each of the three after a latch setting, and whether each
    // table was written whole: its values follow the running plant), the status record's leading
    // bytes (later ones count while the controller runs), and a boot from a file on the controller.
    std::vector<unsigned char> recording_headers, status_head;
    std::array<bool, 3> recording_written{};
    bool status_written = false;
    std::int32_t boot = -100;

    // Every member takes part, and doubles are compared exactly. A new field must therefore be the
    // same in two separate runs, or be reduced first as rp_near is.
    bool operator==(const Results&) const = default;
};

// Used by the test framework when a comparison fails. The byte and value blocks are not printed,
// which is why the test also compares them one at a time.
std::ostream& operator<<(std::ostream& o, const Results& r) {
    o << "init " << r.init << " '" << r.revision << "' axes " << r.axes << " download "
      << r.download << " ended " << r.task_ended << " error " << r.task_error << " ci " << r.ci
      << " cd " << r.cd << " task cd " << r.task_cd << " text '" << r.task_text << "' jerk "
      << r.axis_values[0] << " dpoffset " << r.axis_values[1] << "/" << r.dpoffset_result
      << " radius " << r.axis_values[2] << " sample " << r.sample_time << "/" << r.sample_result
      << " mode " << r.mode_reg << " os " << r.os_running << " tp/rp near/dp";
    for (int a = 0; a < kAxes; ++a)
        o << " " << r.tp[a] << "/" << r.rp_near[a] << "/" << r.dp[a] << "(" << r.closed[a] << ")";
    return o;
}

// Reads the status word of one axis through a zeroed record in which only the axis number is set.
// Callers poll it and test single bits.
template <class Api>
std::int32_t Axst(Api& api, int axis) {
    ZmuAxisRecord r{};
    r.an = axis;
    api.Record("rdaxst", &r);
    return r.axst;
}

// Needs an initialised session and the task already downloaded, since it reads the header of kTask
// and uses its common buffer. Program calls it after the task has ended.
template <class Api>
void Blocks(Api& api, Results& out) {
    ZmuAxisRecord r{};
    r.an = 1;
    // All six are sums of powers of two, so they have exact binary values and can be compared with
    // == after the trip.
    r.kp = 0.75, r.ki = 0.125, r.kd = 0.0625, r.kpl = 1.5, r.kfca = 0.25, r.kfcv = 0.5;
    api.Record("uf", &r);
    ZmuAxisRecord back{};
    back.an = 1;
    api.Record("rdf", &back);
    // Copies six doubles starting at kp, so it relies on kp, ki, kd, kpl, kfca and kfcv lying next
    // to each other in that order in the record. The test's expected array has the same order.
    std::memcpy(out.filter.data(), &back.kp, sizeof out.filter);
    ZmuAxisRecord parameters{};
    parameters.an = 0;
    api.Record("rdap", &parameters);
    // Left out: what changes while the controller runs (the plant's actual position, mcp).
    parameters.rp = 0;
    parameters.mcp = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(&parameters);
    // The whole record is kept as bytes, so a field that only one of the libraries fills shows up
    // as a difference even though no line here names it.
    out.parameters.assign(p, p + sizeof parameters);

    // The buffers have 1000 elements, as in Program, and are cut to the 100 that were asked for
    // before they are compared. The -1 marks elements the read did not write. CD 7 is among those
    // kept, and Program set it to 2.5 earlier.
    out.ci_block.assign(1000, -1);
    out.cd_block.assign(1000, -1);
    api.Ci("rdci", 100, out.ci_block.data());
    api.Cd("rdcd", 100, out.cd_block.data());
    out.ci_block.resize(100);
    out.cd_block.resize(100);

    // With a fill of 0xEE rather than 0, a library that writes fewer header bytes than the other
    // leaves a visible difference.
    out.header.assign(ZMUT5_TASK_FILE_HEADER, 0xEE);
    api.Header(kTask, reinterpret_cast<char*>(out.header.data()));

    std::vector<unsigned char> sent(64);
    // A pattern that differs from byte to byte shows shifted or truncated data. Index 5 gives 3 *
    // 5 + 1 = 16, which the test checks, and the last, index 63, gives 190, so no value wraps.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(3 * i + 1);
    ZmuCommonBufferRequest w{kTask, static_cast<std::int32_t>(sent.size()), sent.data()};
    out.common_write = api.CommonBuffer("wrcbcnct", &w);
    // The read goes into a separate zeroed buffer, so the pattern can only appear there if it came
    // back through the call.
    out.common.assign(sent.size(), 0);
    ZmuCommonBufferRequest rd{kTask, static_cast<std::int32_t>(out.common.size()),
                              out.common.data()};
    out.common_read = api.CommonBuffer("rdcbcnct", &rd);

    // One buffer carries the name in and the text out, so it has the full size the interface
    // defines rather than the length of the name.
    char env[ZMUT5_ENVSTR_SIZE] = "NOSUCHNAME";
    out.env_result = api.Env(env);
    out.env_text = env;

    out.secure.assign(96, 0xEE);
    api.Secure(0, out.secure.data());
    std::int32_t descriptor[7] = {0, 1, 2, 0, 0, 0x1000, 0};
    // The value goes straight into slot 6. The copy below takes six of the seven descriptor words,
    // so it ends at slot 5 and leaves slots 6 and 7 alone.
    out.option[7] = api.OptionInt(descriptor, &out.option[6]);
    std::memcpy(out.option.data(), descriptor, 6 * sizeof(std::int32_t));
    // The web export clears the caller's buffer first; the PCI one writes only what it read.
    out.scanner.assign(16, 0);
    out.scanner_result = api.Scanner(out.scanner.data(), 16);
}

// The recordings after a latch setting, the status record, and the writes whose effect the
// controller keeps to itself (parameter pair, open-loop record, a special function).
template <class Api>
void Recordings(Api& api, Results& out) {
    const std::array<std::int32_t, 2> pair = {0, 0};
    api.Block("ctru", pair.data());
    std::array<unsigned char, ZMUT5_OPEN_LOOP_RECORD> open_loop{};
    api.Block("olsr", open_loop.data());
    api.Ssf(0, 1005, 0.0);
    LatchParams latch{};
    latch.axis = 0;
    api.Block("lpr", &latch);
    const char* names[] = {"rdlrpr", "rdldpr", "rdlmcpr"};
    for (std::size_t i = 0; i < 3; ++i) {
        LatchParams header{};
        header.axis = 0;
        // -7.0 marks points not yet written. One left over makes recording_written false, so the
        // check assumes that no recorded value is exactly -7.0.
        std::vector<double> table(ZMUT5_RECORDING_POINTS, -7.0);
        api.Recording(names[i], &header, table.data());
        const auto* h = reinterpret_cast<const unsigned char*>(&header);
        // The three headers are appended one after another, so the vector ends up with three times
        // the size of LatchParams.
        out.recording_headers.insert(out.recording_headers.end(), h, h + sizeof header);
        out.recording_written[i] = std::find(table.begin(), table.end(), -7.0) == table.end();
    }
    std::vector<unsigned char> status(64, 0xEE);
    api.Status(status.data(), 64);
    out.status_head.assign(status.begin(), status.begin() + 12);
    // A record that was not written at all counts 64 bytes of 0xEE. Up to three are accepted,
    // because real data may happen to contain that value.
    out.status_written = std::count(status.begin(), status.end(), 0xEE) < 4;
}

// The whole scenario, written once for both adapters. It does not assert anything itself: it
// stores what it gets, and the test judges afterwards.
template <class Api>
Results Program(Api& api) {
    Results out;
    ZmuAxisRecord records[26]{};
    ZmuOsInfo info{};
    out.init = api.Init(records, &info);
    out.revision = info.revision;
    out.axes = info.axes;
    // Without a session the remaining calls make no sense, so the fields keep their starting
    // values. The test still fails, as it requires init to be 0 in the first run.
    if (out.init != 0) return out;

    // The first element is the number of axes and the axis numbers follow: {3, 0, 1, 2}.
    std::int32_t list[1 + kAxes] = {kAxes, 0, 1, 2};
    api.List("cl", list);
    // The effect of cl is awaited per axis before the jog is commanded, so the motion does not
    // depend on how quickly the controller reacts.
    for (int a = 0; a < kAxes; ++a)
        out.closed[a] = Eventually([&] { return (Axst(api, a) & zmu::wire::kAxstCl) != 0; });
    for (int a = 0; a < kAxes; ++a) {
        records[a].an = a;
        // Each axis gets its own target, 2, 4 and 6 for axes 0, 1 and 2, so swapped axes would be
        // noticed. The records are indexed by axis number, matching the list.
        records[a].tp = 2.0 * (a + 1);
    }
    api.Targets("ja", list, records);
    for (int a = 0; a < kAxes; ++a) {
        // Waiting for this bit lets the positions settle before they are read once; tp and dp must
        // be equal to the last bit in both runs.
        Eventually([&] { return (Axst(api, a) & zmu::wire::kAxstPe) != 0; });
        ZmuAxisRecord r{};
        r.an = a;
        api.Record("rdtp", &r);
        api.Record("rddp", &r);
        out.tp[a] = r.tp;
        out.dp[a] = r.dp;
    }
    // The actual position follows the simulated plant: near the target, never bit for bit.
    for (int a = 0; a < kAxes; ++a) {
        ZmuAxisRecord r{};
        r.an = a;
        // An impossible position to start from: if the read writes nothing, the distance to target
        // 2 is 1002 and rp_near stays false.
        r.rp = -1000.0;
        api.Record("rdrp", &r);
        out.rp_near[a] = std::abs(r.rp - out.tp[a]) < 0.5;
    }

    api.AxisDouble("rdJerkRel", 0, &out.axis_values[0]);
    out.dpoffset_result = api.AxisDouble("rddpoffset", 1, &out.axis_values[1]);
    api.AxisDouble("rdEffRadius", 2, &out.axis_values[2]);
    out.sample_result = api.IntAt("rdSampleTime", &out.sample_time);
    api.IntAt("rdModeReg", &out.mode_reg);
    out.os_running = api.OsRunning();

    // wrci and rdci take an element number and the start of the whole array, not the address of
    // the element, so number 5 is found at ci[5].
    std::vector<std::int32_t> ci(1000);
    std::vector<double> cd(1000);
    ci[5] = 12345;
    cd[7] = 2.5;
    api.Ci("wrci", 5, ci.data());
    api.Cd("wrcd", 7, cd.data());
    // Both elements are cleared between write and read, so 12345 and 2.5 can only come back from
    // the controller.
    ci[5] = 0;
    cd[7] = 0;
    api.Ci("rdci", 5, ci.data());
    api.Cd("rdcd", 7, cd.data());
    out.ci = ci[5];
    out.cd = cd[7];

    out.download = api.Download();
    // CI 0 must be 0 on the controller before the start, or a 1 left there would end the wait
    // below before the task has run.
    ci[0] = 0;
    api.Ci("wrci", 0, ci.data());
    api.Value("startcnct", kTask);
    // An error ends the wait too, so a task that stops early does not use up the full time.
    // task_ended is true in that case as well; task_error tells the two apart.
    out.task_ended = Eventually([&] {
        api.Ci("rdci", 0, ci.data());
        ZmuTaskStatus s{};
        api.TaskStatus(kTask, &s);
        return ci[0] == 1 || s.error != 0;
    });
    ZmuTaskStatus s{};
    api.TaskStatus(kTask, &s);
    out.task_error = s.error;
    api.Cd("rdcd", 3, cd.data());
    out.task_cd = cd[3];
    // Zeroed and offered as 255 of its 256 bytes, so the text is terminated even if the callee
    // fills all it was given.
    char text[256]{};
    api.TaskText(kTask, text, sizeof text - 1);
    out.task_text = text;
    Blocks(api, out);
    Recordings(api, out);
    return out;
}

// The program road over the network: a task file copied to the controller, loaded and started
// there, its end seen in its status, and the file removed again.
void ProgramRoad(const Library& lib, void* h, const std::string& task_file, const TempDir& root) {
    const auto copy =
        lib.Get<std::int32_t(void*, const char*, const char*)>("TransferFileToRemoteSystem");
    const auto load = lib.Get<std::int32_t(void*, const char*)>("txbf");
    const auto remove = lib.Get<std::int32_t(void*, const char*)>("fremoveX");
    const auto start = lib.Get<void(void*, std::int32_t)>("startcnct");
    const auto status = lib.Get<void(void*, std::int32_t, void*)>("rdcncts");
    const auto write_ci = lib.Get<void(void*, std::int32_t, std::int32_t*)>("wrci");
    const auto read_ci = lib.Get<void(void*, std::int32_t, std::int32_t*)>("rdci");
    // A directory apart from the service's root, so that road.CNC can be present there only
    // through the transfer.
    TempDir local;
    std::filesystem::copy_file(task_file, local / "road.CNC");
    ASSERT_EQ(copy(h, (local / "road.CNC").c_str(), "road.CNC"), 0);
    ASSERT_EQ(load(h, "road.CNC"), 0);
    // The zeros clear CI 0, which the task run by Program left at 1; otherwise the wait would end
    // before this start had any effect.
    std::vector<std::int32_t> ci(1000);
    write_ci(h, 0, ci.data());
    start(h, kTask);
    ZmuTaskStatus s{};
    EXPECT_TRUE(Eventually([&] {
        read_ci(h, 0, ci.data());
        status(h, kTask, &s);
        return ci[0] == 1 || s.error != 0;
    }));
    EXPECT_EQ(ci[0], 1);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(remove(h, "road.CNC"), 0);
    // Looks into the service's root directly, so the removal is confirmed on disk and not only by
    // the result of the call.
    EXPECT_FALSE(std::filesystem::exists(root / "road.CNC"));
}

// Global because the error routine is a plain function pointer with no argument through which a
// test object could be passed.
std::vector<std::string> failures;
std::int32_t CountFailure(std::int32_t status, const char* name) {
    failures.push_back(std::string(name) + ": " + std::to_string(status));
    return 0;
}

class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        card_ = std::to_string(cards_[0]);
        // Set before the first child process is started and before either library is loaded.
        setenv("ZMU_VCARDS", card_.c_str(), 1);
        // The steps depend on each other: this one produces system.dat in root_, which the
        // compiler run below reads to turn task.src into task.CNC.
        Child parmake({PARMAKE, "ZMU7100", "SRV", "DIN"}, {}, root_.path());
        ASSERT_EQ(parmake.Wait(60000), 0) << parmake.output();
        system_ = (root_ / "system.dat").string();
        std::ofstream(root_ / "task.src") << TaskSource();
        // The content is deliberately no image. The test does not expect a particular boot result,
        // only the same one from both libraries.
        std::ofstream(root_ / "boot.img") << "not an image the card loads";
        Child kvcc({KVCC, "--sysdat", system_, "--axes", std::to_string(kAxes), "--task",
                    std::to_string(kTask), (root_ / "task.src").string()},
                   {}, root_.path());
        ASSERT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
        task_ = (root_ / "task.CNC").string();
    }

    // A fresh board program on the test's card.
    void StartBoard() {
        // The old process must be gone before the new one starts, as both use the same card;
        // assigning directly would start the new one first.
        board_.reset();
        board_ = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card_, "--time", "paced"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        ASSERT_TRUE(board_->WaitFor("card " + card_ + " running", 60000)) << board_->output();
    }
    void StopBoard() {
        board_->Kill(SIGTERM);
        // Waits for the process to end after the signal, so the card is no longer in use when the
        // next board is started.
        board_->Wait(60000);
        board_.reset();
    }

    ClaimedCards cards_{1};
    std::string card_;
    TempDir state_, root_;
    std::string system_, task_;
    // Declared last and so destroyed first: if a test leaves early, the board object goes before
    // the directories and the card claim it depends on.
    std::unique_ptr<Child> board_;
};

TEST_F(NetworkTest, SameProgramSameResultsOverPciAndOverTheService) {
    Results pci, web;
    {
        StartBoard();
        Library lib(ZMUT5_LIBRARY);
        ASSERT_TRUE(lib.ok()) << dlerror();
        lib.Get<void(std::int32_t)>("MsgToScreen")(0);
        PciApi api{lib, system_, task_};
        api.boot_file = (root_ / "boot.img").string();
        pci = Program(api);
        // Booting comes after everything else in both runs, so it cannot influence the results
        // gathered by Program.
        pci.boot = api.Boot();
        api.Close();
        StopBoard();
    }
    {
        StartBoard();
        // Port 0 lets the system choose a free port. The server's first output line is awaited,
        // and the number is taken from its output.
        Child server({TESTSRV, "--card", card_, "--root", root_.path().string(), "--port", "0"});
        ASSERT_TRUE(server.WaitFor("\n", 30000)) << server.output();
        const int port = ListeningPort(server);
        ASSERT_NE(port, 0) << server.output();
        const std::string url = "http://127.0.0.1:" + std::to_string(port);
        Library lib(ZMUT5X_LIBRARY);
        ASSERT_TRUE(lib.ok()) << dlerror();
        void* h = nullptr;
        ASSERT_EQ(
            (lib.Get<std::int32_t(const char*, std::int32_t, const char*, std::int32_t, void**)>(
                "ZmuT5XOpen")(url.c_str(), 0, kDevice, 10, &h)),
            0);
        // Installed before the first operation, because most calls in WebApi return nothing and a
        // failure would otherwise be lost.
        lib.Get<void(void*, std::int32_t (*)(std::int32_t, const char*))>(
            "ZMUT5_SetDllErrorRoutine")(h, &CountFailure);
        WebApi api{lib, h};
        web = Program(api);
        ProgramRoad(lib, h, task_, root_);
        // Every path above went through the service without a failed call.
        EXPECT_TRUE(failures.empty()) << failures.front();
        // Runs after the check on failures, so an error reported for the unusable image is not
        // counted there.
        web.boot = api.Boot();
        EXPECT_EQ(lib.Get<std::int32_t(void*)>("ZmuT5Close")(h), 0);
        StopBoard();
    }
    // These checks against fixed values keep two runs that fail in the same way from passing as
    // equal.
    EXPECT_EQ(pci.init, 0) << pci;
    EXPECT_EQ(pci.download, 0) << pci;
    EXPECT_TRUE(pci.task_ended) << pci;
    EXPECT_EQ(pci.ci, 12345);
    EXPECT_EQ(pci.cd, 2.5);
    EXPECT_EQ(pci.sample_result, 1) << pci;
    EXPECT_GT(pci.sample_time, 0) << pci;
    EXPECT_EQ(pci.os_running, 1) << pci;
    EXPECT_EQ(pci.filter, (std::array<double, 6>{0.75, 0.125, 0.0625, 1.5, 0.25, 0.5})) << pci;
    EXPECT_EQ(pci.cd_block[7], 2.5) << pci;
    EXPECT_EQ(pci.common_write, 0) << pci;
    EXPECT_EQ(pci.common_read, 0) << pci;
    EXPECT_EQ(pci.common[5], 16) << pci;
    // Compared one by one so that a failure names the block that differs; the comparison of the
    // whole records at the end covers the remaining fields.
    EXPECT_EQ(pci.filter, web.filter);
    EXPECT_EQ(pci.parameters, web.parameters);
    EXPECT_EQ(pci.ci_block, web.ci_block);
    EXPECT_EQ(pci.cd_block, web.cd_block);
    EXPECT_EQ(pci.header, web.header);
    EXPECT_EQ(pci.common, web.common);
    EXPECT_EQ(pci.common_write, web.common_write);
    EXPECT_EQ(pci.common_read, web.common_read);
    EXPECT_EQ(pci.env_result, web.env_result) << pci.env_text << " / " << web.env_text;
    EXPECT_EQ(pci.secure, web.secure);
    EXPECT_EQ(pci.option, web.option);
    EXPECT_EQ(pci.scanner, web.scanner);
    EXPECT_EQ(pci.scanner_result, web.scanner_result);
    EXPECT_EQ(pci.recording_headers, web.recording_headers);
    EXPECT_EQ(pci.recording_written, web.recording_written);
    EXPECT_EQ(pci.status_head, web.status_head);
    EXPECT_TRUE(web.status_written);
    EXPECT_EQ(pci.boot, web.boot);
    EXPECT_EQ(pci, web) << "pci: " << pci << "\nweb: " << web;
}

}  // namespace
