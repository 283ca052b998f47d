/*
 * Loads, checks and saves system files, derives the packed input and output words of each axis,
 * and gives names to the codes in the file. Loading resolves the letter case of the name, reads at
 * most one file's length and decodes it; saving encodes the data and replaces the file. Neither
 * direction calls PackIoWords, so after a change to an axis, input or output table it has to run
 * before the save. A separate path looks at a file that is too short to load and words what its
 * header promises.
 */
#include "zmu/sysdata/systemdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace zmu::sysdata {

namespace {

// The code is the position in the table, so the order of the tables below is part of the format. A
// negative code or one past the end gives an empty view.
template <std::size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& names, std::int32_t code) {
    return (code >= 0 && static_cast<std::size_t>(code) < N) ? names[static_cast<std::size_t>(code)]
                                                             : std::string_view{};
}

constexpr std::array<std::string_view, 6> kDistanceUnits = {"mm", "inch", "m", "rev", "deg", "rad"};
constexpr std::array<std::string_view, 3> kTimeUnits = {"sec", "min", "tsample"};
constexpr std::array<std::string_view, 2> kSlspUnits = {"Slits", "Pulses"};
constexpr std::array<std::string_view, 12> kInputFunctions = {
    "NOFUNC",  "REF",     "LSL TOM", "LSL SMA", "LSL SMD", "LSR TOM",
    "LSR SMA", "LSR SMD", "EO",      "DR",      "UI",      "LP"};
constexpr std::array<std::string_view, 5> kOutputFunctions = {"NOFUNC", "PAE", "IP", "MPE",
                                                              "SIGN SPEC"};
constexpr std::array<std::string_view, 4> kStopModes = {"NOFUNC", "TOM", "SMA", "SMD"};

}  // namespace

// Decodes into a local first, so data keeps its old content unless the result is Ok. Only a
// minimum size is checked here.
LoadStatus DecodeSystemData(std::span<const std::uint8_t> bytes, SystemData& data) {
    if (bytes.size() < SystemData::kFileSize) return LoadStatus::NotASystemFile;
    SystemData loaded{};
    if (Decode(bytes, loaded) || !IsSystemFile(loaded.header)) return LoadStatus::NotASystemFile;
    data = loaded;
    return LoadStatus::Ok;
}

std::vector<std::uint8_t> EncodeSystemData(const SystemData& data) {
    return Encode(data);
}

// Reads no more than kFileSize bytes, so anything behind them in a longer file is ignored. A
// failed read is reported as NotFound.
LoadStatus LoadSystemData(const std::filesystem::path& path, SystemData& data) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFilePrefix(ResolveFileName(path), SystemData::kFileSize, bytes))
        return LoadStatus::NotFound;
    return DecodeSystemData(bytes, data);
}

namespace {

// The sizes of the system-file formats whose header is the 1024-byte area, by the version its
// identification names.
struct FormatSize {
    std::string_view version;
    std::size_t bytes;
};
constexpr FormatSize kFormatSizes[] = {
    {"V2.60", SystemData::kFileSize},
    {"V2.50", SystemDataV250::kFileSize},
};

// The words of "SYSFILE MODEL VERSION" after the kind word; false for another text.
bool SysfileWords(std::string_view id, std::string& model, std::string& version) {
    // For "SYSFILE ZMU-9 V2.60" the model is ZMU-9 and the version V2.60; text after a further
    // space is dropped. Two spaces after the model leave an empty version and give false, though
    // model has been set by then.
    constexpr std::string_view kKind = "SYSFILE ";
    if (!id.starts_with(kKind)) return false;
    id.remove_prefix(kKind.size());
    const std::size_t space = id.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    model = std::string(id.substr(0, space));
    id.remove_prefix(space + 1);
    version = std::string(id.substr(0, id.find(' ')));
    return !version.empty();
}

}  // namespace

// Reports a file only when its header is complete, names a version in kFormatSizes and promises
// more bytes than the file has. A file that cannot be opened, an unknown version or a file of full
// length gives nullopt. The path is used as given, without a search for another letter case.
std::optional<CutShortFile> FindCutShortSystemFile(const std::filesystem::path& path) {
    const int fd = files::OpenRegularFile(path);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    FileHeader header{};
    // The header's fields are read whole or not at all: a file cut within them states nothing.
    const ssize_t got = ::fstat(fd, &st) == 0 ? ::pread(fd, &header, sizeof header, 0) : -1;
    ::close(fd);
    CutShortFile cut;
    if (got != static_cast<ssize_t>(sizeof header) ||
        !SysfileWords(TextField(header.identification), cut.model, cut.version))
        return std::nullopt;
    for (const FormatSize& f : kFormatSizes) {
        if (f.version != cut.version) continue;
        cut.size = static_cast<std::uintmax_t>(st.st_size);
        cut.stated = f.bytes;
        if (cut.size < cut.stated) return cut;
    }
    return std::nullopt;
}

