/*
 * Runs one compile from options to finished task code. CompileSource begins a Compilation, whose
 * scanner, emitter and error recorder the later stages share, then opens the output, fills in the
 * predefined names, starts the scanner and hands over to the Parser. A stage runs only if the one
 * before it succeeded, and after a successful Begin the result goes to End, whether or not parsing
 * was reached. DIN sources also get their include files placed and their leading text skipped.
 */
#include "zmu/compiler/driver.h"

#include <algorithm>
#include <cstring>

#include "parser.h"
#include "predefined.h"

namespace zmu::compiler {

std::string TaskCodeIdentification(sysdata::ModelCode model) {
    return std::string(sysdata::IdentificationText(sysdata::FileKind::TaskCode, model));
}

namespace {

// DIN 66025: include files named without a directory are taken from the main source's.
std::string BesideMainSource(const std::string& name, const Scanner& scanner) {
    // Needs the main source in frame 0, so the scanner must be initialised first. With main source
    // parts/a.din, pre.inc becomes parts/pre.inc, while sub/pre.inc stays as it is.
    const std::string normalized = NormalizeSourceName(name);
    if (normalized.find('/') != std::string::npos) return normalized;
    const std::string_view main = scanner.FrameName(0);
    const std::size_t slash = main.rfind('/');
    return slash == std::string_view::npos ? normalized
                                           : std::string(main.substr(0, slash + 1)) + normalized;
}

// DIN 66025: empty lines and any text before the first program start '%' are passed over.
void SkipToProgramStart(Scanner& scanner) {
    while (scanner.token() == kTokDinEndOfLine) scanner.Next();
    while (scanner.token() != kTokDinPercent && scanner.token() != kTokEndOfSource) scanner.Next();
}

}  // namespace

std::vector<std::string> QplKeywordWords() {
    std::vector<std::string> words;
    // The table's first entry is empty and its last closes it.
    for (std::size_t i = 1; i + 1 < kQplKeywords.size(); ++i) {
        const char* word = kQplKeywords[i].word;
        // The length is bounded by the array, as a word that fills it has no closing zero.
        words.emplace_back(word, ::strnlen(word, sizeof kQplKeywords[i].word));
    }
    return words;
}

bool CompileSource(Session& session, CompileMode mode, const CompileOptions& options,
                   std::int32_t* taskNumber) {
    const std::int32_t axes = std::clamp<std::int32_t>(options.axisCount, 0, kMaxAxes);
    Compilation compilation(session);
    // This early return leaves *taskNumber untouched; later failures still set it.
    if (!compilation.Begin(mode, axes)) return false;
    Scanner& scanner = compilation.scanner();
    Emitter& emitter = compilation.emitter();
    ErrorRecorder& errors = compilation.errors();
    emitter.SetSizeLimit(options.outputSizeLimit);

    // Set before the first Next, which already scans by these flags.
    ScanFlags& flags = scanner.flags();
    flags.din = options.din;
    flags.cncCompile = options.din;
    flags.caseInsensitiveDin = options.caseInsensitiveDin;

    OutputSpec spec;
    spec.path = options.output;
    spec.sourceName = options.sourceName;
    spec.outputName = options.outputName;
    spec.identification = TaskCodeIdentification(options.model);
    spec.dateText = sysdata::GetDateText();
    spec.taskNumber = options.taskNumber;

    bool parsed = false;
    if (emitter.Open(spec)) {
        PredefinedSet set;
        set.model = options.model;
        set.din = options.din;
        set.acceptAllSystemParameters = options.acceptAllSystemParameters;
        set.userVariableLimit = options.userVariableLimit;
        if (FillPredefined(compilation, set) && scanner.Init(options.source)) {
            // Pushed between Init and the first Next, so that its tokens come before those of the
            // main source.
            if (options.din && !options.preInclude.empty())
                scanner.PushInclude(BesideMainSource(options.preInclude, scanner));
            if (options.din && !options.postInclude.empty())
                scanner.SetPostInclude(BesideMainSource(options.postInclude, scanner));
            scanner.Next();
            if (options.din) SkipToProgramStart(scanner);

            ParserSettings settings;
            settings.model = options.model;
            settings.acceptAllSystemParameters = options.acceptAllSystemParameters;
            settings.taskNumber = options.taskNumber;
            settings.axisNames = options.axisNames;
            settings.ipolMask =
                options.ipolAxes != 0 ? options.ipolAxes : (std::uint32_t{1} << axes) - 1;
            settings.lineNumbers = options.lineNumbers;
            Parser parser(compilation, settings);
            // Reading the first tokens may already have reported an error; the parser is then not
            // run.
            parsed = errors.Ok() && parser.Program();
        }
    }
    const bool ok = compilation.End(!parsed);
    // A task directive in the source takes precedence over the task number in the options.
    if (taskNumber != nullptr)
        *taskNumber = emitter.TaskDirectiveGiven() ? emitter.DirectiveTask() : options.taskNumber;
    return ok;
}

}  // namespace zmu::compiler
