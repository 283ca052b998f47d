/*
 * Holds the editing logic of numeric entry fields: a text with caret and selection, a
 * floating-point field shaped by a mask, and a 32-bit integer field shown in decimal, hexadecimal
 * or binary. Keys go to KeyPress, which edits the text in the shared state; the number is parsed
 * from that text only when it is asked for or confirmed. Setting a value runs the other way and
 * rewrites the text. The floating-point field also remembers its last good number, so Escape can
 * bring it back after unusable input. Caret and selection count bytes of the text.
 */
#include "zmu/gui/editmodels.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace zmu::gui {

void EditState::delete_selection() {
    if (!has_selection()) return;
    // The state can be written from outside, so the selection may reach past the text. Both ends
    // are limited first; a start beyond the end leaves a length of 0 and erases nothing.
    const int start = std::clamp(sel_start, 0, static_cast<int>(text.size()));
    const int len = std::min(sel_length, static_cast<int>(text.size()) - start);
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
    caret = start;
    sel_length = 0;
}

// Typed text replaces the selection, so that goes first and sets the caret. The caret is limited
// afterwards because std::string::insert throws for a position past the end.
void EditState::insert(std::string_view s) {
    delete_selection();
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    text.insert(static_cast<std::size_t>(caret), s);
    caret += static_cast<int>(s.size());
}

void EditState::backspace() {
    if (has_selection()) {
        delete_selection();
    } else if (caret > 0 && caret <= static_cast<int>(text.size())) {
        text.erase(static_cast<std::size_t>(caret - 1), 1);
        --caret;
    }
}

// ---------------------------------------------------------------------------------------------

std::string FormatFloat(std::string_view mask, double value, char decimal_separator) {
    // The mask gives the layout: the characters after its point set the decimals, and the part
    // after E sets the sign style and the least number of exponent digits. "0.00E+000" turns 12345
    // into "1.23E+004", while "0.00E-00" gives "1.23E04", since only a "+" in the mask shows the
    // sign of a positive exponent.
    const std::size_t e = mask.find_first_of("Ee");
    const std::string_view mantissa = mask.substr(0, e);
    const std::size_t dot = mantissa.find('.');
    const int decimals =
        dot == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
    // A large double needs over 300 digits in "%f" form, hence the size; snprintf cuts what goes
    // beyond it.
    char text[512];
    std::string s;
    if (e == std::string_view::npos) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        s = text;
    } else {
        const std::string_view exp = mask.substr(e + 1);
        const bool always_sign = !exp.empty() && exp.front() == '+';
        const int exp_digits = static_cast<int>(exp.size()) -
                               ((!exp.empty() && (exp[0] == '+' || exp[0] == '-')) ? 1 : 0);
        // printf writes a sign and at least two exponent digits whatever the mask says, so the
        // exponent is read back as a number and built again below.
        std::snprintf(text, sizeof text, "%.*E", decimals, value);
        std::string_view t = text;
        const std::size_t te = t.find('E');
        std::string m(t.substr(0, te));
        int ex = 0;
        // from_chars takes a leading "-" but not a "+", so the plus is stepped over.
        std::from_chars(t.data() + te + 1 + (t[te + 1] == '+' ? 1 : 0), t.data() + t.size(), ex);
        std::string digits = std::to_string(std::abs(ex));
        while (static_cast<int>(digits.size()) < exp_digits) digits.insert(0, "0");
        s = m + "E" + (ex < 0 ? "-" : (always_sign ? "+" : "")) + digits;
    }
    // Comes last because the steps above rely on the "." of the mask and of printf.
    if (decimal_separator != '.') std::replace(s.begin(), s.end(), '.', decimal_separator);
    return s;
}

DblEditModel::DblEditModel(std::function<void()> beep) : beep_(std::move(beep)) {
    SetEditMask("0.0");
}