std::string CutShortWords(const CutShortFile& file) {
    return "truncated: it holds " + std::to_string(file.size) + " of the " +
           std::to_string(file.stated) + " bytes of a " + file.version + " system file of a " +
           file.model + ", as its header states";
}

WriteStatus SaveSystemData(const std::filesystem::path& path, const SystemData& data) {
    return WriteFileReplacing(ResolveFileName(path), EncodeSystemData(data));
}

std::string_view AxisName(const AXIS& axis) {
    return TextField(axis.sn);
}

void SetAxisName(AXIS& axis, std::string_view name) {
    SetTextField(axis.sn, name);
}

// Rebuilds the words from nothing: they are cleared first because the code below only adds bits.
// The two ndxpol flags are tested as separate bits, so both can be set at once.
void PackIoWords(ModelCode model, const AXIS& axis, const DIGINPUTS& inputs,
                 const DIGOUTPUTS& outputs, AXISCOM& c) {
    c.axflags = 0;
    c.reserved517 = 0;
    c.mtcopy = 0;
    c.dinvbits = c.doinitbits = c.dopaebits = c.doipbits = c.dompebits = 0;
    c.dosignbits = 0;

    if (axis.mt == kMotorTypeStepper) c.axflags |= wire::kAxflagStepper;
    if (axis.invcntdir == 1) c.axflags |= wire::kAxflagCountDirInverted;
    if (axis.invmotcom == 1) c.axflags |= wire::kAxflagMotorCommandInverted;
    if (axis.ndxpol & kNdxpolIndexNegative) c.axflags |= wire::kAxflagIndexNegative;
    if (axis.ndxpol & kNdxpolLatchInverted) c.axflags |= wire::kAxflagLatchInverted;
    if (axis.useenc == 1) c.axflags |= wire::kAxflagStepperUsesEncoder;
    c.mtcopy = static_cast<std::int16_t>(axis.mt);

    // On narrow models the entries from the tenth input and output on are ignored, whatever they
    // hold. Their output bits come from NarrowOutputBit, while on the others output k is bit k.
    const bool narrow = HasNarrowIo(model);
    const int inputCount = narrow ? 9 : 32;
    const int outputCount = narrow ? 9 : 16;
    for (int n = 0; n < inputCount; ++n)
        if (inputs[n] == 1) c.dinvbits |= 1u << n;
    for (int k = 0; k < outputCount; ++k) {
        const std::uint32_t bit = 1u << (narrow ? NarrowOutputBit(k) : k);
        if (outputs[kOutputResetEntry + k] == 1) c.doinitbits |= bit;
        // An output has one function code, so its bit lands in at most one of these four words;
        // the reset state above is independent of it.
        switch (outputs[k]) {
            case kDoPae:
                c.dopaebits |= bit;
                break;
            case kDoIp:
                c.doipbits |= bit;
                break;
            case kDoMpe:
                c.dompebits |= bit;
                break;
            case kDoSignSpec:
                c.dosignbits |= bit;
                break;
            default:
                break;
        }
    }
}

void PackIoWords(SystemData& data) {
    const ModelCode model = Model(data);
    for (std::size_t i = 0; i < SystemData::kAxes; ++i)
        PackIoWords(model, data.axis[i], data.diginputs[i], data.digoutputs[i], data.axiscom[i]);
}

std::string_view DistanceUnitName(std::int32_t code) {
    return Lookup(kDistanceUnits, code);
}
std::string_view TimeUnitName(std::int32_t code) {
    return Lookup(kTimeUnits, code);
}
std::string_view SlspUnitName(std::int32_t code) {
    return Lookup(kSlspUnits, code);
}
std::string_view InputFunctionName(std::int32_t code) {
    return Lookup(kInputFunctions, code);
}
std::string_view OutputFunctionName(std::int32_t code) {
    return Lookup(kOutputFunctions, code);
}
std::string_view StopModeName(std::int32_t code) {
    return Lookup(kStopModes, code);
}

}  // namespace zmu::sysdata
