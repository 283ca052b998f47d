/*
 * Draws a ScreenModel as a grid of fixed-size cells and turns key presses into model input.
 * Screen, scroll-back and cursor live in the model, which the view refers to and must not outlive.
 * Changes come out through Refresh, which adjusts the scroll bars and asks for a repaint when the
 * model reports damage. Keys go the other way: into the model first, and what it then yields as
 * output is passed to send.
 */
#include "terminal_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace zmu::diag {

namespace {

struct KeyRow {
    int qt;
    ScreenModel::Key key;
};
constexpr KeyRow kKeys[] = {
    {Qt::Key_Return, ScreenModel::Key::enter},
    {Qt::Key_Enter, ScreenModel::Key::enter},
    {Qt::Key_Backspace, ScreenModel::Key::backspace},
    {Qt::Key_Tab, ScreenModel::Key::tab},
    {Qt::Key_Escape, ScreenModel::Key::escape},
    {Qt::Key_Up, ScreenModel::Key::up},
    {Qt::Key_Down, ScreenModel::Key::down},
    {Qt::Key_Left, ScreenModel::Key::left},
    {Qt::Key_Right, ScreenModel::Key::right},
    {Qt::Key_Home, ScreenModel::Key::home},
    {Qt::Key_End, ScreenModel::Key::end},
    {Qt::Key_PageUp, ScreenModel::Key::page_up},
    {Qt::Key_PageDown, ScreenModel::Key::page_down},
    {Qt::Key_Delete, ScreenModel::Key::del},
};

QColor Rgb(std::uint32_t c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

}  // namespace

TerminalView::TerminalView(ScreenModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    font_ = QFont("Courier New");
    font_.setStyleHint(QFont::Monospace);
    font_.setFixedPitch(true);
    font_.setPointSize(9);
    const QFontMetrics m(font_);
    cell_w_ = std::max(1, m.horizontalAdvance(QLatin1Char('M')));
    cell_h_ = std::max(1, m.height());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
    UpdateScrollBar();
}

QSize TerminalView::sizeHint() const {
    return {model_.columns() * cell_w_ + verticalScrollBar()->sizeHint().width() + 4,
            model_.rows() * cell_h_ + 4};
}

void TerminalView::SetTerminalSize(int rows, int columns) {
    model_.Resize(rows, columns);
    UpdateScrollBar();
    updateGeometry();
    viewport()->update();
}

void TerminalView::UpdateScrollBar() {
    QScrollBar* v = verticalScrollBar();
    // Taken before the range changes: a view at the end follows new lines, one that is scrolled
    // back keeps its value.
    const bool at_bottom = v->value() == v->maximum();
    v->setRange(0, static_cast<int>(model_.scrollback().size()));
    v->setPageStep(model_.rows());
    if (at_bottom) v->setValue(v->maximum());
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, model_.columns() * cell_w_ - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void TerminalView::Refresh() {
    if (!model_.TakeDamage()) return;
    UpdateScrollBar();
    viewport()->update();
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::black);
    p.setFont(font_);
    const QFontMetrics m(font_);
    const int back = static_cast<int>(model_.scrollback().size()) - verticalScrollBar()->value();
    const int x0 = 2 - horizontalScrollBar()->value();
    for (int line = 0; line < model_.rows(); ++line) {
        const int y = 2 + line * cell_h_;
        const int from_top = line - back;  // < 0: a scroll-back line
        if (from_top < 0) {
            const auto& sb = model_.scrollback();
            const std::size_t at = sb.size() - static_cast<std::size_t>(-from_top);
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
            p.drawText(x0, y + m.ascent(), QString::fromStdU32String(sb[at]));
            continue;
        }
        // Runs of cells with the same colours and weight are drawn as one text.
        QString run;
        int run_start = 0;
        ScreenCell run_cell;
        // Draws the pending run up to column end and empties it, so a call with no run does
        // nothing. The background width comes from the cell count, not from the text.
        const auto flush = [&](int end) {
            if (run.isEmpty()) return;
            const QRect r(x0 + run_start * cell_w_, y, (end - run_start) * cell_w_, cell_h_);
            if (run_cell.bg != 0) p.fillRect(r, Rgb(run_cell.bg));
            QFont f = font_;
            f.setBold(run_cell.bold);
            p.setFont(f);
            p.setPen(Rgb(run_cell.fg));
            p.drawText(r.x(), y + m.ascent(), run);
            run.clear();
        };
        for (int col = 0; col < model_.columns(); ++col) {
            const ScreenCell c = model_.Cell(from_top, col);
            if (!run.isEmpty() &&
                (c.fg != run_cell.fg || c.bg != run_cell.bg || c.bold != run_cell.bold))
                flush(col);
            if (run.isEmpty()) {
                run_start = col;
                run_cell = c;
            }
            // One QChar per cell: a character above 0xFFFF would need two, so a question mark
            // takes its place.
            run += c.ch < 0x10000 ? QChar(static_cast<char16_t>(c.ch)) : QChar(u'?');
        }
        flush(model_.columns());
        // Compared with the screen row, not the view row, so the cursor mark moves along when the
        // view is scrolled back.
        if (from_top == model_.cursor_row() && hasFocus())
            p.fillRect(QRect(x0 + model_.cursor_column() * cell_w_, y + cell_h_ - 2, cell_w_, 2),
                       Qt::green);
    }
}

void TerminalView::keyPressEvent(QKeyEvent* e) {
    // Caught before the key table, which would pass Page Up to the model.
    if (e->key() == Qt::Key_PageUp && (e->modifiers() & Qt::ControlModifier)) {
        SetTerminalSize(kTerminalLargeRows, kTerminalLargeColumns);
        return;
    }
    bool special = false;
    for (const KeyRow& k : kKeys)
        if (k.qt == e->key()) {
            model_.Special(k.key);
            special = true;
        }
    if (!special) {
        const QString text = e->text();
        // Keys without text, such as Shift alone, go to the base class; they send nothing and skip
        // the jump to the end below.
        if (text.isEmpty()) return QAbstractScrollArea::keyPressEvent(e);
        for (const char32_t c : text.toStdU32String()) model_.Character(c);
    }
    const std::string out = model_.TakeOutput();
    if (!out.empty() && send) send(out);
    // Typing brings the view back to the live screen from the scroll-back.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace zmu::diag