void DblEditModel::SetEditMask(std::string_view mask) {
    mask_ = mask.empty() ? "0.0" : std::string(mask);
    // Upper case lets the rest of the model look for "E" alone; FormatFloat also writes a capital
    // one.
    for (char& c : mask_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t e = mask_.find('E');
    if (e == std::string::npos) {
        mantissa_length_ = static_cast<int>(mask_.size()) - 1;
        exponent_length_ = 0;
    } else {
        // The lengths count characters, not digits: "0.00000000E+00" gives 10 for the mantissa
        // with its point and 3 for the exponent with its sign.
        mantissa_length_ = static_cast<int>(e);
        exponent_length_ = static_cast<int>(mask_.size() - e - 1);
    }
}

// Parses the text and records in valid_ whether that worked, so callers must call this before they
// look at valid_. A failed parse returns 0 and leaves value_ alone, which keeps the last good
// number for Escape.
double DblEditModel::GetDvalue() {
    std::string t = state.text;
    // Only the first comma becomes a point, so "1,5" reads as 1.5 and a second comma makes the
    // text invalid.
    if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    std::string_view v(t.data() + i, t.size() - i);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double d = 0;
    const auto [end, ec] =
        std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
    // from_chars would also accept "inf" and "nan"; this check on the characters keeps them out.
    const bool plain = std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    });
    valid_ = plain && !v.empty() && ec == std::errc() && end == v.data() + v.size();
    if (!valid_) return 0;
    value_ = d;
    return d;
}

void DblEditModel::SetDvalue(double value) {
    value_ = value;
    state.text = FormatFloat(mask_, value, decimal_separator);
    // The new text may be shorter than the old one, so the caret is pulled back to its end.
    state.caret = std::min(state.caret, static_cast<int>(state.text.size()));
    state.sel_length = 0;
}

int DblEditModel::e_position() const {
    const std::size_t e = state.text.find('E');
    return e == std::string::npos ? -1 : static_cast<int>(e);
}

DblEditModel::Tmode DblEditModel::mode() const {
    const int e = e_position();
    // A caret right before the E already counts as being in the exponent.
    return e >= 0 && state.caret >= e ? Tmode::EXPONENT : Tmode::MANTISSA;
}

// Says whether the field may be left. Good text is rewritten in the mask's form; bad text stays
// for correction, and Error is called.
bool DblEditModel::DoExit() {
    const double v = GetDvalue();
    if (valid_) {
        SetDvalue(v);
        return true;
    }
    Error();
    return false;
}

void DblEditModel::KeyPress(char key) {
    // The clipboard keys leave the text untouched here.
    if (key == kCtrlC || key == kCtrlV || key == kCtrlX) return;
    if (key == kEnter) {
        const double v = GetDvalue();
        if (valid_)
            SetDvalue(v);
        else
            Error();
        return;
    }
    if (key == kEscape) {
        SetDvalue(value_);
        return;
    }
    // Must stay below the Enter and Escape branches, as it swallows all other control codes except
    // backspace.
    if (static_cast<unsigned char>(key) < 32) {
        if (key == kBackspace) state.backspace();
        return;
    }
    if (key >= '0' && key <= '9')
        digit_key(key);
    else if (key == '+' || key == '-')
        sign_key(key);
    else if (key == '.' || key == ',')
        separator_key(key);
    else if (key == 'E' || key == 'e')
        exponent_key();
}

void DblEditModel::digit_key(char key) {
    state.delete_selection();
    const int e = e_position();
    if (mode() == Tmode::MANTISSA) {
        // The limit covers all characters before the E, so a sign or separator uses up room too.
        // Without an E the whole text counts as mantissa.
        const int mantissa = (e <= 0) ? static_cast<int>(state.text.size()) : e;
        if (mantissa < mantissa_length_) state.insert(std::string(1, key));
        return;
    }
    // Next to the exponent's sign the caret first moves one place on, at most to the end. In
    // "1.0E+0" with the caret at 6 it stays at 6; two characters follow the E, fewer than the 3
    // allowed, so "5" gives "1.0E+05".
    if (state.caret >= 2 &&
        (state.text[state.caret - 2] == '+' || state.text[state.caret - 2] == '-'))
        state.caret = std::min(state.caret + 1, static_cast<int>(state.text.size()));
    const int after = static_cast<int>(state.text.size()) - e - 1;
    if (after < exponent_length_) state.insert(std::string(1, key));
}

void DblEditModel::sign_key(char key) {
    state.delete_selection();
    if (state.text.empty()) {
        state.insert(std::string(1, key));
        return;
    }
    // The sign belongs to the part the caret is in: right after the E, or at the start of the
    // text.
    const int place = mode() == Tmode::EXPONENT ? e_position() + 1 : 0;
    if (place < static_cast<int>(state.text.size()) &&
        (state.text[place] == '+' || state.text[place] == '-')) {
        // A second "-" turns the sign to "+", while "+" on "+" changes nothing. Replacing in place
        // keeps the length, so the caret stays.
        state.text[place] = (key == '-' && state.text[place] == '-') ? '+' : key;
        return;
    }
    state.text.insert(static_cast<std::size_t>(place), 1, key);
    ++state.caret;
}

