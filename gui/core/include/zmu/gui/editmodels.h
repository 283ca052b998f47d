// The rules of the two value edits, without a display: the text, the caret and the selection,
// and what each key does to them. The Qt controls (gui/widgets) are thin views over these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zmu::gui {

// One-line text with caret and selection, as an edit control holds it.
struct EditState {
    std::string text;
    int caret = 0;
    int sel_start = 0;
    int sel_length = 0;

    bool has_selection() const { return sel_length > 0; }
    void delete_selection();
    // Inserts at the caret (replacing a selection) and moves the caret behind it.
    void insert(std::string_view s);
    void backspace();
};

inline constexpr char kCtrlC = 3, kCtrlV = 22, kCtrlX = 24, kEnter = 13, kEscape = 27,
                      kBackspace = 8;

// Floating-point edit with a format mask of mantissa and exponent ("0.00000000E+00").
class DblEditModel {
  public:
    enum class Tmode { MANTISSA, EXPONENT };

    explicit DblEditModel(std::function<void()> beep = {});

    void SetEditMask(std::string_view mask);
    const std::string& Mask() const { return mask_; }
    int MantissaLength() const { return mantissa_length_; }
    int ExponentLength() const { return exponent_length_; }

    double GetDvalue();
    void SetDvalue(double value);
    bool IsValid() const { return valid_; }
    bool CheckMode() const { return mode() == Tmode::EXPONENT; }
    Tmode mode() const;
    // Leaving the control: false when the focus must stay (invalid text; beeps).
    bool DoExit();
    // One typed character; the text and caret change as the control's rules say.
    void KeyPress(char key);

    EditState state;
    char decimal_separator = '.';

  private:
    void sign_key(char key);
    void separator_key(char key);
    void digit_key(char key);
    void exponent_key();
    int e_position() const;  // position of "E" in the text, or -1
    void Error() const {
        if (beep_) beep_();
    }

    std::string mask_ = "0.0";
    int mantissa_length_ = 2;
    int exponent_length_ = 0;
    bool valid_ = false;
    double value_ = 0;
    std::function<void()> beep_;
};

// The mask formatting of the value edits ("0.00000000E+00", "0.0", digit placeholders "0"/"#").
std::string FormatFloat(std::string_view mask, double value, char decimal_separator = '.');

// 32-bit integer edit in decimal, hexadecimal or binary.
enum class TBase { bDEC = 0, bHEX = 1, bBIN = 2 };

class MultiBaseModel {
  public:
    MultiBaseModel() { SetValue(0); }

    void SetValue(std::int32_t value);
    // Throws std::invalid_argument for a decimal text that is not a 32-bit number.
    std::int32_t GetValue() const;
    void SetBase(TBase base);
    TBase Base() const { return base_; }
    void KeyPress(char key);

    EditState state;

  private:
    TBase base_ = TBase::bDEC;
    std::int32_t value_ = 0;
};

}  // namespace zmu::gui
