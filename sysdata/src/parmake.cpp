/*
 * Builds a default system file, and for some models an AXDE file, from a few command words.
 * RunParmake turns the words into ParmakeOptions, resolves both target paths, stops if a target
 * exists without OVW, and then calls WriteGeneratedFiles. GenerateSystemData prepares one axis
 * from a row of kMotorSets, copies it to the whole axis range and derives the bit words of each
 * copy from its input and output tables. The tables are constants, so a run keeps no state beyond
 * its options.
 */
#include "zmu/sysdata/parmake.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text.h"
#include "zmu/sysdata/files.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::sysdata {

namespace {

constexpr std::string_view kGeneratorFileName = "system.dat";

// One row of kMotorSets, filled by position, so a field moved here must move in the rows too. The
// values jac, jvl, hac, hvl and sdec go only into the val of their groups; the other members of
// those groups stay 0.
struct MotorSetValues {
    std::int32_t mt;
    double kp, ki, kd, kpl, kfca, kfcv;
    double jac, jvl, hac, hvl, sdec;
    std::int16_t prdu;
};

// Indexed by MotorSet. The 14- and 16-bit F12M4H sets are the 12-bit gains times 4 and 16.
constexpr std::array<MotorSetValues, 7> kMotorSets = {{
    {kMotorTypeServo, 1.0, 0, 0, 0, 0, 0, 250, 50, 250, 5, 250, wire::kUnitCounts},
    {kMotorTypeServo, 8.2, 250, 0.063, 0.5, 100, 0.45, 250, 50, 250, 5, 250, wire::kUnitMm},
    {kMotorTypeStepper, 0.04, 0, 0, 0, 0, 0, 200, 20, 200, 5, 200, wire::kUnitSteps},
    {kMotorTypeServo, 32.8, 1000, 0.252, 0.5, 400, 1.8, 250, 50, 250, 5, 250, wire::kUnitMm},
    {kMotorTypeServo, 731, 18375, 5.81, 0, 15825, 0, 150, 50, 150, 5, 50, wire::kUnitMm},
    {kMotorTypeServo, 131.2, 4000, 1.008, 0.5, 1600, 7.2, 250, 50, 250, 5, 250, wire::kUnitMm},
    {kMotorTypeServo, 731, 18375, 5.81, 0, 15825, 0, 150, 50, 150, 5, 50, wire::kUnitMm},
}};

// Names in axis order. There are 18 of them but 26 axes in a V2.60 file, so GenerateSystemData
// gives axes 19 to 26 an empty name.
constexpr std::array<std::string_view, 18> kDinAxisNames = {"X",  "Y",  "Z",  "A",  "B",  "C",
                                                            "X1", "Y1", "Z1", "A1", "B1", "C1",
                                                            "X2", "Y2", "Z2", "A2", "B2", "C2"};

// One command word. The member value counts for motor-set and model words, flag for Flag words,
// where it must not be null because ParseParmakeWords writes through it. The text has to be upper
// case, as it is compared with the upper-cased input.
struct Word {
    std::string_view text;
    enum Kind { MotorSetWord, ModelWord, Flag } kind;
    int value;
    bool ParmakeOptions::*flag;
};

constexpr std::array<Word, 17> kWords = {{
    {"SRV", Word::MotorSetWord, kMotorSetSrv, nullptr},
    {"SRV14", Word::MotorSetWord, kMotorSetSrv14, nullptr},
    {"SRV14FH", Word::MotorSetWord, kMotorSetSrv14Fh, nullptr},
    {"SRV16", Word::MotorSetWord, kMotorSetSrv16, nullptr},
    {"SRV16FH", Word::MotorSetWord, kMotorSetSrv16Fh, nullptr},
    {"STP", Word::MotorSetWord, kMotorSetStp, nullptr},
    {"DIAG", Word::Flag, 0, &ParmakeOptions::diag},
    {"DIN", Word::Flag, 0, &ParmakeOptions::din},
    {"NOFUNC", Word::Flag, 0, &ParmakeOptions::nofunc},
    {"OVW", Word::Flag, 0, &ParmakeOptions::overwrite},
    {"ZMU7T", Word::ModelWord, kModelZmu7T, nullptr},
    {"ZMU9", Word::ModelWord, kModelZmu9, nullptr},
    {"ZMU7000", Word::ModelWord, kModelZmu7000, nullptr},
    {"ZMU7100", Word::ModelWord, kModelZmu7100, nullptr},
    {"ZMU7400", Word::ModelWord, kModelZmu7400, nullptr},
    {"ZMU9000", Word::ModelWord, kModelZmu9000, nullptr},
    {"SSIZE", Word::Flag, 0, &ParmakeOptions::printSizes},
}};

constexpr const char* kUsage =
    "Call: parmake32 [options]\n"
    "    Available options:\n"
    "        ZMU7T   (generate system file -system.dat- for ZMU7T / KT-4715)\n"
    "        ZMU9    (generate system file -system.dat- for ZMU9 / KR-562)\n"
    "        ZMU7000 (generate system file -system.dat- for ZMU7000 / QLX-5101)\n"
    "        ZMU7100 (generate system file -system.dat- for ZMU7100 / QLX-5150)\n"
    "        ZMU7400 (generate system file -system.dat- for ZMU7400(C) / QLC-5101)\n"
    "        ZMU9000 (generate system file -system.dat- for ZMU9000 / KT-4760)\n"
    "        SRV (all axis with Servo-Motors F12M4H,   12bit D/A)\n"
    "        SRV14 (all axis with Servo-Motors F12M4H, 14bit D/A)\n"
    "        SRV14FH (all axis with Servo-Motors 3557, 14bit D/A)\n"
    "        SRV16 (all axis with Servo-Motors F12M4H, 16bit D/A)\n"
    "        SRV16FH (all axis with Servo-Motors 3557, 16bit D/A)\n"
    "        STP (all axis with Step-Motors)\n"
    "        DIN (use DIN66025 Axis-Names X, Y, Z, A, B, C, X1, Y1 .. C2)\n"
    "        DIAG (all outputs are on at Reset State)\n"
    "        NOFUNC (all dig. In- and Outputs have no special function)\n"
    "        OVW (overwrite system files in current directory, if exists\n";

// Tells which sets get default input and output functions and AXDE values of their own. The
// neutral set and the two FH sets get neither.
bool UsesServoOrStepperSet(int motorSet) {
    return motorSet == kMotorSetSrv || motorSet == kMotorSetSrv14 || motorSet == kMotorSetSrv16 ||
           motorSet == kMotorSetStp;
}

// Without OVW any entry of the file's name blocks generation, whatever it holds: an older
// version, a text file or a file cut short is not ours to replace without being asked.
bool ReportExisting(const std::filesystem::path& path, std::string_view name, std::FILE* out) {
    if (!EntryExists(path)) return false;
    std::fprintf(out, "File: -%s- already exists!\n", std::string(name).c_str());
    return true;
}

// The word that would have overwritten the files, with the whole command line that would.
void NoteOverwriteWord(std::span<const std::string_view> words, std::FILE* out, std::FILE* notes) {
    std::fflush(out);  // the note follows the messages on a terminal
    std::string line = "parmake";
    for (std::string_view w : words) line.append(" ").append(w);
    std::fprintf(notes, "parmake: the word OVW overwrites existing files: %s OVW\n", line.c_str());
}

// Writes SYSTEM.DAT and, with `axdePath`, AXDE.DAT, and prints one line per file. The two belong
// together: both are replaced, or neither. True when every file is in place.
bool WriteGeneratedFiles(const ParmakeOptions& options, const std::filesystem::path& systemPath,
                         const std::filesystem::path* axdePath, std::FILE* out) {
    const SystemData data = GenerateSystemData(options, CurrentDateTextB());
    const std::vector<std::uint8_t> systemBytes = EncodeSystemData(data);
    const AxdeBytes axdeBytes = EncodeAxde(GenerateAxde(options.motorSet));
    std::vector<FileToWrite> files = {{systemPath, systemBytes}};
    // SYSTEM.DAT is entry 0 and AXDE.DAT, if wanted, entry 1; written and errors are read by the
    // same index below, so written[1] may be used only when axdePath is set. Only the first
    // kAxdeGeneratorSize bytes of the encoded record are written.
    if (axdePath) files.push_back({*axdePath, std::span(axdeBytes).first(kAxdeGeneratorSize)});
    std::vector<int> errors;
    const std::vector<WriteStatus> written = WriteFilesReplacing(files, errors);
    // Say why each file is not in place: a target that is no regular file (never replaced, OVW
    // or not), a full or read-only file system, a file this user may not write.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (written[i] != WriteStatus::Ok)
            std::fprintf(stderr, "parmake: %s %s\n", files[i].path.filename().c_str(),
                         files::WriteFailureText(files[i].path, written[i], errors[i]).c_str());

    // A failed close prints two lines, this one and the failure line below, since CloseFailed is
    // not Ok either.
    if (written[0] == WriteStatus::CloseFailed)
        std::fprintf(out, "error at close of %s\n", kGeneratorFileName.data());
    if (written[0] == WriteStatus::Ok) {
        std::fprintf(out, "File: -%s- generated (%s)!\n", kGeneratorFileName.data(),
                     std::string(TextField(data.header.identification)).c_str());
    } else {
        std::fprintf(out, "File: -%s- could not be generated!\n", kGeneratorFileName.data());
    }
    if (axdePath) {
        std::fprintf(out,
                     written[1] == WriteStatus::Ok ? "File: -%s- generated!\n"
                                                   : "File: -%s- could not be generated!\n",
                     kAxdeFileName.data());
    }
    return std::ranges::all_of(written, [](WriteStatus s) { return s == WriteStatus::Ok; });
}

}  // namespace