void DblEditModel::separator_key(char key) {
    state.delete_selection();
    if (key != decimal_separator || state.caret == 0 || mode() == Tmode::EXPONENT) return;
    // The old separator is taken out first, so there is only one. In "1.23" with the caret at 3,
    // removal gives "123" and caret 2, then insertion gives "12.3" and caret 3.
    if (const std::size_t old = state.text.find(decimal_separator); old != std::string::npos) {
        state.text.erase(old, 1);
        if (static_cast<int>(old) < state.caret) --state.caret;
    }
    if (state.caret < static_cast<int>(state.text.size()) && state.text[state.caret] == 'E') return;
    state.text.insert(static_cast<std::size_t>(state.caret), 1, decimal_separator);
    ++state.caret;
}

void DblEditModel::exponent_key() {
    if (state.has_selection()) {
        state.text.erase(static_cast<std::size_t>(
            std::clamp(state.sel_start, 0, static_cast<int>(state.text.size()))));
        state.caret = state.sel_start;
        state.sel_length = 0;
    }
    if (mode() == Tmode::EXPONENT) {
        state.caret = 0;
        return;
    }
    // The E goes at the end of the text, and only if there is none yet; otherwise the key just
    // moves the caret there.
    state.caret = static_cast<int>(state.text.size());
    if (e_position() < 0) state.insert("E");
}

// ---------------------------------------------------------------------------------------------

void MultiBaseModel::SetValue(std::int32_t value) {
    value_ = value;
    const auto u = static_cast<std::uint32_t>(value);
    char text[40];
    switch (base_) {
        case TBase::bDEC:
            std::snprintf(text, sizeof text, "%d", value);
            break;
        case TBase::bHEX:
            // Hexadecimal and binary show the two's complement bits at full width, so -1 becomes
            // "FFFFFFFF" or 32 ones.
            std::snprintf(text, sizeof text, "%08X", u);
            break;
        case TBase::bBIN:
            for (int i = 0; i < 32; ++i) text[i] = (u >> (31 - i)) & 1 ? '1' : '0';
            text[32] = '\0';
            break;
    }
    state.text = text;
    state.caret = std::min(state.caret, static_cast<int>(state.text.size()));
    state.sel_length = 0;
}

namespace {
// Characters that are no hex digits count as 0, so "1G" reads as 0x10.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}
}  // namespace

std::int32_t MultiBaseModel::GetValue() const {
    if (state.text.empty()) return 0;
    // Leading zeros must not count towards the length limits below: "0000000001" is a valid hex 1,
    // but "0123456789" still has nine digits and gives 0.
    std::string_view t = state.text;
    while (!t.empty() && t.front() == '0') t.remove_prefix(1);
    if (t.empty()) t = "0";
    std::uint32_t v = 0;
    switch (base_) {
        case TBase::bDEC: {
            std::int32_t d = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
            // Decimal text that is incomplete or outside the 32-bit range, such as "-" or
            // "99999999999", throws; the other bases return 0 when too long.
            if (ec != std::errc() || end != t.data() + t.size())
                throw std::invalid_argument("'" + state.text + "' is not a valid integer value");
            return d;
        }
        case TBase::bHEX:
            if (t.size() >= 9) return 0;
            for (char c : t) v = (v << 4) + static_cast<std::uint32_t>(hex_digit(c));
            break;
        case TBase::bBIN:
            if (t.size() >= 33) return 0;
            for (char c : t) v = (v << 1) + (c == '1' ? 1u : 0u);
            break;
    }
    return static_cast<std::int32_t>(v);
}

void MultiBaseModel::SetBase(TBase base) {
    // The text is still written in the old base, so it must be read before base_ changes. If the
    // reading throws, base and text stay as they were.
    const std::int32_t v = GetValue();
    base_ = base;
    SetValue(v);
}

void MultiBaseModel::KeyPress(char key) {
    if (key == kBackspace) {
        state.backspace();
        return;
    }
    const bool passes = [&] {
        switch (base_) {
            case TBase::bDEC:
                // A minus is taken only at the start, so the keys "1-2" leave "12".
                return (key >= '0' && key <= '9') || (key == '-' && state.caret == 0);
            case TBase::bHEX:
                return std::isxdigit(static_cast<unsigned char>(key)) != 0;
            case TBase::bBIN:
                return key == '0' || key == '1';
        }
        return false;
    }();
    if (passes) state.insert(std::string(1, key));
}

}  // namespace zmu::gui
