/*
 * Wraps a libvterm terminal as a screen model. Board bytes enter through Write, and libvterm calls
 * back into ScreenHooks, which records damage, cursor position and lines scrolled off the top. Key
 * presses go the other way: libvterm encodes them and the bytes collect in output_ until
 * TakeOutput fetches them. Cells are read on demand from libvterm, while TakeDamage tells the
 * caller whether a repaint is due.
 */
#include "zmu/diag/screen.h"

#include <vterm.h>

namespace zmu::diag {

// libvterm hands back the pointer given at registration as self, here always the ScreenModel.
struct ScreenHooks {
    static int Damage(VTermRect, void* self) {
        static_cast<ScreenModel*>(self)->damaged_ = true;
        return 1;
    }
    static int MoveCursor(VTermPos pos, VTermPos, int, void* self) {
        auto* m = static_cast<ScreenModel*>(self);
        m->cursor_row_ = pos.row;
        m->cursor_column_ = pos.col;
        m->damaged_ = true;
        return 1;
    }
    static int PushLine(int cols, const VTermScreenCell* cells, void* self) {
        auto* m = static_cast<ScreenModel*>(self);
        std::u32string line;
        // Only the first code point of each cell is kept, an empty cell becomes a space, and
        // trailing spaces are trimmed. The oldest lines are dropped once the limit is passed, so a
        // limit of 0 keeps none.
        for (int i = 0; i < cols; ++i)
            line += cells[i].chars[0] != 0 ? static_cast<char32_t>(cells[i].chars[0]) : U' ';
        while (!line.empty() && line.back() == U' ') line.pop_back();
        m->scrollback_.push_back(std::move(line));
        while (m->scrollback_.size() > m->scrollback_max_) m->scrollback_.pop_front();
        return 1;
    }
    static void Output(const char* s, std::size_t len, void* self) {
        static_cast<ScreenModel*>(self)->output_.append(s, len);
    }
};

namespace {

// The colour is taken by value because the conversion rewrites it in place. Red 255, green 128,
// blue 0 packs to 0xFF8000.
std::uint32_t Rgb(const VTermScreen* screen, VTermColor c) {
    vterm_screen_convert_color_to_rgb(screen, &c);
    return static_cast<std::uint32_t>(c.rgb.red) << 16 |
           static_cast<std::uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
}

struct KeyRow {
    ScreenModel::Key key;
    VTermKey vterm;
};
constexpr KeyRow kKeys[] = {
    {ScreenModel::Key::enter, VTERM_KEY_ENTER},
    {ScreenModel::Key::backspace, VTERM_KEY_BACKSPACE},
    {ScreenModel::Key::tab, VTERM_KEY_TAB},
    {ScreenModel::Key::escape, VTERM_KEY_ESCAPE},
    {ScreenModel::Key::up, VTERM_KEY_UP},
    {ScreenModel::Key::down, VTERM_KEY_DOWN},
    {ScreenModel::Key::left, VTERM_KEY_LEFT},
    {ScreenModel::Key::right, VTERM_KEY_RIGHT},
    {ScreenModel::Key::home, VTERM_KEY_HOME},
    {ScreenModel::Key::end, VTERM_KEY_END},
    {ScreenModel::Key::page_up, VTERM_KEY_PAGEUP},
    {ScreenModel::Key::page_down, VTERM_KEY_PAGEDOWN},
    {ScreenModel::Key::del, VTERM_KEY_DEL},
};

VTermScreenCallbacks Callbacks() {
    VTermScreenCallbacks c{};
    c.damage = ScreenHooks::Damage;
    c.movecursor = ScreenHooks::MoveCursor;
    c.sb_pushline = ScreenHooks::PushLine;
    return c;
}
// libvterm keeps the pointer to this table rather than a copy, so it needs static lifetime. All
// models share it and differ only in self.
const VTermScreenCallbacks kCallbacks = Callbacks();

}  // namespace

ScreenModel::ScreenModel(int rows, int columns, std::size_t scrollback_lines)
    : rows_(rows), columns_(columns), scrollback_max_(scrollback_lines) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 0);  // the board sends 8-bit characters
    // The terminal now holds this object's address, so the model must stay at the same place for
    // its whole life.
    vterm_output_set_callback(vt_, ScreenHooks::Output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    // libvterm expects a reset before the screen is used; the argument 1 asks for a hard one,
    // which also clears the contents.
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
    vterm_free(vt_);
}

void ScreenModel::Write(std::string_view bytes) {
    if (bytes.empty()) return;
    vterm_input_write(vt_, bytes.data(), bytes.size());
    // With damage merging set, libvterm holds reports back, so without this flush damaged_ could
    // lag behind the text.
    vterm_screen_flush_damage(screen_);
}

void ScreenModel::Resize(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    // Set by hand so that a size change leads to a repaint whatever libvterm reports.
    damaged_ = true;
}

ScreenCell ScreenModel::Cell(int row, int column) const {
    VTermScreenCell c{};
    ScreenCell out;
    // Positions outside the screen return a default cell, so callers need no range check of their
    // own.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, column}, &c))
        return out;
    out.ch = c.chars[0] != 0 ? static_cast<char32_t>(c.chars[0]) : U' ';
    out.fg = Rgb(screen_, c.fg);
    out.bg = Rgb(screen_, c.bg);
    // Reverse video is resolved here, so the caller can paint fg on bg without knowing the
    // attribute.
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    out.bold = c.attrs.bold != 0;
    return out;
}

std::string ScreenModel::RowText(int row) const {
    std::u32string line;
    for (int c = 0; c < columns_; ++c) line += Cell(row, c).ch;
    while (!line.empty() && line.back() == U' ') line.pop_back();
    return Utf8(line);
}

std::string ScreenModel::Text() const {
    std::string t;
    for (int r = 0; r < rows_; ++r) {
        // Newlines go between rows, not after the last: three blank rows give two newlines.
        if (r > 0) t += '\n';
        t += RowText(r);
    }
    return t;
}

void ScreenModel::Character(char32_t c, bool ctrl) {
    // Nothing is drawn here. The encoded key lands in output_ and shows up only if the board
    // echoes it.
    vterm_keyboard_unichar(vt_, c, ctrl ? VTERM_MOD_CTRL : VTERM_MOD_NONE);
}

void ScreenModel::Special(Key key) {
    // A key without a table row sends nothing.
    for (const KeyRow& k : kKeys)
        if (k.key == key) vterm_keyboard_key(vt_, k.vterm, VTERM_MOD_NONE);
}

std::string ScreenModel::TakeOutput() {
    std::string out;
    // The swap empties output_, so each byte is handed out once.
    out.swap(output_);
    return out;
}

bool ScreenModel::TakeDamage() {
    const bool d = damaged_;
    damaged_ = false;
    return d;
}

std::string Utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9. In the three-byte branch below, U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace zmu::diag
