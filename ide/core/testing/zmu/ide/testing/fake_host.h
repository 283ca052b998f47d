// A host library for tests: answers as a controller with the settings below and records the
// calls it gets.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zmu/ide/connection.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::ide::fakes {

// The settings are plain public fields read at the time of each call, so a test can change them
// between two steps. Most calls append a line of text to the list; CardSelect, SetDllErrorRoutine,
// rdaxst, rdifs and rdNumDigIO leave no line.
class FakeHost : public HostApi {
  public:
    // Settings of the fake.
    bool system_file_exists = true;
    std::string identification = "SYSFILE ZMU-7100 V2.60";
    int load_result = 1;
    int cards = 1;
    std::int32_t init_result = 0;
    std::string os_text = "OS ZMU-7100 V2.60";
    std::int32_t axes = 4;
    std::int32_t open_result = 0;
    bool open_hands_back_handle = false;  // a failed open that still returns a record
    std::int32_t transfer_result = 0;
    std::map<int, std::int32_t> axis_status;
    std::int32_t interface_status = 0;

    // What happened.
    std::vector<std::string> calls;
    int selected = 0;
    // Raised by an open that hands back a handle and lowered by each close, so a test can expect 0
    // at the end. One close too many shows as -1.
    int handles_open = 0;

    int LoadZmuLibrary(int model, bool web) override {
        calls.push_back("LoadZmuLibrary " + std::to_string(model) + (web ? " web" : ""));
        return load_result;
    }
    void UnloadZmuLibrary() override { calls.push_back("Unload"); }
    void ReportLibraryLoadError(int) override { calls.push_back("ReportLibraryLoadError"); }
    void CheckDllVersion() override { calls.push_back("CheckDllVersion"); }
    bool LoadSystemData(void* handle, const std::string& name, sysdata::SystemData& data) override {
        calls.push_back(std::string("LoadSystemData ") + (handle ? "remote " : "") + name);
        if (!system_file_exists) return false;
        // Only the header is filled; the rest of the data stays as the caller passed it.
        data.header = sysdata::MakeFileHeader(0, "system.dat", "", identification, "");
        return true;
    }
    std::int32_t CardSelect(std::int32_t index) override {
        // With one card, index 0 is the only valid one. A refused index leaves the previous
        // selection, which the InitZmuSystem3 line then shows.
        if (index < 0 || index >= cards) return -1;
        selected = index;
        return 0;
    }
    std::int32_t InitZmuSystem3(wire::AxisRecord*, OsInfoBlock* info, const char*) override {
        calls.push_back("InitZmuSystem3 card " + std::to_string(selected));
        // The info block is filled even when init_result reports a failure.
        fill(info);
        return init_result;
    }
    bool ZmuClose() override {
        calls.push_back("ZmuClose");
        return true;
    }
    std::int32_t ZmuT5XOpen(const char*, const char* device, std::int32_t, void** handle) override {
        calls.push_back(std::string("ZmuT5XOpen ") + device);
        // The handle must be null on entry; one still in use is refused with 502 and left
        // unchanged.
        if (*handle) return 502;
        // Opening the device "/" succeeds whatever open_result says, so a test can let the first
        // probe pass and a later open fail.
        const bool first_probe = std::string(device) == "/";
        // With open_hands_back_handle set, a failed open still counts as an open handle, and the
        // caller has to close it to bring the count back to 0.
        if (first_probe || open_result == 0 || open_hands_back_handle) {
            *handle = this;
            ++handles_open;
        }
        return first_probe ? 0 : open_result;
    }
    bool ZmuT5Close(void*) override {
        calls.push_back("ZmuT5Close");
        --handles_open;
        return true;
    }
    std::int32_t InitZmuSystem(void*, wire::AxisRecord*, OsInfoBlock* info,
                               const char* file) override {
        calls.push_back(std::string("InitZmuSystem ") + file);
        fill(info);
        return init_result;
    }
    std::int32_t TransferFileToRemoteSystem(void*, const char* local, const char* remote) override {
        // Only the names are recorded; no file is read or copied.
        calls.push_back(std::string("Transfer ") + local + " " + remote);
        return transfer_result;
    }
    std::int32_t fremoveX(void*, const char* remote) override {
        calls.push_back(std::string("fremoveX ") + remote);
        return 0;
    }
    void SetDllErrorRoutine(void*, DllErrorRoutine routine) override { error_routine = routine; }
    std::int32_t rdaxst(void*, wire::AxisRecord* r) override {
        // An axis without an entry reads as 0, and the count() test keeps the lookup from adding
        // one to the map.
        r->axst = axis_status.count(r->an) ? axis_status[r->an] : 0;
        return 0;
    }
    std::int32_t rdifs(void*, wire::AxisRecord* r) override {
        r->ifs = interface_status;
        return 0;
    }
    // Returns 1 without writing through the pointer, so the caller's value stays as it was.
    std::int32_t rdNumDigIO(void*, std::int32_t*) override { return 1; }
    std::int32_t wrci(void*, std::int32_t index, std::int32_t* values) override {
        // The index is applied to the pointer, so values must be the start of the whole array and
        // not the single element. Index 2 holding 7 is recorded as "wrci 2 7".
        calls.push_back("wrci " + std::to_string(index) + " " + std::to_string(values[index]));
        return 0;
    }
    std::int32_t wrcd(void*, std::int32_t index, double* values) override {
        // std::to_string prints six decimals, so 1.5 is recorded as "1.500000" and expected texts
        // must match that.
        calls.push_back("wrcd " + std::to_string(index) + " " + std::to_string(values[index]));
        return 0;
    }
    std::int32_t startcnct(void*, std::int32_t task) override {
        calls.push_back("startcnct " + std::to_string(task));
        return 0;
    }
    std::int32_t stopcnct(void*, std::int32_t task) override {
        calls.push_back("stopcnct " + std::to_string(task));
        return 0;
    }

    DllErrorRoutine error_routine = nullptr;

  private:
    void fill(OsInfoBlock* info) const {
        // Clearing first leaves the last byte of the text at zero, since the copy stops one short
        // of the array. A longer os_text is cut off but still terminated.
        std::memset(info, 0, sizeof *info);
        std::strncpy(info->text, os_text.c_str(), sizeof info->text - 1);
        info->NumberOfAxes = axes;
        info->SystemDataLoaded = 1;
    }
};

}  // namespace zmu::ide::fakes
