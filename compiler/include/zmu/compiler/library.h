// The compiler as the library `kvc` offers it: settings that stay in force for every later
// compile, the compile entry that prepares a compile (output names, system data, model code,
// axis names) and the read-back of the last compile's messages.
//
// One Library holds one compiler; it is not reentrant. The exported C functions (kvc.h) use one
// instance and serialise their calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zmu/compiler/driver.h"
#include "zmu/compiler/session.h"

namespace zmu::compiler {

enum class Language { Qpl, Din };

// Longest path the path setters take.
inline constexpr std::size_t kSettingPathMax = 250;
inline constexpr std::size_t kSystemDatPathMax = 255;
// A compile of a DIN 66025 part program always carries this task number.
inline constexpr std::int32_t kDinTask = 3;

// Names a compile writes: the output path and the bare names of the header.
struct OutputNames {
    std::string path;
    std::string sourceName;
    std::string outputName;
};

// The extension of a task code file that a compile names after its source; the development
// environment's compile names its output the same way.
inline constexpr const char* kTaskFileExtension = ".CNC";

// The output of `source`: `outputSetting` when it is not empty, else the source's directory
// and name with the extension replaced by ".CNC". Paths may use '\' and a drive letter; an
// existing directory is found without regard to case.
OutputNames DeriveOutputNames(const std::string& source, const std::string& outputSetting);

class Library {
  public:
    struct Settings {
        std::string systemDat = "SYSTEM.DAT";
        std::string preInclude;
        std::string postInclude;
        std::string output;  // empty: derived from the source
        std::int32_t taskNumber = 0;
        std::int32_t ipolAxes = 0;  // 0: all axes
        bool lineNumbers = true;
        bool caseInsensitiveDin = false;
        double trac = 10.0;
        double trvl = 1.0;
        const void* units = nullptr;
        std::int32_t unitCode = 0;
        const void* userSpecCode = nullptr;
        std::uint32_t outputSizeLimit = 0;  // 0: no limit (see CompileOptions)
    };

    Library();

    // Compiles (or checks) `source` for `axes` axes. Returns 0 on success (warnings allowed),
    // else the code of the first message.
    std::int32_t Compile(const char* source, std::int32_t axes, Language language,
                         CompileMode mode);

    const ErrorRecorder& Messages() const { return session_.errors(); }
    const Settings& settings() const { return settings_; }
    // Model code of the last system-data file read (0 before any).
    sysdata::ModelCode Model() const { return model_; }
    // Output path of the last compile.
    const std::string& LastOutput() const { return lastOutput_; }

    void DefIpolAxis(std::int32_t mask) { settings_.ipolAxes = mask; }
    // The path setters return false and keep the old value for a path that is too long.
    bool SetSystemDatName(const char* path);
    bool SetPreIncFileName(const char* path);
    bool SetPostIncFileName(const char* path);
    bool SetCncFileName(const char* path);
    void SetUnits(const void* table, std::int32_t code);
    void SetTaskNum(std::int32_t task) { settings_.taskNumber = task; }
    void SetTRVL(double value) { settings_.trvl = value; }
    void SetTRAC(double value) { settings_.trac = value; }
    void UseLineNumbers(bool on) { settings_.lineNumbers = on; }
    void SetCaseInsensitive(bool on) { settings_.caseInsensitiveDin = on; }
    void SetUserSpecCode(const void* table) { settings_.userSpecCode = table; }
    // Largest output of the next compiles in bytes (0: no limit).
    void SetOutputSizeLimit(std::uint32_t bytes) { settings_.outputSizeLimit = bytes; }

    // Axis name `axis` (0..25) of the system-data file, read anew: the axis number, -1 out of
    // range (`name` emptied), -2 when the file cannot be read (`name` untouched). `name` takes
    // at least 12 bytes.
    std::int32_t GetSymAxisName(std::int32_t axis, char* name) const;

    Session& session() { return session_; }

  private:
    Session session_;
    Settings settings_;
    sysdata::ModelCode model_ = sysdata::kModelUnknown;
    std::string lastOutput_;
};

}  // namespace zmu::compiler
