/*
 * Collects log lines in memory and may raise a message box for them. Log adds the text with a
 * prefix for its level, then a time line, and Text joins the lines for display.
 */
#include "zmu/ide/log.h"

#include <ctime>

namespace zmu::ide {

IdeLog::IdeLog(gui::Dialogs& dialogs, std::function<int()> log_level,
               std::function<std::string()> now)
    : dialogs_(dialogs),
      log_level_(std::move(log_level)),
      now_(now ? std::move(now) : &CurrentDateTime) {}

std::string IdeLog::CurrentDateTime() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%x %X", &local);
    return text;
}

void IdeLog::Log(std::string_view text, int level) {
    static constexpr const char* kPrefix[] = {nullptr, "Warning: ", "Error: ", "  ", "Info: "};
    // Also keeps the null entry at index 0 of the prefix table from being used.
    if (level < 1 || level > 4) return;
    lines_.push_back(kPrefix[level] + std::string(text));
    // Level 3 is a continuation line without a time; level 4 gets the time but no box.
    if (level == 3) return;
    lines_.push_back("  " + now_());
    if (level == 4) return;
    // The box depends on the configured log level, not on the level of this message, so an error
    // may show the warning box.
    switch (log_level_ ? log_level_() : 0) {
        case 1:
            dialogs_.message_box(kLogWarningBoxCaption, kLogWarningBoxText, gui::MsgIcon::warning);
            break;
        case 2:
            dialogs_.message_box(kLogErrorBoxCaption, kLogErrorBoxText, gui::MsgIcon::error);
            break;
        default:
            break;
    }
}

std::string IdeLog::Text() const {
    std::string s;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) s += "\n";
        s += lines_[i];
    }
    return s;
}

}  // namespace zmu::ide
