/*
 * Connects Qt's line edits to models that hold the text, caret and selection. A typing key is
 * turned into a character code, the widget's state is copied into the model, the model applies the
 * key, and its result is shown again. Navigation keys, Delete and the mouse change the widget
 * alone, so the model must be loaded from the widget before it is asked or changed. The lamp at
 * the end has no model and keeps its own state.
 */
#include "zmu/gui/controls.h"

#include <QApplication>
#include <QKeyEvent>

namespace zmu::gui {

char TypedChar(const QKeyEvent* e) {
    // The shortcuts are matched first, since the text test at the end lets only codes 32 to 126
    // through and would drop their control codes.
    if (e->matches(QKeySequence::Copy)) return kCtrlC;
    if (e->matches(QKeySequence::Paste)) return kCtrlV;
    if (e->matches(QKeySequence::Cut)) return kCtrlX;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kEnter;
        case Qt::Key_Escape:
            return kEscape;
        case Qt::Key_Backspace:
            return kBackspace;
        default:
            break;
    }
    const QString t = e->text();
    // One printable ASCII character passes: "7" (55) is returned as it is, "é" (233) gives 0 and
    // so never reaches a model.
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() < 127)
        return static_cast<char>(t[0].unicode());
    return 0;
}

namespace {

// Keys that move the caret or select are the edit's own; every typing key goes to the model.
bool is_navigation(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return true;
        default:
            return e->matches(QKeySequence::SelectAll);
    }
}

// Return and Enter are applied by the model and then passed on, so that a dialog's default
// button acts on the value just shown.
void pass_on_return(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->ignore();
}

void load_state(const QLineEdit* edit, EditState& s) {
    s.text = edit->text().toStdString();
    s.caret = edit->cursorPosition();
    // Qt reports -1 as the selection start when nothing is selected, so the caret stands in. With
    // the caret at 2 and no selection the model gets start 2 and length 0.
    s.sel_start = edit->hasSelectedText() ? edit->selectionStart() : s.caret;
    s.sel_length = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
}

void show_state(QLineEdit* edit, const EditState& s) {
    // setText moves the caret to the end and drops the selection, so the caret has to be set after
    // it.
    edit->setText(QString::fromStdString(s.text));
    edit->setCursorPosition(s.caret);
}

// A typing key through the edit's model: the edit's text and caret in, the key applied, the
// model's text and caret shown.
template <class Model>
void type_key(QLineEdit* edit, Model& model, QKeyEvent* event) {
    const char c = TypedChar(event);
    if (c == 0) return;
    load_state(edit, model.state);
    model.KeyPress(c);
    show_state(edit, model.state);
    pass_on_return(event);
}

}  // namespace

// The beep is handed in as a callback, which lets the model signal without knowing Qt.
TDblEdit::TDblEdit(QWidget* parent) : QLineEdit(parent), model_([] { QApplication::beep(); }) {}

void TDblEdit::SetEditMask(const QString& mask) {
    model_.SetEditMask(mask.toStdString());
}
QString TDblEdit::mask() const {
    return QString::fromStdString(model_.Mask());
}

// Reads the widget's text into the model first, so the value is that of the text on screen even if
// it was edited past the model.
double TDblEdit::GetDvalue() {
    to_model();
    return model_.GetDvalue();
}

void TDblEdit::SetDvalue(double value) {
    model_.SetDvalue(value);
    from_model();
}

void TDblEdit::to_model() {
    load_state(this, model_.state);
}
void TDblEdit::from_model() {
    show_state(this, model_.state);
}

void TDblEdit::keyPressEvent(QKeyEvent* event) {
    if (is_navigation(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    type_key(this, model_, event);
}

// The base class sees the event first, so the edit finishes its own focus handling. If DoExit then
// refuses the text, the focus is taken back and the text stays as typed for correction; otherwise
// the model's text is shown.
void TDblEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    to_model();
    if (!model_.DoExit()) {
        setFocus();
        return;
    }
    from_model();
}

// Shows the model's initial text, so widget and model agree before the first key.
TMultiBaseEdit::TMultiBaseEdit(QWidget* parent) : QLineEdit(parent) {
    from_model();
}

void TMultiBaseEdit::SetValue(std::int32_t value) {
    model_.SetValue(value);
    from_model();
}

std::int32_t TMultiBaseEdit::GetValue() {
    to_model();
    return model_.GetValue();
}

// The text on screen is loaded before the base changes; otherwise the model would work from an
// older text and the last line would overwrite what the user sees.
void TMultiBaseEdit::SetBase(TBase base) {
    to_model();
    model_.SetBase(base);
    from_model();
}

void TMultiBaseEdit::to_model() {
    load_state(this, model_.state);
}
void TMultiBaseEdit::from_model() {
    show_state(this, model_.state);
}

void TMultiBaseEdit::keyPressEvent(QKeyEvent* event) {
    if (is_navigation(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    type_key(this, model_, event);
}

TBitAnzeige::TBitAnzeige(QWidget* parent) : QFrame(parent) {
    // The lamp is centred in its 36-pixel panel (6 + 24 + 6), and the style's radius of 12, half
    // its side, makes it round.
    setFixedSize(250, 36);
    auto* inner = new QFrame(this);
    inner->setGeometry(0, 0, 36, 36);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setLineWidth(2);
    lamp_ = new QFrame(inner);
    lamp_->setGeometry(6, 6, 24, 24);
    text_ = new QLineEdit(this);
    text_->setGeometry(44, 8, 198, 20);
    text_->setReadOnly(true);
    // Comes last because setBit styles lamp_, which must exist by then.
    setBit(true);
}

void TBitAnzeige::setBit(bool on) {
    on_ = on;
    lamp_->setStyleSheet(on ? "background-color: #00c000; border-radius: 12px;"
                            : "background-color: #404040; border-radius: 12px;");
}

void TBitAnzeige::setText(const QString& text) {
    text_->setText(text);
}

}  // namespace zmu::gui
