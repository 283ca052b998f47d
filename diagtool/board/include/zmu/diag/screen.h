// The HVC0 terminal's screen without a display: a VT100/ANSI terminal on libvterm (120 columns
// by 40 rows, 240 by 100 enlarged), lines wrapped at the right margin, with a scroll-back of the
// lines that leave the top. The Qt view paints its cells; keys typed there come back as the bytes
// the terminal sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zmu::diag {

inline constexpr int kTerminalRows = 40;
inline constexpr int kTerminalColumns = 120;
inline constexpr int kTerminalLargeRows = 100;
inline constexpr int kTerminalLargeColumns = 240;

struct ScreenCell {
    char32_t ch = U' ';
    std::uint32_t fg = 0xC0C0C0;  // RGB
    std::uint32_t bg = 0x000000;
    bool bold = false;
};

class ScreenModel {
  public:
    explicit ScreenModel(int rows = kTerminalRows, int columns = kTerminalColumns,
                         std::size_t scrollback_lines = 5000);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void Write(std::string_view bytes);
    void Resize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    ScreenCell Cell(int row, int column) const;
    // A row's text (UTF-8) without trailing blanks.
    std::string RowText(int row) const;
    // The whole screen's rows, joined with '\n'.
    std::string Text() const;
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }

    // Lines that scrolled off the top, oldest first.
    const std::deque<std::u32string>& scrollback() const { return scrollback_; }

    // A typed character or key: the bytes the terminal sends are queued for TakeOutput.
    void Character(char32_t c, bool ctrl = false);
    enum class Key {
        enter,
        backspace,
        tab,
        escape,
        up,
        down,
        left,
        right,
        home,
        end,
        page_up,
        page_down,
        del
    };
    void Special(Key key);
    std::string TakeOutput();

    // True once since the screen changed.
    bool TakeDamage();

  private:
    friend struct ScreenHooks;  // libvterm's callbacks

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, columns_;
    int cursor_row_ = 0, cursor_column_ = 0;
    std::size_t scrollback_max_;
    std::deque<std::u32string> scrollback_;
    std::string output_;
    bool damaged_ = true;
};

// UTF-8 of a UTF-32 text.
std::string Utf8(std::u32string_view text);

}  // namespace zmu::diag
