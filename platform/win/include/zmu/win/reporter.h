// Message boxes and beeps of the host libraries.
//
// Library code never talks to a screen itself: it hands each message box and
// beep to the process's reporter. The default reporter writes message boxes
// to standard error; GUI programs install one that shows real dialogs, tests
// install a RecordingReporter and look at what was reported.
//
// MessageSwitch is the on/off switch that a library keeps for its boxes (the
// PCI library's `MsgToScreen`): while off, boxes and beeps are dropped and a
// box reports the length of the text it would have shown.
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::win {

enum class MsgIcon { none, information, warning, error, question };

// The answer of a message box with an OK button.
inline constexpr int kIdOk = 1;

class Reporter {
  public:
    virtual ~Reporter() = default;
    // Shows a message box with an OK button; returns the button pressed.
    virtual int message_box(std::string_view caption, std::string_view text, MsgIcon icon) = 0;
    // Sounds the beep of that kind.
    virtual void beep(MsgIcon kind) = 0;
};

// Default: "caption: text" lines on standard error; the beep is a BEL character.
class StderrReporter : public Reporter {
  public:
    int message_box(std::string_view caption, std::string_view text, MsgIcon icon) override;
    void beep(MsgIcon kind) override;
};

// Keeps every report; answers boxes with kIdOk. Thread-safe.
class RecordingReporter : public Reporter {
  public:
    struct Entry {
        bool is_beep;
        std::string caption;  // empty for beeps
        std::string text;     // empty for beeps
        MsgIcon icon;
    };

    int message_box(std::string_view caption, std::string_view text, MsgIcon icon) override;
    void beep(MsgIcon kind) override;

    std::vector<Entry> entries() const;
    void clear();

  private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

// Installs `r` as the process's reporter (null: the default one) and returns
// the one it replaces.
std::shared_ptr<Reporter> set_reporter(std::shared_ptr<Reporter> r);

// Installs a reporter for the lifetime of the scope, then puts the previous one back.
class ReporterScope {
  public:
    explicit ReporterScope(std::shared_ptr<Reporter> r) : previous_(set_reporter(std::move(r))) {}
    ~ReporterScope() { set_reporter(std::move(previous_)); }
    ReporterScope(const ReporterScope&) = delete;
    ReporterScope& operator=(const ReporterScope&) = delete;

  private:
    std::shared_ptr<Reporter> previous_;
};

// Through the installed reporter.
int message_box(std::string_view caption, std::string_view text, MsgIcon icon = MsgIcon::none);
void beep(MsgIcon kind = MsgIcon::warning);

// printf-style formatting into a string of the needed length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A library's switch for its message boxes; on at start.
class MessageSwitch {
  public:
    void set(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool on() const { return on_.load(std::memory_order_relaxed); }

    // Shows the box while on and returns the button pressed; while off shows
    // nothing and returns the length of the text.
    int show(std::string_view caption, std::string_view text, MsgIcon icon = MsgIcon::none);
    // The same with a printf-style text.
    int showf(std::string_view caption, MsgIcon icon, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Beeps only while on.
    void beep(MsgIcon kind = MsgIcon::warning);

  private:
    std::atomic<bool> on_{true};
};

}  // namespace zmu::win
