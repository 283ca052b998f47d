/*
 * Converts SYSTEM.DAT from an older format version to a newer one, one version step at a time.
 * RunDatmigr parses the options, identifies the file from its header, decodes the bytes into the
 * image type of that version and holds it in a variant. Each step replaces that image with the
 * next version's, and a numeric version code runs alongside it and must match the type held. Only
 * after the last step is the image encoded and written, so an exit before that leaves the file as
 * it was. Some target models also get a new AXDE.DAT.
 */
#include "zmu/sysdata/datmigr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <optional>
#include <variant>

#include "text.h"
#include "zmu/sysdata/axde.h"
#include "zmu/sysdata/files.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/truncate.h"

namespace zmu::sysdata {

namespace {

// Only printed in the banner; the default target version is set separately in Options.
constexpr double kDatmigrVersion = 2.50;

constexpr const char* kUsage =
    "Call: DATMIGR [/V?.??] [/ZMU-7T] [/ZMU-9] [/ZMU-7000] [/ZMU-7100] [/ZMU-7400] [/ZMU-9000] "
    "[/NC] [/AAxname(s)]\n";

// Exit codes; a status code is also printed in "Bad Format of SYSTEM.DAT (Status %i)".
enum Exit : int {
    kExitDone = 0,
    kExitUsage = 1,
    kExitNoFileOrIdent = 2,
    kExitUnknownModel = 4,
    kExitUnknownVersion = 5,
    kExitShortParams = 6,
    kExitV171OtherModel = 7,
    kExitShortNames = 8,
    kExitShortBoard = 9,
    kExitShortInputs = 10,
    kExitShortOutputs = 11,
    kExitNoUpdate = 13,
    kExitUndefinedStep = 14,
    kExitNotUpward = 15,
    kExitCannotCreate = 16,
};

// What the command line asked for. An empty targetModel means the file's own model is kept, and
// names are held in option order, the first one for axis 1.
struct Options {
    double targetVersion = 2.50;
    std::optional<ModelCode> targetModel;
    AxisNameList names;
    bool noConversion = false;
};

// Compares exactly, with case. ParseOptions therefore upper-cases the option first, while the
// model word from the file is looked up as it stands.
std::optional<ModelCode> ModelFromName(std::string_view name) {
    for (ModelCode m : kAllModels)
        if (ModelName(m) == name) return m;
    return std::nullopt;
}

// Tests each argument against the option forms in turn; the first match takes it. Returns false on
// an unknown argument, a second model or too many names, which makes RunDatmigr print the usage.
// Options parsed before the bad one stay in o, so o is of use only after true.
bool ParseOptions(std::span<const std::string_view> args, Options& o) {
    for (std::string_view arg : args) {
        if (arg.size() >= 2 && arg[0] == '/' && text::AsciiUpper(arg[1]) == 'V') {
            // A repeated /V overwrites the earlier one, so the last one counts.
            o.targetVersion = text::LeadingDouble(arg.substr(2));
            continue;
        }
        if (arg.size() > 1 && arg[0] == '/') {
            const std::optional<ModelCode> model = ModelFromName(text::ToUpper(arg.substr(1)));
            if (model) {
                // A second model is refused even when it repeats the first.
                if (o.targetModel) return false;
                o.targetModel = model;
                continue;
            }
        }
        if (text::EqualsIgnoringCase(arg, "/NC")) {
            o.noConversion = true;
            continue;
        }
        // A bare "/A" is too short to carry a name and ends up at the return false below.
        if (arg.size() > 2 && arg[0] == '/' && text::AsciiUpper(arg[1]) == 'A') {
            if (o.names.size() == kMaxAxisNameOptions) return false;
            // "/AX1" gives the name "X1". The length limit leaves one character of the name field
            // for the closing zero.
            o.names.emplace_back(arg.substr(2, kAxisNameSize - 1));
            continue;
        }
        return false;
    }
    return true;
}

// The two words that follow the kind word: for "SYSFILE ZMU-9 V2.50" they are "ZMU-9" and "V2.50".
// The "V" is not checked while parsing; RunDatmigr does that before it strips it.
struct Identification {
    std::string model;
    std::string version;  // begins with "V"
};

// The identification text of a header field read as "SYSFILE %s %s": the kind word, then two
// words separated by white space. Never reads past the field.
std::optional<Identification> ParseIdentification(std::span<const char> field) {
    std::string_view s = TextField(field);
    constexpr std::string_view kKind = "SYSFILE";
    if (!s.starts_with(kKind)) return std::nullopt;
    s.remove_prefix(kKind.size());
    std::array<std::string_view, 2> words;
    for (std::string_view& word : words) {
        while (!s.empty() && text::IsSpace(s.front())) s.remove_prefix(1);
        std::size_t n = 0;
        while (n < s.size() && !text::IsSpace(s[n])) ++n;
        // The text ended before both words were found. Text after the second word is ignored.
        if (n == 0) return std::nullopt;
        word = s.substr(0, n);
        s.remove_prefix(n);
    }
    // Copies the words, because the views point into the caller's header, which in RunDatmigr goes
    // out of scope before the result is used.
    return Identification{std::string(words[0]), std::string(words[1])};
}

// Builds the form that ParseIdentification reads, such as "SYSFILE ZMU-9 V2.00", so a converted
// file can be identified again on the next run.
std::string SysfileText(std::string_view modelName, std::string_view version) {
    return "SYSFILE " + std::string(modelName) + " " + std::string(version);
}

// A value group between the aligned and the packed form.
template <class From, class To>
void CopyGroup(const From& f, To& t) {
    t.val = f.val;
    t.incr = f.incr;
    t.uden = f.uden;
    t.unum = f.unum;
}

// Copies the parameters field by field, by name, because their positions differ between the
// layouts and a block copy would misplace them. The reserved bytes, sfi and dosignbits are left to
// the callers. A parameter added to both layouts must be added here too, or it stays zero in the
// converted file.
template <class From, class To>
void CopyParamFields(const From& f, To& t) {
    t.kp = f.kp;
    t.ki = f.ki;
    t.kd = f.kd;
    t.kpl = f.kpl;
    t.kfca = f.kfca;
    t.kfcv = f.kfcv;
    t.prdu = f.prdu;
    t.norangelimit = f.norangelimit;
    CopyGroup(f.gf, t.gf);
    CopyGroup(f.slsp, t.slsp);
    CopyGroup(f.jac, t.jac);
    CopyGroup(f.jvl, t.jvl);
    CopyGroup(f.jtvl, t.jtvl);
    CopyGroup(f.hac, t.hac);
    CopyGroup(f.hvl, t.hvl);
    CopyGroup(f.mpe, t.mpe);
    CopyGroup(f.sdec, t.sdec);
    CopyGroup(f.sll, t.sll);
    CopyGroup(f.slr, t.slr);
    CopyGroup(f.ipw, t.ipw);
    CopyGroup(f.ssvl, t.ssvl);
    CopyGroup(f.zo0, t.zo0);
    CopyGroup(f.zo1, t.zo1);
    CopyGroup(f.zo2, t.zo2);
    CopyGroup(f.zo3, t.zo3);
    CopyGroup(f.zo4, t.zo4);
    t.mcpmax = f.mcpmax;
    t.mcpmin = f.mcpmin;
    t.mcpcp = f.mcpcp;
    t.mcpcn = f.mcpcn;
    t.axflags = f.axflags;
    t.reserved517 = f.reserved517;
    t.mtcopy = f.mtcopy;
    t.dinvbits = f.dinvbits;
    t.doinitbits = f.doinitbits;
    t.dopaebits = f.dopaebits;
    t.doipbits = f.doipbits;
    t.dompebits = f.dompebits;
    t.sll_swt = f.sll_swt;
    t.slr_swt = f.slr_swt;
}

// Name i goes to axis i. Surplus names are ignored, and axes without a name keep the one they
// have.
void ApplyNames(std::span<AXIS> axes, const AxisNameList& names) {
    for (std::size_t i = 0; i < names.size() && i < axes.size(); ++i)
        SetAxisName(axes[i], names[i]);
}

// Output entries that survive into V2.60: the functions and reset flags of outputs 0..8.
DIGOUTPUTS KeepOutputs0To8(const DIGOUTPUTS& from) {
    // Entries not copied below stay zero.
    DIGOUTPUTS to{};
    for (int k = 0; k <= 8; ++k) {
        to[k] = from[k];
        // The reset flags sit in the same array as the functions, starting at kOutputResetEntry,
        // so output 3 uses entries 3 and kOutputResetEntry + 3.
        to[kOutputResetEntry + k] = from[kOutputResetEntry + k];
    }
    return to;
}

using AnyImage =
    std::variant<SystemDataV171, SystemDataV200, SystemDataV210, SystemDataV250, SystemData>;

// Reads the blocks of the layout; the exit code of the first short block, 0 when complete.
template <class Image>
int DecodeLayout(std::span<const std::uint8_t> bytes, AnyImage& current) {
    Image image{};
    const std::optional<Block> shortBlock = Decode(bytes, image);
    if (shortBlock) {
        switch (*shortBlock) {
            // A header area shorter than its version needs leaves the parameters unread.
            case Block::Header:
            case Block::Axiscom:
                return kExitShortParams;
            case Block::Axis:
                return kExitShortNames;
            case Block::Board:
                return kExitShortBoard;
            case Block::DigInputs:
                return kExitShortInputs;
            case Block::DigOutputs:
                return kExitShortOutputs;
        }
    }
    // Reached only with a complete image. The assignment also fixes which type the variant holds,
    // and the conversion steps depend on that: std::get throws when the type does not match.
    current = image;
    return 0;
}

void PrintStatus(std::FILE* out, int status) {
    std::fprintf(out, "Bad Format of SYSTEM.DAT (Status %i)", status);
}

}  // namespace

// Turns a version into a whole number that can be compared and switched on exactly. The small
// addend lifts a product that lands just under a whole number: 2.10 becomes about 210.005 and is
// cut to 210. Further decimals are dropped, so 2.559 gives 255.
std::int32_t VersionCode(double version) {
    return zmu::wire::TruncateToInt32(version * 100.0 + 0.005);
}

// The model name is fixed because RunDatmigr lets only ZMU-9 files, with ZMU-9 as target, reach
// this step. The header is carried over first and its names and identification are then rewritten,
// so the task number and the date survive.
SystemDataV200 ConvertV171ToV200(const SystemDataV171& from) {
    SystemDataV200 to{};
    to.header = from.header;
    SetTextField(to.header.firstName, "");
    SetTextField(to.header.secondName, "");
    SetTextField(to.header.identification, SysfileText("ZMU-9", "V2.00"));
    for (std::size_t i = 0; i < SystemDataV200::kAxes; ++i) {
        const AxisParamsV171& f = from.axiscom[i];
        AxisParamsV200& t = to.axiscom[i];
        CopyParamFields(f, t);
        // CopyParamFields leaves out these bytes and sfi, so they are copied here; otherwise they
        // would be lost.
        t.reserved51 = f.reserved51;
        std::copy(std::begin(f.sfi), std::end(f.sfi), std::begin(t.sfi));
        // Copies as many entries as the old row has, so the new row must be at least as long.
        std::copy(from.diginputs[i].begin(), from.diginputs[i].end(), to.diginputs[i].begin());
    }
    to.axis = from.axis;
    to.board = from.board;
    to.digoutputs = from.digoutputs;
    return to;
}

// The parameter and input blocks have the same type in both versions and move whole. The axis,
// board and output blocks changed shape and are rebuilt field by field. Axis names from the
// options are not used here; they come in with the step to V2.50 or a later one.
SystemDataV210 ConvertV200ToV210(const SystemDataV200& from, std::string_view targetModelName) {
    SystemDataV210 to{};
    to.header = from.header;
    SetTextField(to.header.firstName, "");
    SetTextField(to.header.secondName, "");
    SetTextField(to.header.identification, SysfileText(targetModelName, "V2.10"));
    to.axiscom = from.axiscom;
    for (std::size_t i = 0; i < SystemDataV210::kAxes; ++i) {
        const AxisNamesV200& n = from.axis[i];
        AXIS& a = to.axis[i];
        // TextField ends the old name at its first zero or at the end of the field, so a name that
        // fills its field is still read correctly.
        SetAxisName(a, TextField(n.name));
        a.mt = n.mt;
        a.at = n.at;
        a.dispprec = n.dispprec;
        a.invmotcom = n.invmotcom;
        a.invcntdir = n.invcntdir;
        a.ndxpol = n.ndxpol;
        a.useenc = n.useenc;

        for (int k = 0; k <= 8; ++k) {
            to.digoutputs[i][k] = from.digoutputs[i][k];
            // The reset flags start at a different entry in the two layouts, hence the two
            // offsets. Copying the row whole would put them in the wrong place.
            to.digoutputs[i][kOutputResetEntry + k] = from.digoutputs[i][kOutputResetEntryV200 + k];
        }
    }
    SetTextField(to.board.name, TextField(from.board.name));
    to.board.notMaster = from.board.notMaster;
    to.board.ioBase = from.board.ioBase;
    to.board.interrupt = from.board.interrupt;
    to.board.value = from.board.value;
    to.diginputs = from.diginputs;
    return to;
}

// Unlike the earlier steps this one builds a new header: the task number becomes 0 and only the
// date text is taken from the old file.
SystemDataV250 ConvertV210ToV250(const SystemDataV210& from, std::string_view targetModelName,
                                 const AxisNameList& names) {
    SystemDataV250 to{};
    to.header = MakeFileHeader(0, "", "", SysfileText(targetModelName, "V2.50"),
                               TextField(from.header.dateText));
    for (std::size_t i = 0; i < SystemDataV250::kAxes; ++i) {
        // The 4-byte display-unit field moves from 48 to 512 whole.
        CopyParamFields(from.axiscom[i], to.axiscom[i]);
        // The same reserved bytes under another name, since their position in the record changed.
        to.axiscom[i].reserved515 = from.axiscom[i].reserved51;
        std::copy(std::begin(from.axiscom[i].sfi), std::end(from.axiscom[i].sfi),
                  std::begin(to.axiscom[i].sfi));
        // The V2.10 record supplies no value for this field, so it starts at zero.
        to.axiscom[i].dosignbits = 0;
    }
    to.axis = from.axis;
    to.board = from.board;
    to.diginputs = from.diginputs;
    to.digoutputs = from.digoutputs;
    // Has to follow the copy of the axis block, which would otherwise overwrite the new names.
    ApplyNames(to.axis, names);
    return to;
}

// Handles a V2.50 file whose target is also V2.50. The layout stays, and only the header texts and
// the given axis names change, so a run can switch the model or rename axes without a version
// change. The task number and the date are kept.
SystemDataV250 RenewV250(const SystemDataV250& from, std::string_view targetModelName,
                         const AxisNameList& names) {
    SystemDataV250 to = from;
    SetTextField(to.header.firstName, "");
    SetTextField(to.header.secondName, "");
    SetTextField(to.header.identification, SysfileText(targetModelName, "V2.50"));
    ApplyNames(to.axis, names);
    return to;
}

// Widens the file from 18 to 26 axes. As in the step to V2.50, the header is new and keeps only
// the old date text.
SystemData ConvertV250ToV260(const SystemDataV250& from, std::string_view targetModelName,
                             const AxisNameList& names) {
    SystemData to{};
    to.header = MakeFileHeader(0, "", "", SysfileText(targetModelName, "V2.60"),
                               TextField(from.header.dateText));
    // Works on a copy because the source is const. The names go in before the axes are spread, so
    // axis 18 is renamed before it serves as the pattern for the axes after it.
    std::array<AXIS, SystemDataV250::kAxes> fromAxes = from.axis;
    ApplyNames(fromAxes, names);

    for (std::size_t i = 0; i < SystemData::kAxes; ++i) {
        // Axes 19..26 did not exist before: they repeat axis 18.
        const std::size_t src = std::min(i, SystemDataV250::kAxes - 1);
        to.axiscom[i] = from.axiscom[src];
        // Clears whatever the V2.50 file held here, for old and new axes alike.
        to.axiscom[i].dosignbits = 0;
        to.axis[i] = fromAxes[src];
        to.diginputs[i] = from.diginputs[src];
        to.digoutputs[i] = KeepOutputs0To8(from.digoutputs[src]);
        // The repeated axes would otherwise all share the name of axis 18. Index 18 becomes "A19"
        // and index 25 "A26"; names from the options do not reach them.
        if (i >= SystemDataV250::kAxes) SetAxisName(to.axis[i], "A" + std::to_string(i + 1));
    }
    to.board = from.board;
    return to;
}

namespace {

// A V2.60 file is the newest there is: what to do instead of converting it.
void NoteNewestVersion(std::FILE* out, std::FILE* notes) {
    if (notes == nullptr) return;
    std::fflush(out);  // the note follows the message on a terminal
    std::fputs(
        "datmigr: SYSTEM.DAT is V2.60, the newest version: it needs no conversion. For another "
        "model of its family, parmake writes a V2.60 file (parmake --help lists the models).\n",
        notes);
}

}  // namespace

std::string_view DatmigrUsageText() {
    return kUsage;
}

namespace {

// The line that says why SYSTEM.DAT could not be read: "not found!" only when there is no such
// file; a FIFO, a folder or a device is named as what it is, another failure with its reason.
std::string ReadFailureLine(const std::filesystem::path& path) {
    const std::string head = "File >> SYSTEM.DAT << ";
    struct stat st;
    // ENOTDIR counts as not found as well: a part of the path is no folder, so the file cannot
    // exist.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? head + "not found!\n"
                   : head + "cannot be read: " + std::strerror(errno) + "!\n";
    // Checked before the open below, because opening a FIFO for reading can block until a writer
    // appears.
    if (!S_ISREG(st.st_mode))
        return head + files::ReadFailureText(path, files::ReadStatus::NotRegular, 0) + "!\n";
    // The file is opened only to learn the error number. O_NONBLOCK keeps the call from hanging
    // should a FIFO have taken the file's place since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return head + "cannot be read: " + std::strerror(errno) + "!\n";
    ::close(fd);
    // The file can be opened now, so no precise reason is left to give.
    return head + "cannot be read!\n";
}

}  // namespace

int RunDatmigr(std::span<const std::string_view> args, const std::filesystem::path& dir,
               std::FILE* out, std::FILE* notes) {
    std::fprintf(out, "DATMIGR V%s\n", text::Fixed(kDatmigrVersion, 2).c_str());

    Options opt;
    if (!ParseOptions(args, opt)) {
        std::fputs(kUsage, out);
        return kExitUsage;
    }
    // From here on versions are compared as whole codes, never as doubles.
    const std::int32_t targetCode = VersionCode(opt.targetVersion);
    std::fprintf(out, "   try Conversion to V%s (%i)\n", text::Fixed(opt.targetVersion, 2).c_str(),
                 static_cast<int>(targetCode));

    // Identification: the short header first, then the 1024-byte header area.
    const std::filesystem::path path = ResolveFileName(dir / std::string(kSystemFileName));
    std::vector<std::uint8_t> bytes;
    // The version is still unknown, so up to the size of a V2.60 file is requested. Whether the
    // bytes suffice for the real version is decided later by DecodeLayout.
    if (!ReadFilePrefix(path, SystemData::kFileSize, bytes)) {
        std::fputs(ReadFailureLine(path).c_str(), out);
        return kExitNoFileOrIdent;
    }
    std::optional<Identification> ident;
    bool longHeader = false;
    // The size check keeps the copy from reading past a very short file.
    if (bytes.size() >= sizeof(ShortFileHeader)) {
        ShortFileHeader shortHeader;
        std::memcpy(&shortHeader, bytes.data(), sizeof shortHeader);
        ident = ParseIdentification(shortHeader.identification);
    }
    // Without an identification at the short header's position, the field is looked for where the
    // long header has it. DecodeHeaderArea refuses when the full area is not there.
    if (!ident) {
        FileHeader header;
        if (DecodeHeaderArea(bytes, header)) {
            ident = ParseIdentification(header.identification);
            longHeader = true;
        }
    }
    // The check for "V" also guarantees that substr(1) below has a character to skip.
    if (!ident || !ident->version.starts_with("V")) {
        // With /NC nothing is to be converted, so even a file without an identification ends with
        // 0 and no further message.
        if (opt.noConversion) return kExitDone;
        PrintStatus(out, kExitNoFileOrIdent);
        return kExitNoFileOrIdent;
    }
    std::fprintf(out,
                 longHeader ? "System  file >> %s << for Motion Control Unit %s read in!\n"
                            : "System file >> %s << for Motion Control Unit %s read in!\n",
                 ident->version.c_str(), ident->model.c_str());
    if (opt.noConversion) return kExitDone;

    // Source and target.
    const std::int32_t sourceCode = VersionCode(text::LeadingDouble(ident->version.substr(1)));
    const std::optional<ModelCode> sourceModel = ModelFromName(ident->model);
    if (!sourceModel) {
        PrintStatus(out, kExitUnknownModel);
        return kExitUnknownModel;
    }
    // Without a model option the file keeps its model.
    const ModelCode targetModel = opt.targetModel.value_or(*sourceModel);
    const std::string sourceName(ModelName(*sourceModel));
    const std::string targetName(ModelName(targetModel));

    AnyImage current;
    int status = 0;
    // The version selects the image type to decode. The type stored in current must be the one
    // that the step for the same code takes out again.
    switch (sourceCode) {
        case 171:
            // The only step out of V1.71 writes a ZMU-9 file, so other models are turned away
            // before decoding.
            if (*sourceModel != kModelZmu9) {
                std::fprintf(out, "Sorry, but %s %s cannot be converted!\n", ident->model.c_str(),
                             ident->version.c_str());
                return kExitV171OtherModel;
            }
            status = DecodeLayout<SystemDataV171>(bytes, current);
            break;
        case 200:
            status = DecodeLayout<SystemDataV200>(bytes, current);
            break;
        case 210:
            status = DecodeLayout<SystemDataV210>(bytes, current);
            break;
        case 250:
            status = DecodeLayout<SystemDataV250>(bytes, current);
            break;
        case 260:
            status = DecodeLayout<SystemData>(bytes, current);
            break;
        default:
            std::fprintf(out, "Sorry, but %s %s cannot be converted!\n", ident->model.c_str(),
                         ident->version.c_str());
            return kExitUnknownVersion;
    }
    if (status != 0) {
        PrintStatus(out, status);
        return status;
    }

    // Must come before the general check below, which would also catch this case, since 171 is
    // less than 260, and print the other message.
    if (sourceCode == 260 && targetCode <= 171 && targetModel == *sourceModel &&
        opt.names.empty()) {
        std::fputs("This ist the newest convertable Version!\n", out);
        return kExitNoUpdate;
    }
    // Each side becomes true or false before the comparison: two models match when both belong to
    // kModelsZmu7Family or neither does. Comparing the masked bits directly would tell apart two
    // models of one family.
    const bool sameFamily =
        ((*sourceModel & kModelsZmu7Family) != 0) == ((targetModel & kModelsZmu7Family) != 0);
    // Equal versions pass, which lets a V2.50 file reach RenewV250.
    if (targetCode < sourceCode || !sameFamily) {
        std::fputs("No Update possible/required (1)!\n", out);
        if (sourceCode == 260 && sameFamily) NoteNewestVersion(out, notes);
        return kExitNoUpdate;
    }

    // The steps, at least one, until the target version is reached.
    std::int32_t code = sourceCode;
    // The body runs before the test, so equal versions still get one step. A V2.00 file with
    // target V2.50 goes 200, 210, 250 and stops. A V2.60 file, or a target beyond 260, ends in the
    // default case.
    do {
        switch (code) {
            case 171:
                // The source model was checked before decoding, so it is a different target model
                // that stops here.
                if (*sourceModel != kModelZmu9 || targetModel != kModelZmu9) {
                    std::fprintf(out, "Break at undefined Version %s V%s --> %s V%s!\n",
                                 sourceName.c_str(), text::Fixed(1.71, 2).c_str(),
                                 targetName.c_str(), text::Fixed(2.00, 2).c_str());
                    return kExitUndefinedStep;
                }
                std::fprintf(out, "Conversion from %s V1.71 --> %s V2.00\n", sourceName.c_str(),
                             targetName.c_str());
                current = ConvertV171ToV200(std::get<SystemDataV171>(current));
                code = 200;
                break;
            case 200:
                std::fprintf(out, "Conversion from %s V2.00 --> %s V2.10\n", sourceName.c_str(),
                             targetName.c_str());
                current = ConvertV200ToV210(std::get<SystemDataV200>(current), targetName);
                code = 210;
                break;
            case 210:
                std::fprintf(out, "Conversion from %s V2.10 --> %s V2.50\n", sourceName.c_str(),
                             targetName.c_str());
                current =
                    ConvertV210ToV250(std::get<SystemDataV210>(current), targetName, opt.names);
                code = 250;
                break;
            case 250:
                // Code 250 with target 250 occurs only when the file was V2.50 from the start,
                // because a conversion arriving at 250 has already left the loop.
                if (targetCode == 250) {
                    std::fprintf(out, "Conversion from %s V2.50 --> %s V2.50\n", sourceName.c_str(),
                                 targetName.c_str());
                    current = RenewV250(std::get<SystemDataV250>(current), targetName, opt.names);
                } else {
                    std::fprintf(out, "Conversion from %s V2.50 --> %s V2.60\n", sourceName.c_str(),
                                 targetName.c_str());
                    current =
                        ConvertV250ToV260(std::get<SystemDataV250>(current), targetName, opt.names);
                    code = 260;
                }
                break;
            default:
                std::fprintf(out, "Break at undefined Version V%s!\n",
                             text::Fixed(code / 100.0, 2).c_str());
                // The note is meant for files that were V2.60 already, not for a conversion that
                // reached 260 on the way to a higher target.
                if (code == 260 && sourceCode == 260) NoteNewestVersion(out, notes);
                return kExitUndefinedStep;
        }
    } while (code < targetCode);

    // A target between two versions is stepped over: from V2.00 with /V2.05 the code goes to 210,
    // which is above 205. The file is not written.
    if (code > targetCode) {
        std::fputs("Sorry, conversion ist possible only upward!\n", out);
        return kExitNotUpward;
    }

    // Every step succeeded: replace SYSTEM.DAT with the converted file, or keep it as it was.
    const std::vector<std::uint8_t> converted =
        std::visit([](const auto& image) { return Encode(image); }, current);
    int error = 0;
    // Writes to the same resolved path that was read, so the converted data replaces the very file
    // it came from.
    if (const WriteStatus written = WriteFileReplacing(path, converted, error);
        written != WriteStatus::Ok) {
        std::fprintf(stderr, "datmigr: %s %s\n", path.filename().c_str(),
                     files::WriteFailureText(path, written, error).c_str());
        std::fputs("File >> SYSTEM.DAT << cannot be created!\n", out);
        return kExitCannotCreate;
    }
    // Depends on the version reached and on the target model, not on the source. It comes after
    // SYSTEM.DAT is written, so a failed conversion creates no AXDE.DAT.
    if (code >= 210 && IsOlderGeneration(targetModel)) {
        const std::filesystem::path axde = dir / std::string(kAxdeFileName);
        if (const WriteStatus written = SaveAxde(axde, MakeAxde(), kAxdeConverterSize, error);
            written == WriteStatus::Ok) {
            std::fputs("File: -AXDE.DAT- generated!\n", out);
        } else {
            // A failure here is reported but does not change the exit code, since SYSTEM.DAT has
            // been converted by then.
            std::fprintf(stderr, "datmigr: %s %s\n", axde.filename().c_str(),
                         files::WriteFailureText(axde, written, error).c_str());
            std::fputs("File >> AXDE.DAT << cannot be created!\n", out);
        }
    }
    // The loop and the check after it ensure that the code reached equals that of the version
    // printed here.
    std::fprintf(out, "System File V %s written!\n", text::Fixed(opt.targetVersion, 2).c_str());
    return kExitDone;
}

}  // namespace zmu::sysdata
