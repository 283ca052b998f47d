/*
 * Turns a source name and the settings made beforehand into one compile run, and answers questions
 * about axis names. The setters only store into settings_, so they must be called before Compile
 * to have an effect on it. Compile derives the output names, reads the system data for the model
 * and axis names, copies the settings into a new CompileOptions and passes that with the session
 * to CompileSource. The session and the model last read stay in the object from one compile to the
 * next.
 */
#include "zmu/compiler/library.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "scanner.h"
#include "zmu/compiler/systemfile.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::compiler {

namespace {

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash stays on the result so that a file name can be appended directly: "a/b" gives "a/",
// and a name without a slash gives an empty string.
std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory as it exists, found without regard to case; kept as written when missing.
std::string ExistingDirectory(const std::string& directory) {
    // Both cases must leave early: for an empty string size() - 1 would wrap around, and "/"
    // without its slash would leave no name to search for.
    if (directory.empty() || directory == "/") return directory;
    return FindPathIgnoringCase(directory.substr(0, directory.size() - 1)) + "/";
}

bool SetPath(std::string& setting, const char* path, std::size_t max) {
    const std::string value = path != nullptr ? path : "";
    // Checked before the assignment, so a value that is too long leaves the earlier setting in
    // place. A length of exactly max is accepted, and null counts as empty and clears the setting.
    if (value.size() > max) return false;
    setting = value;
    return true;
}

}  // namespace

// An output setting supplies both directory and name and gets no extension added; without one both
// come from the source. The source name itself is taken from the source in either case.
OutputNames DeriveOutputNames(const std::string& source, const std::string& outputSetting) {
    OutputNames names;
    const std::string normalized = NormalizeSourceName(source);
    names.sourceName = FileNamePart(normalized);
    if (!outputSetting.empty()) {
        const std::string output = NormalizeSourceName(outputSetting);
        names.outputName = FileNamePart(output);
        names.path = ExistingDirectory(DirectoryPart(output)) + names.outputName;
        return names;
    }
    // Searched in the file name alone, so a dot in a directory name cuts nothing. Only the last
    // dot counts: "part.v2.src" becomes "part.v2" plus the extension.
    const std::size_t dot = names.sourceName.rfind('.');
    names.outputName =
        (dot == std::string::npos ? names.sourceName : names.sourceName.substr(0, dot)) +
        kTaskFileExtension;
    names.path = ExistingDirectory(DirectoryPart(normalized)) + names.outputName;
    return names;
}

Library::Library() = default;

bool Library::SetSystemDatName(const char* path) {
    // Null is refused here, whereas the other path setters take it as empty.
    if (path == nullptr) return false;
    return SetPath(settings_.systemDat, path, kSystemDatPathMax);
}

bool Library::SetPreIncFileName(const char* path) {
    return SetPath(settings_.preInclude, path, kSettingPathMax);
}

bool Library::SetPostIncFileName(const char* path) {
    return SetPath(settings_.postInclude, path, kSettingPathMax);
}

bool Library::SetCncFileName(const char* path) {
    return SetPath(settings_.output, path, kSettingPathMax);
}

void Library::SetUnits(const void* table, std::int32_t code) {
    settings_.units = table;
    settings_.unitCode = code;
}

std::int32_t Library::Compile(const char* source, std::int32_t axes, Language language,
                              CompileMode mode) {
    CompileOptions options;
    options.source = source != nullptr ? source : "";
    const OutputNames names = DeriveOutputNames(options.source, settings_.output);
    options.output = names.path;
    options.sourceName = names.sourceName;
    options.outputName = names.outputName;
    // Stored before compiling, so it names the output of a failed compile too.
    lastOutput_ = names.path;

    // The system data gives the model and the axis names; without it the axes are A1, A2, ...
    // and the model stays the one last read.
    const auto file = std::make_unique<SystemFile>();
    if (LoadSystemFile(0, settings_.systemDat.c_str(), *file)) {
        model_ = sysdata::ModelFromSysfileHeader(file->header);
        for (std::size_t i = 0; i < options.axisNames.size(); ++i)
            options.axisNames[i] = std::string(sysdata::AxisName(file->axis[i]));
    } else {
        for (std::size_t i = 0; i < options.axisNames.size(); ++i)
            options.axisNames[i] = "A" + std::to_string(i + 1);
    }
    options.model = model_;
    options.axisCount = std::clamp<std::int32_t>(axes, 0, kMaxAxes);
    options.din = language == Language::Din;
    // The task number setting applies to QPL only; a DIN compile replaces it with kDinTask.
    options.taskNumber = options.din ? kDinTask : settings_.taskNumber;
    options.caseInsensitiveDin = settings_.caseInsensitiveDin;
    options.preInclude = settings_.preInclude;
    options.postInclude = settings_.postInclude;
    options.ipolAxes = static_cast<std::uint32_t>(settings_.ipolAxes);
    options.lineNumbers = settings_.lineNumbers;
    options.outputSizeLimit = settings_.outputSizeLimit;

    if (CompileSource(session_, mode, options)) return 0;
    // The return value 0 means success, so a failure that left no code in the session must be
    // given one.
    const std::int32_t first = session_.errors().FirstCode();
    return first != 0 ? first : kErrNotClassified;
}

// Success returns the axis number itself, so 0 is a valid result. A number out of range gives -1
// and an empty name; unreadable system data gives -2 and leaves the buffer untouched. The buffer
// must hold kAxisNameSize bytes, or may be null if only the result matters.
std::int32_t Library::GetSymAxisName(std::int32_t axis, char* name) const {
    if (axis < 0 || axis >= static_cast<std::int32_t>(sysdata::kAxesV260)) {
        if (name != nullptr) name[0] = 0;
        return -1;
    }
    const auto file = std::make_unique<SystemFile>();
    if (!LoadSystemFile(0, settings_.systemDat.c_str(), *file)) return -2;
    if (name != nullptr) {
        const std::string_view text = sysdata::AxisName(file->axis[axis]);
        const std::size_t n = std::min(text.size(), sysdata::kAxisNameSize - 1);
        std::memcpy(name, text.data(), n);
        name[n] = 0;
    }
    return axis;
}

}  // namespace zmu::compiler
