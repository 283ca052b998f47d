/*
 * Turns the numeric codes of initialisation, transfer and boot into message texts and shows texts
 * through one shared message switch. Each of the three text functions gives an empty string for
 * code 0 and a text carrying the number for a code it has no case for. ShowReport shows nothing
 * for an empty string, so the text of a code can be passed on without a test for success. KitError
 * builds its text from a std::error_code and shows it whatever the code.
 */
#include "reports.h"

namespace zmu::zmut5 {

win::MessageSwitch& Messages() {
    static win::MessageSwitch messages;
    return messages;
}

std::string InitErrorText(std::int32_t code) {
    const char* line = nullptr;
    switch (code) {
        case 0:
            return {};
        case 31:
            line = "No controller found!";
            break;
        case 32:
            line = "zr_MOS Operating System\nnot loaded or stopped?";
            break;
        case 33:
            line = "zr_MOS Incorrect revision!";
            break;
        case 34:
            line = "Driver \u00bbzqnmc\u00ab could not be opened!";
            break;
        case 35:
            line = "Error - 1 when mapping physical memory!";
            break;
        case 36:
            line = "Error - 2 when mapping physical memory!";
            break;
        case 37:
            line = "Error when unmapping physical memory!";
            break;
        case 38:
            line = "Access not possible!";
            break;
        case 39:
            line = "no mailbox interface!";
            break;
        default:
            return win::format_text("Initialisation Error [%i]!\n\n - Error not classified here [%i]!",
                                    code, code);
    }
    // The line is appended as it is, not used as a format, and each case that breaks has set it.
    // Code 38 gives "Initialisation Error [38]!", a blank line and " - Access not possible!".
    return win::format_text("Initialisation Error [%i]!\n\n - ", code) + line;
}

std::string TransferErrorText(const char* name, std::int32_t code) {
    if (name == nullptr) name = "";
    switch (code) {
        case 0:
            return {};
        case 20:
            return win::format_text("Error [%i], File not found - %s -!", code, name);
        case 21:
            return win::format_text("Error [%i], File - %s - to large to fit in ZMU-T5 memory!", code,
                                    name);
        case 22:
            return win::format_text("Error [%i], Invalid File type - %s -!", code, name);
        case 24:
            return win::format_text("Error [%i], Invalid Task Numer - %s -!", code, name);
        // Code 23 has no case and lands here too; the name is dropped.
        default:
            return win::format_text("Error not classified here [%i]!", code);
    }
}

std::string BootErrorText(const char* name, std::int32_t code) {
    if (name == nullptr) name = "";
    const char* line = nullptr;
    switch (code) {
        case 0:
            return {};
        case 10:
            line = "invalid boot file name - %s -!";
            break;
        case 11:
            line = "File could not be opened - %s -!";
            break;
        case 12:
            line = "Unrecognised file format (not ELF) - %s -!";
            break;
        case 13:
            line = "Invalid ELF-Format or transmit failure - %s -!";
            break;
        default:
            return win::format_text("Boot Error [%i]!\n\n - Error not classified here [%i]!", code,
                                    code);
    }
    // Unlike in InitErrorText, the line is itself a format, so each case's text must hold exactly
    // one %s for the name.
    return win::format_text("Boot Error [%i]!\n\n - ", code) + win::format_text(line, name);
}

std::int32_t ShowReport(const std::string& text) {
    if (text.empty()) return 0;
    return Messages().show(kErrorCaption, text, win::MsgIcon::error);
}

// The text goes in as a %s argument, so percent signs in it print as they are. The cast matches
// %08x: 5 prints as 00000005, -1 as ffffffff.
void KitError(std::error_code ec, const char* caption, const std::string& text) {
    Messages().show(caption,
                    win::format_text("%s.\nERROR = %08x ('%s').", text.c_str(),
                                     static_cast<unsigned>(ec.value()), ec.message().c_str()),
                    win::MsgIcon::warning);
}

}  // namespace zmu::zmut5
