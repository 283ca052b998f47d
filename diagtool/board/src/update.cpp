/*
 * Transfers a chosen file to the board and, for modules and sdos.conf, installs it by command
 * lines. Each operation drives a Run, which collects messages, shows them as they arrive and turns
 * a non-zero result into a final error text. The order is transfer, remount read-write, install,
 * remount read-only, and the first failure ends it. Run remembers whether the file system was made
 * writable, so that a later failure also tries to protect it again.
 */
#include "zmu/diag/update.h"

#include <cstdio>

#include "zmu/diag/reset.h"
#include "zmu/wire/boardupdate.h"

namespace zmu::diag {

namespace {

namespace wu = zmu::wire::update;
using std::chrono::milliseconds;

constexpr int kWrongSource = 999;

std::string ErrorText(const char* format, int code) {
    char text[128];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// The messages of one run.
struct Run {
    UpdateCalls& calls;
    const UpdateShow& show;
    UpdateOutcome out;
    bool writable = false;  // the read-write remount was sent

    void Say(const std::string& text) {
        out.messages.push_back(text);
        if (show) show(text);
    }
    // A step: its command's result; a failure says its text (with the read-only remount's result
    // when the file system was made writable) and ends the run.
    bool Step(int result, const char* error_format) {
        if (result == 0) return true;
        std::string text = ErrorText(error_format, result);
        if (writable) {
            // This remount's result only extends the message; the run has failed either way.
            const int ro = calls.CommandLine(std::string(wu::kRemountRo));
            text += ro == 0 ? " File system protected again."
                            : " " + ErrorText("Error: %i at protecting file system (rw)!", ro);
        }
        Say(text);
        return false;
    }
    bool Transfer(const std::string& file) {
        Say("transferring file ...");
        // Set before the call, so a transfer that breaks off also counts as having sent something.
        out.sent_anything = true;
        return Step(calls.WriteFile(file), "Error: %i at transferring file to card!");
    }
    bool Writable() {
        Say("preparing file system ...");
        if (!Step(calls.CommandLine(std::string(wu::kRemountRw)),
                  "Error: %i at preparing file system (rw)!"))
            return false;
        // Set only after the remount succeeded; if it failed, Step has nothing to undo.
        writable = true;
        return true;
    }
    bool Protect() {
        Say("protect filesystem ...");
        // Cleared first, so a failing remount here is reported once and Step does not send the
        // same command again.
        writable = false;
        return Step(calls.CommandLine(std::string(wu::kRemountRo)),
                    "Error: %i at protecting file system (rw)!");
    }
    bool Line(std::string_view line, const char* error_format, milliseconds before) {
        calls.Sleep(before);
        return Step(calls.CommandLine(std::string(line)), error_format);
    }
};

struct KindRow {
    UpdateKind kind;
    std::string_view archive;
    std::string_view unpack;
    const char* success;
};
constexpr KindRow kKinds[] = {
    {UpdateKind::zrmos, wu::kZrmosArchive, wu::kUnpackZrmos, "zrmos successfully updated!"},
    {UpdateKind::ethercat, wu::kEthercatArchive, wu::kUnpackEthercat,
     "EtherCAT successfully updated!"},
};

// Returns null for a kind without a table row; ModuleUpdate turns that into the wrong source
// error.
const KindRow* RowOf(UpdateKind kind) {
    for (const KindRow& r : kKinds)
        if (r.kind == kind) return &r;
    return nullptr;
}

std::string WrongName(const std::string& path) {
    return "File with wrong name <<" + BaseName(path) + ">> selected!";
}

}  // namespace

std::string BaseName(const std::string& path) {
    // Both separators count, so "dir\a.bin" and "dir/a.bin" give "a.bin". A path ending in a
    // separator gives an empty name.
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

UpdatePageState UpdatePageCheck(bool library_loaded, bool has_command_line, int os_version) {
    // The first failed check decides the text, from library to command line support to the version
    // on the card.
    if (!library_loaded) return {"zmut5.dll not found!", false};
    if (!has_command_line)
        return {"zmut5.dll outdated, reinstall new version of axde to use this site!", false};
    if (os_version < kCommandLineOsVersion)
        return {"zrmos on this card outdated, reinstall new version of axde to use this site!",
                false};
    return {"", true};
}

UpdateOutcome ModuleUpdate(UpdateCalls& calls, UpdateKind kind,
                           const std::optional<std::string>& chosen, const UpdateShow& show,
                           const archive::Limits& limits) {
    Run run{calls, show, {}};
    // The comma returns the outcome after Say has added its message; success has not been set at
    // this point.
    if (!chosen) return run.Say("Update cancelled!"), run.out;
    const KindRow* row = RowOf(kind);
    if (row != nullptr) {
        // The name must match exactly, and the archive is checked on the host before anything
        // reaches the board. Kinds without a row skip both checks.
        if (chosen->size() > kMaxFileName || BaseName(*chosen) != row->archive)
            return run.Say(WrongName(*chosen)), run.out;
        const archive::Verdict v = archive::CheckArchive(*chosen, wu::kKernelRelease, limits);
        if (!v.ok()) return run.Say("Archive refused: " + v.text() + "!"), run.out;
    }
    if (!run.Transfer(*chosen) || !run.Writable()) return run.out;
    calls.Sleep(milliseconds(200));
    run.Say("unpacking and installing ...");
    const int unpacked =
        row != nullptr ? calls.CommandLine(std::string(row->unpack)) : kWrongSource;
    if (!run.Step(unpacked, unpacked == kWrongSource ? "Error: %i at unpacking file - wrong Source!"
                                                     : "Error: %i at unpacking file!"))
        return run.out;
    calls.Sleep(milliseconds(5000));
    run.Say("performing depmod ...");
    if (!run.Step(calls.CommandLine(std::string(wu::kDepmod)), "Error: %i at performing depmod!"))
        return run.out;
    calls.Sleep(milliseconds(2000));
    // Success is set only once the file system is protected again. An update that installed well
    // but fails here counts as failed.
    if (!run.Protect()) return run.out;
    run.out.success = true;
    run.Say(row->success);
    return run.out;
}

UpdateOutcome SdosInstall(UpdateCalls& calls, const std::optional<std::string>& chosen,
                          const UpdateShow& show) {
    Run run{calls, show, {}};
    if (!chosen) return run.Say("Update cancelled!"), run.out;
    // Too long a path gets the same wrong name message as a different file name.
    if (chosen->size() > kMaxFileName || BaseName(*chosen) != wu::kSdosFile)
        return run.Say(WrongName(*chosen)), run.out;
    if (!run.Transfer(*chosen) || !run.Writable()) return run.out;
    calls.Sleep(milliseconds(200));
    run.Say("installing to /etc ...");
    // The || stops at the first failure, so the copy is not attempted if the removal fails. Line
    // waits 200 ms before sending the copy command.
    if (!run.Step(calls.CommandLine(std::string(wu::kRemoveSdos)),
                  "Error: %i at deleting file /etc/sdos.conf!") ||
        !run.Line(wu::kCopySdos, "Error: %i at copying file sdos.conf!", milliseconds(200)))
        return run.out;
    calls.Sleep(milliseconds(200));
    if (!run.Protect()) return run.out;
    run.out.success = true;
    run.Say("sdos.conf successfully updated!");
    return run.out;
}

UpdateOutcome FileToBoard(UpdateCalls& calls, const std::optional<std::string>& chosen,
                          const UpdateShow& show) {
    Run run{calls, show, {}};
    if (!chosen) return run.Say("Update cancelled!"), run.out;
    if (chosen->size() > kMaxFileName) return run.Say(WrongName(*chosen)), run.out;
    // Only the transfer takes place: no remount, no install command, and any name within the
    // length limit is accepted.
    if (!run.Transfer(*chosen)) return run.out;
    run.out.success = true;
    run.Say("File transfer complete!");
    return run.out;
}

}  // namespace zmu::diag
