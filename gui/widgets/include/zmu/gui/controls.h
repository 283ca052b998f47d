// The value edits and the bit lamp that both GUI programs place on their forms. The rules of
// the edits are those of the GUI-free models (zmu/gui/editmodels.h); these widgets only show
// them and feed them keys.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include "zmu/gui/editmodels.h"

class QLabel;

namespace zmu::gui {

// A one-line edit for a floating-point value kept in a format mask.
class TDblEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Mask READ mask WRITE SetEditMask)
  public:
    explicit TDblEdit(QWidget* parent = nullptr);

    void SetEditMask(const QString& mask);
    QString mask() const;
    double GetDvalue();
    void SetDvalue(double value);
    bool IsValid() const { return model_.IsValid(); }
    bool CheckMode() const { return model_.CheckMode(); }
    DblEditModel& model() { return model_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void to_model();
    void from_model();
    DblEditModel model_;
};

// A one-line edit for a 32-bit integer in decimal, hexadecimal or binary.
class TMultiBaseEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TMultiBaseEdit(QWidget* parent = nullptr);

    void SetValue(std::int32_t value);
    // Throws std::invalid_argument for a decimal text that is no number.
    std::int32_t GetValue();
    void SetBase(TBase base);
    TBase Base() const { return model_.Base(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void to_model();
    void from_model();
    MultiBaseModel model_;
};

// One bit as a lamp with a text beside it (250 x 36).
class TBitAnzeige : public QFrame {
    Q_OBJECT
  public:
    explicit TBitAnzeige(QWidget* parent = nullptr);
    void setBit(bool on);
    void setText(const QString& text);
    bool bit() const { return on_; }

  private:
    QFrame* lamp_;
    QLineEdit* text_;
    bool on_ = true;
};

// The character that a key event types, with the control codes of Enter, Escape, Backspace and
// the clipboard shortcuts; 0 for keys that type nothing.
char TypedChar(const QKeyEvent* event);

}  // namespace zmu::gui
