// The log of the development environment: text lines in memory, written with a level.
//
// Levels: 1 warning, 2 error, 3 detail line, 4 information; other levels write nothing. After a
// warning or error entry the project's log level decides whether a box points the user to the
// log (1: the warning box, 2: the error box, whatever the entry's own level).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/gui/dialogs.h"

namespace zmu::ide {

inline constexpr char kLogWarningBoxText[] =
    "Log Level Warning / Error! -> [Tools][Show Log Messages]";
inline constexpr char kLogWarningBoxCaption[] = "!!! AXDE - Warning !!!";
inline constexpr char kLogErrorBoxText[] = "Log Level Error! -> [Tools][Show Log Messages]";
inline constexpr char kLogErrorBoxCaption[] = "!!! AXDE - Error !!!";

class IdeLog {
  public:
    // `log_level`: the project's current log level; `now`: the date and time text of the time line.
    IdeLog(gui::Dialogs& dialogs, std::function<int()> log_level,
           std::function<std::string()> now = {});

    void Log(std::string_view text, int level);

    const std::vector<std::string>& LogLines() const { return lines_; }
    // The lines joined by line breaks (what the log dialog shows).
    std::string Text() const;
    void Clear() { lines_.clear(); }

    // The local date and time as the time line shows it.
    static std::string CurrentDateTime();

  private:
    gui::Dialogs& dialogs_;
    std::function<int()> log_level_;
    std::function<std::string()> now_;
    std::vector<std::string> lines_;
};

}  // namespace zmu::ide