// Returns the leftmost word that is not in kWords, spelled as typed. The view points into the
// caller's text and lasts no longer than that.
std::optional<std::string_view> UnknownParmakeWord(std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
        const std::string upper = text::ToUpper(word);
        if (std::ranges::none_of(kWords, [&](const Word& w) { return w.text == upper; }))
            return word;
    }
    return std::nullopt;
}

// Words are applied from right to left, so the leftmost of several motor-set or model words wins:
// for SRV STP the stepper set is stored first and SRV then replaces it. Flags can only be switched
// on. When an unknown word gives false, the words to its right have already changed the options.
bool ParseParmakeWords(std::span<const std::string_view> words, ParmakeOptions& options) {
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        const std::string upper = text::ToUpper(*it);
        const Word* match = nullptr;
        for (const Word& w : kWords)
            if (w.text == upper) match = &w;
        if (!match) return false;
        switch (match->kind) {
            case Word::MotorSetWord:
                options.motorSet = match->value;
                break;
            case Word::ModelWord:
                options.model = static_cast<ModelCode>(match->value);
                break;
            case Word::Flag:
                options.*(match->flag) = true;
                break;
        }
    }
    return true;
}

// The generator's form of the bit words differs from PackIoWords: mtcopy stays 0, ndxpol counts
// only when it is exactly 1, dosignbits is not touched, and nine inputs and nine outputs are read
// whatever the model. With the generator's presets, inputs 0 to 7 at 1 and input 8 at 0, dinvbits
// becomes 0xFF.
void PackIoWordsGenerator(const AXIS& axis, const DIGINPUTS& inputs, const DIGOUTPUTS& outputs,
                          AXISCOM& c) {
    c.axflags = 0;
    c.reserved517 = 0;
    c.mtcopy = 0;
    if (axis.mt == kMotorTypeStepper) c.axflags |= wire::kAxflagStepper;
    if (axis.invcntdir == 1) c.axflags |= wire::kAxflagCountDirInverted;
    if (axis.invmotcom == 1) c.axflags |= wire::kAxflagMotorCommandInverted;
    if (axis.ndxpol == 1) c.axflags |= wire::kAxflagIndexNegative;
    if (axis.useenc == 1) c.axflags |= wire::kAxflagStepperUsesEncoder;

    c.dinvbits = c.doinitbits = c.dopaebits = c.doipbits = c.dompebits = 0;
    for (int n = 0; n < 9; ++n)
        if (inputs[n] == 1) c.dinvbits |= 1u << n;
    // Entry k holds the function of an output and entry kOutputResetEntry + k its reset state;
    // both use the same bit.
    for (int k = 0; k < 9; ++k) {
        const std::uint32_t bit = 1u << NarrowOutputBit(k);
        if (outputs[kOutputResetEntry + k] == 1) c.doinitbits |= bit;
        if (outputs[k] == kDoPae) c.dopaebits |= bit;
        if (outputs[k] == kDoIp) c.doipbits |= bit;
        if (outputs[k] == kDoMpe) c.dompebits |= bit;
    }
}

