// parmake: the generator of a default SYSTEM.DAT (and, for the older models, AXDE.DAT).
//
// Every axis gets the same parameter set, chosen by a motor set; only the names differ.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "zmu/sysdata/axde.h"
#include "zmu/sysdata/fileheader.h"
#include "zmu/sysdata/records.h"

namespace zmu::sysdata {

// Motor sets, numbered as the generator numbers them.
enum MotorSet : int {
    kMotorSetNeutral = 0,  // no motor-set word: a neutral servo set
    kMotorSetSrv = 1,      // servo motors F12M4H, 12-bit D/A
    kMotorSetStp = 2,      // stepper motors
    kMotorSetSrv14 = 3,    // servo motors F12M4H, 14-bit D/A
    kMotorSetSrv14Fh = 4,  // servo motors 3557, 14-bit D/A
    kMotorSetSrv16 = 5,    // servo motors F12M4H, 16-bit D/A
    kMotorSetSrv16Fh = 6,  // servo motors 3557, 16-bit D/A
};

struct ParmakeOptions {
    ModelCode model = kModelZmu7100;
    int motorSet = kMotorSetNeutral;
    bool diag = false;        // all outputs set in the reset state (ZMU-9, ZMU-9000)
    bool din = false;         // DIN 66025 axis names
    bool nofunc = false;      // no special functions on the I/O (ZMU-9, ZMU-9000)
    bool overwrite = false;   // replace existing files
    bool printSizes = false;  // print the record sizes and stop
};

// Reads the command-line words, case-insensitively, from the last to the first; a word read later
// replaces an earlier one of the same kind, so the word nearest the start of the line wins.
// False at the first unknown word.
bool ParseParmakeWords(std::span<const std::string_view> words, ParmakeOptions& options);

// The first word of the command line that is no option word, if any.
std::optional<std::string_view> UnknownParmakeWord(std::span<const std::string_view> words);

// The default system data for the options, with the header of the generator (task number 0,
// first name "system.dat", the model's identification text and `dateText`).
SystemData GenerateSystemData(const ParmakeOptions& options, std::string_view dateText);

// The generator's AXDE.DAT record: the motor set's jog acceleration and velocity for the sets
// SRV, SRV14, SRV16 and STP, else 1.0.
AXDE GenerateAxde(int motorSet);

// The generator's packing of the I/O words, the same for every model: `axflags` from the AXIS
// record (bit 3 only for `ndxpol` = 1, no latch bit), `mtcopy` left 0, inputs 0..8 and outputs
// 0..8 packed as for the narrow I/O set, `dosignbits` left 0.
void PackIoWordsGenerator(const AXIS& axis, const DIGINPUTS& inputs, const DIGOUTPUTS& outputs,
                          AXISCOM& axiscom);

// The whole program: banner, words, existence test, files written into `dir`, messages to `out`.
// Returns the exit code: 0 after generation and after SSIZE, 1 after the usage text, when an
// existing file blocks generation and when a file could not be written. With `notes`, an
// existing file that blocks generation is followed there by a line that names the word OVW.
int RunParmake(std::span<const std::string_view> words, const std::filesystem::path& dir,
               std::FILE* out, std::FILE* notes = nullptr);

// The fixed usage text: "Call: parmake32 [options]" and one line per word.
std::string_view ParmakeUsageText();

}  // namespace zmu::sysdata