SystemData GenerateSystemData(const ParmakeOptions& options, std::string_view dateText) {
    // A motor set outside the table becomes the neutral one, which keeps the index within
    // kMotorSets. The special cases below test setIndex, not the raw option.
    const int setIndex =
        (options.motorSet >= 0 && options.motorSet < static_cast<int>(kMotorSets.size()))
            ? options.motorSet
            : kMotorSetNeutral;
    const MotorSetValues& set = kMotorSets[static_cast<std::size_t>(setIndex)];

    // Base parameter set with the motor set applied.
    AXISCOM c{};
    c.kp = set.kp;
    c.ki = set.ki;
    c.kd = set.kd;
    c.kpl = set.kpl;
    c.kfca = set.kfca;
    c.kfcv = set.kfcv;
    c.gf = {1.0, 0.0, wire::kUnitMm, wire::kUnitRev};
    c.slsp = {1000.0, 0.0, wire::kSlspSlits, wire::kUnitRev};
    c.jac.val = set.jac;
    c.jvl.val = set.jvl;
    c.hac.val = set.hac;
    c.hvl.val = set.hvl;
    c.sdec.val = set.sdec;
    c.mcpmax = 10.0;
    c.mcpmin = -10.0;
    c.prdu = set.prdu;
    if (setIndex == kMotorSetSrv14Fh || setIndex == kMotorSetSrv16Fh) c.slsp.val = 500.0;
    if (setIndex == kMotorSetStp) c.slsp.uden = wire::kSlspPulses;

    AXIS a{};
    a.mt = set.mt;
    a.at = 0;
    a.dispprec = setIndex == kMotorSetStp ? 0 : 3;

    DIGINPUTS in{};
    DIGOUTPUTS out{};
    // Models without narrow I/O keep both tables at zero, so NOFUNC and DIAG change nothing for
    // them.
    if (HasNarrowIo(options.model)) {
        for (int n = 0; n < 8; ++n) in[n] = 1;
        // NOFUNC drops the functions of four inputs and one output but leaves the input entries at
        // 1, so dinvbits is the same with and without it.
        if (UsesServoOrStepperSet(setIndex) && !options.nofunc) {
            c.sfi[0] = wire::kSfiLslSma;
            c.sfi[1] = wire::kSfiLsrSma;
            c.sfi[2] = wire::kSfiRef;
            c.sfi[7] = wire::kSfiDr;
            out[8] = kDoPae;
        }
        if (options.diag)
            for (int k = 0; k <= 8; ++k) out[kOutputResetEntry + k] = 1;
    }

    SystemData data{};
    std::string_view ident = IdentificationText(FileKind::SystemData, options.model);
    if (ident.empty()) ident = IdentificationText(FileKind::SystemData, kModelZmu9);
    data.header = MakeFileHeader(0, kGeneratorFileName, "", ident, dateText);

    for (std::size_t i = 0; i < SystemData::kAxes; ++i) {
        // The copies come first: packing writes its words into this axis's AXISCOM, and assigning
        // c afterwards would wipe them out.
        data.axiscom[i] = c;
        data.axis[i] = a;
        data.diginputs[i] = in;
        data.digoutputs[i] = out;
        if (options.din) {
            SetAxisName(data.axis[i], i < kDinAxisNames.size() ? kDinAxisNames[i] : "");
        } else {
            SetAxisName(data.axis[i], "A" + std::to_string(i + 1));
        }
        PackIoWordsGenerator(data.axis[i], data.diginputs[i], data.digoutputs[i], data.axiscom[i]);
    }

    SetTextField(data.board.name, "ZMUTSR");
    data.board.notMaster = 0;
    data.board.ioBase = 0x300;
    data.board.interrupt = 3;
    data.board.value = 96;
    return data;
}

// The motor set is used as an index only after UsesServoOrStepperSet has accepted it, so a value
// outside the table ends in the default record. SRV passes 250 and 50, STP 200 and 20; the FH sets
// get the default although their rows hold 150 and 50.
AXDE GenerateAxde(int motorSet) {
    if (!UsesServoOrStepperSet(motorSet)) return MakeAxde();
    const MotorSetValues& set = kMotorSets[static_cast<std::size_t>(motorSet)];
    return MakeAxde(set.jac, set.jvl);
}

std::string_view ParmakeUsageText() {
    return kUsage;
}

// Returns 0 when the files were written or the sizes printed, and 1 after the usage text, for an
// existing file or for a failed write. A null notes drops the hint about OVW.
int RunParmake(std::span<const std::string_view> words, const std::filesystem::path& dir,
               std::FILE* out, std::FILE* notes) {
    std::fputs("\nZR System File Generator Rev. 2.60\n", out);

    ParmakeOptions options;
    if (!ParseParmakeWords(words, options)) {
        std::fputs(kUsage, out);
        return 1;
    }
    // SSIZE ends the run before a path is looked at, so no file is written whatever the other
    // words ask for.
    if (options.printSizes) {
        std::fprintf(out, "   AXISCOM: %5i\n", static_cast<int>(sizeof(AXISCOM)));
        std::fprintf(out, "      AXIS: %5i\n", static_cast<int>(sizeof(AXIS)));
        std::fprintf(out, "     BOARD: %5i\n", static_cast<int>(sizeof(BOARD)));
        std::fprintf(out, " DIGINPUTS: %5i\n", static_cast<int>(sizeof(DIGINPUTS)));
        std::fprintf(out, "DIGOUTPUTS: %5i\n", static_cast<int>(sizeof(DIGOUTPUTS)));
        return 0;
    }

    const bool withAxde = IsOlderGeneration(options.model);
    // Resolving first means that an existing SYSTEM.DAT is reported or replaced under its own
    // spelling, instead of getting a second file beside it that differs only in case.
    const std::filesystem::path systemPath = ResolveFileName(dir / std::string(kGeneratorFileName));
    const std::filesystem::path axdePath = ResolveFileName(dir / std::string(kAxdeFileName));

    if (!options.overwrite) {
        // Both checks run before either result is used, so the user sees both existing files at
        // once. An AXDE.DAT alone also blocks the system file.
        const bool systemExists = ReportExisting(systemPath, kGeneratorFileName, out);
        const bool axdeExists = withAxde && ReportExisting(axdePath, kAxdeFileName, out);
        if (systemExists || axdeExists) {
            if (notes != nullptr) NoteOverwriteWord(words, out, notes);
            return 1;
        }
    }

    return WriteGeneratedFiles(options, systemPath, withAxde ? &axdePath : nullptr, out) ? 0 : 1;
}

}  // namespace zmu::sysdata
