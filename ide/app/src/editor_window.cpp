// The program editor: text, files, status bar, keys, find and replace, compile and the error
// lists.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <unordered_set>

#include "zmu/ide/editor_forms.h"
#include "zmu/ide/menu_merge.h"

namespace zmu::ide {

// QPL keywords (from the compiler's table), comments in braces and strings.
class QplHighlighter : public QSyntaxHighlighter {
  public:
    explicit QplHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc) {
        // The compiler takes keywords in any letter case; its table holds some in mixed case.
        for (std::string w : QplKeywords()) {
            // The cast to unsigned char is needed because toupper is undefined for negative char
            // values.
            for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            keywords_.insert(w);
        }
        keyword_.setForeground(QColor(0, 0, 160));
        keyword_.setFontWeight(QFont::Bold);
        comment_.setForeground(QColor(0, 128, 0));
        string_.setForeground(QColor(160, 0, 0));
    }

  protected:
    // Qt calls this for one line at a time, so a comment that spans lines is carried in the block
    // state. Strings are not carried: an open quote colours only the rest of its own line.
    void highlightBlock(const QString& text) override {
        const int n = static_cast<int>(text.size());
        int state = previousBlockState() == 1 ? 1 : 0;  // 1: inside a brace comment
        int i = 0;
        char word[32];
        while (i < n) {
            if (state == 1) {
                // The search starts at the opening brace on the first turn, so both braces get the
                // comment colour. In "a {b} c" the brace is at 2 and its end at 4, so three
                // characters are coloured.
                const int end = static_cast<int>(text.indexOf(u'}', i));
                const int stop = end < 0 ? n : end + 1;
                setFormat(i, stop - i, comment_);
                i = stop;
                if (end >= 0) state = 0;
                continue;
            }
            const QChar c = text[i];
            if (c == u'{') {
                // i stays on the brace, so that the next turn colours it as part of the comment.
                state = 1;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                // Only the same kind of quote closes the string, so an apostrophe between double
                // quotes does not end it. Starting at i + 1 skips the opening quote.
                const int end = static_cast<int>(text.indexOf(c, i + 1));
                const int stop = end < 0 ? n : end + 1;
                setFormat(i, stop - i, string_);
                i = stop;
                continue;
            }
            if (c.isLetter() || c == u'_') {
                int j = i;
                while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_')) ++j;
                // Words of 32 characters or more do not fit the buffer and are left plain without
                // a lookup.
                if (j - i < static_cast<int>(sizeof word)) {
                    for (int k = i; k < j; ++k)
                        word[k - i] = static_cast<char>(std::toupper(text[k].toLatin1()));
                    if (keywords_.count(std::string(word, static_cast<std::size_t>(j - i))))
                        setFormat(i, j - i, keyword_);
                }
                // Skips the whole word, so a keyword inside a longer identifier is not coloured.
                i = j;
                continue;
            }
            ++i;
        }
        // When this value differs from the one stored before, Qt highlights the next line too;
        // typing a brace thus recolours all lines down to the end of the comment.
        setCurrentBlockState(state);
    }

  private:
    // Held in upper case; highlightBlock raises each word the same way before the lookup.
    std::unordered_set<std::string> keywords_;
    QTextCharFormat keyword_, comment_, string_;
};

namespace {

// Find and replace dialog: the texts and the options.
class FindReplaceDialog : public QDialog {
  public:
    // One class serves both dialogs. The caller connects the buttons, as the dialog has no access
    // to the text.
    FindReplaceDialog(bool replace, QWidget* parent) : QDialog(parent) {
        setObjectName(replace ? "ReplaceDialog" : "FindDialog");
        setWindowTitle(replace ? "Replace" : "Find");
        auto* form = new QFormLayout(this);
        find = new QLineEdit(this);
        find->setObjectName("FindText");
        form->addRow("Find what:", find);
        if (replace) {
            with = new QLineEdit(this);
            with->setObjectName("ReplaceText");
            form->addRow("Replace with:", with);
        }
        whole = new QCheckBox("Match &whole word only", this);
        whole->setObjectName("WholeWord");
        match = new QCheckBox("Match &case", this);
        match->setObjectName("MatchCase");
        form->addRow(whole);
        form->addRow(match);
        auto* buttons = new QDialogButtonBox(this);
        // The action role neither accepts nor rejects the dialog, so it stays open for repeated
        // searches; only Cancel is wired to close it.
        next = buttons->addButton("Find &Next", QDialogButtonBox::ActionRole);
        next->setObjectName("FindNextBtn");
        if (replace) {
            one = buttons->addButton("&Replace", QDialogButtonBox::ActionRole);
            one->setObjectName("ReplaceBtn");
            all = buttons->addButton("Replace &All", QDialogButtonBox::ActionRole);
            all->setObjectName("ReplaceAllBtn");
        }
        buttons->addButton(QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
    }
    SearchOptions options() const { return {whole->isChecked(), match->isChecked()}; }
    QLineEdit* find;
    // Null in the Find form, as are one and all, so only code that opened the dialog with replace
    // set may use them.
    QLineEdit* with = nullptr;
    QCheckBox *whole, *match;
    QPushButton* next;
    QPushButton* one = nullptr;
    QPushButton* all = nullptr;
};

constexpr int kCompileTasks = 4;
constexpr int kEditorMenuGroup = 1;  // Search and Compile, before the Trace menu's group

}  // namespace

// The order matters: the editor, panels and menus must exist before the Show calls and option
// toggles at the end, which reach them through members or object names.
TChldEditor::TChldEditor(EditorWorkspace& ws, int id)
    : ChildWindow(ChildKind::editor), ws_(ws), id_(id) {
    setObjectName("TChldEditor");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menu_bar_ = ChildMenuBar(this);  // shown in the frame's menu bar while the editor is active
    Editor = new QPlainTextEdit(this);
    Editor->setObjectName("Editor");
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    Editor->setFont(font);
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    Editor->setTabChangesFocus(false);
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter sees each key before the text widget does, which lets eventFilter keep the status
    // panels and the modified mark up to date.
    Editor->installEventFilter(this);
    layout->addWidget(Editor, 1);
    ErrorDisplay = new QPlainTextEdit(this);
    ErrorDisplay->setObjectName("ErrorDisplay");
    ErrorDisplay->setReadOnly(true);
    ErrorDisplay->setMaximumHeight(72);
    ErrorDisplay->hide();
    layout->addWidget(ErrorDisplay);
    EditorStatusBar = new QStatusBar(this);
    EditorStatusBar->setObjectName("EditorStatusBar");
    EditorStatusBar->setSizeGripEnabled(false);
    const int widths[4] = {160, 160, 100, 100};
    for (int i = 0; i < 4; ++i) {
        panels_[static_cast<std::size_t>(i)] = new QLabel(this);
        panels_[static_cast<std::size_t>(i)]->setObjectName(
            QString("EditorStatusBarPanel%1").arg(i));
        panels_[static_cast<std::size_t>(i)]->setFixedWidth(widths[i]);
        EditorStatusBar->addWidget(panels_[static_cast<std::size_t>(i)]);
    }
    layout->addWidget(EditorStatusBar);
    TraceTimer.setObjectName("TraceTimer");
    // The timer is only prepared here; EnterTraceMode starts it, and so does closeEvent for a
    // delayed close.
    TraceTimer.setInterval(kTraceInterval);
    connect(&TraceTimer, &QTimer::timeout, this, &TChldEditor::TraceTimerTimer);
    // The document becomes the highlighter's parent and deletes it.
    highlighter_ = new QplHighlighter(Editor->document());
    build_menus(menu_bar_);
    build_trace_menu(menu_bar_);

    // ReplaceAll moves the cursor many times, so it mutes this update and shows the position once
    // at its end.
    connect(Editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!replace_all) ShowCaretPosition();
    });
    // Taken before any trace can tint the background; LeaveTraceMode puts this colour back.
    saved_colour_ = Editor->palette().color(QPalette::Base);
    set_caption(kNoName);
    ShowCaretPosition();
    ShowTaskNumber();
    // The form declares the three options marked; each toggle runs once, so they start cleared.
    for (const char* option : {"cfs", "asp", "DinLanguage"}) menuItem(option)->trigger();
    ShowEditState();
    resize(560, 380);
}

TChldEditor::~TChldEditor() = default;

// Searches all children of the editor, menus included, and returns the first match, so object
// names must be unique within it. An unknown name gives null.
QAction* TChldEditor::menuItem(const char* name) const {
    return findChild<QAction*>(name);
}

// An unknown name counts as not checked.
bool TChldEditor::is_checked(const char* name) const {
    const QAction* a = menuItem(name);
    return a && a->isChecked();
}

// An action with a key is also attached to the editor itself. With the widget context, the key
// then works while the focus is inside this editor, so F9 reaches one editor even when several are
// open.
QAction* TChldEditor::add(QMenu* menu, const char* name, const char* caption,
                          const QKeySequence& key) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    return a;
}

void TChldEditor::build_menus(QMenuBar* bar) {
    QMenu* search = bar->addMenu("&Search");
    search->setObjectName("SearchMenu");
    SetMenuGroup(search, kEditorMenuGroup);
    connect(add(search, "Find", "&Find...", QKeySequence("Ctrl+F")), &QAction::triggered, this,
            &TChldEditor::FindClick);
    connect(add(search, "Replace", "&Replace", QKeySequence("Ctrl+R")), &QAction::triggered, this,
            &TChldEditor::ReplaceClick);
    QMenu* compile = bar->addMenu("&Compile");
    compile->setObjectName("CompileMenu");
    SetMenuGroup(compile, kEditorMenuGroup);
    connect(add(compile, "CompileSyntaxCheck", "&Syntax Check"), &QAction::triggered, this,
            [this] { CompileClick(0); });
    connect(add(compile, "CompileFile", "&File"), &QAction::triggered, this,
            [this] { CompileClick(1); });
    QMenu* tasks = compile->addMenu("&Task");
    tasks->setObjectName("CompileTaskMenu");
    // The position sets the task, not the digits in the name: Task34 is task 2 and Task41 is task
    // 3.
    const char* task_names[kCompileTasks] = {"Task04", "Task14", "Task34", "Task41"};
    for (int t = 0; t < kCompileTasks; ++t)
        connect(add(tasks, task_names[t], ("Task " + std::to_string(t)).c_str()),
                &QAction::triggered, this, [this, t] { SelectTask(t + 1); });
    // Has no handler, so choosing it leaves the selected task alone.
    add(tasks, "Unchanged1", "Unchanged");
    compile->addSeparator();
    struct Option {
        const char* name;
        const char* caption;
    };
    for (const Option& o :
         {Option{"cfs", "&Compile for full system"}, Option{"asp", "&Accept all system parameters"},
          Option{"DinLanguage", "&Select DIN66025 language"}}) {
        QAction* a = add(compile, o.name, o.caption);
        a->setCheckable(true);
        a->setChecked(true);  // as the form declares them; the constructor toggles each once
    }
    QAction* uvs = add(compile, "uvs", "Usr Vars Short");
    uvs->setCheckable(true);
    // The value belongs to the session, so it holds for other editors too; CompileWithOptions
    // passes it on as user_variable_cap, and eventFilter refreshes the mark when an editor gets
    // the focus.
    connect(uvs, &QAction::triggered, this,
            [this](bool on) { ws_.session().extras.SizeUsrSpec = on ? 100 : 1000; });
}

// The enclosing window, if there is one, gets the same title.
void TChldEditor::set_caption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    if (parentWidget()) parentWidget()->setWindowTitle(windowTitle());
}

// ---- status bar and keys ------------------------------------------------------------------------

void TChldEditor::ShowCaretPosition() {
    const QTextCursor c = Editor->textCursor();
    panel(0)->setText(
        QString::fromStdString(CaretText(c.blockNumber() + 1, c.positionInBlock() + 1)));
}

// Panels 1 and 2 are also used for the trace and compile messages, so this call overwrites those.
// It runs on each key press and whenever the editor gets the focus.
void TChldEditor::ShowEditState() {
    panel(1)->setText(modified ? "Modified" : "");
    panel(2)->setText(insert_mode ? "Insert" : "Overwrite");
}

void TChldEditor::ShowTaskNumber() {
    panel(3)->setText(QString::fromStdString(TaskText(selected_task)));
}

// Only watches: events go on to the base class, whose answer decides whether the text widget still
// receives them.
bool TChldEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Editor && event->type() == QEvent::FocusIn) {
        ShowEditState();
        // Another editor may have changed the session's value since this one last had the focus.
        if (QAction* uvs = menuItem("uvs"))
            uvs->setChecked(ws_.session().extras.SizeUsrSpec == 100);
    }
    if (watched != Editor || event->type() != QEvent::KeyPress)
        return ChildWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape:
            LeaveTraceMode();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
            // The mark follows the key and not a real change of text, since the widget has not
            // handled the key yet. Backspace at the very start therefore sets it too.
            modified = !read_only;
            break;
        case Qt::Key_Insert:
            insert_mode = !insert_mode;
            Editor->setOverwriteMode(!insert_mode);
            break;
        default:
            // Only printable characters count as an edit: "a" does, an arrow key has no text, and
            // Ctrl+F is a command.
            if (!key->text().isEmpty() && key->text()[0].isPrint() && !read_only &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                modified = true;
            break;
    }
    ShowEditState();
    return ChildWindow::eventFilter(watched, event);
}

// ---- text and files
// -------------------------------------------------------------------------------

std::string TChldEditor::text_crlf() const {
    // Every line ends in CR LF, the last one included: lines A and B give "A\r\nB\r\n". An empty
    // document gives an empty string and not a lone line end.
    std::string out;
    const QTextDocument* doc = Editor->document();
    // The character count holds one separator for each line; adding the number of lines makes room
    // for the second byte of CR LF.
    out.reserve(static_cast<std::size_t>(doc->characterCount()) +
                static_cast<std::size_t>(doc->blockCount()));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += b.text().toStdString();
        if (b.next().isValid()) out += "\r\n";
    }
    if (!out.empty()) out += "\r\n";
    return out;
}

// Counterpart of text_crlf: what that writes comes back as the same lines, as long as it is within
// kEditorMaxChars.
void TChldEditor::set_text(const std::string& raw) {
    std::string text = raw.size() > static_cast<std::size_t>(kEditorMaxChars)
                           ? raw.substr(0, kEditorMaxChars)
                           : raw;
    std::erase(text, '\r');
    // Drops one final line end, which text_crlf adds again. Without this, each load and save would
    // add an empty line at the end.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Editor->setPlainText(QString::fromStdString(text));
}

// If the file cannot be read, it returns before changing anything, so the old text and name stay.
bool TChldEditor::LoadLocalFile(const std::string& path) {
    std::string text;
    if (!ws_.files().ReadWhole(0, path, text, kEditorMaxChars + 64)) return false;
    set_text(text);
    file_name = path;
    remote = false;
    read_only = false;
    Editor->setReadOnly(false);
    modified = false;
    set_caption(path);
    // Needs read_only set beforehand, as it locks or unlocks the text by that flag. It also ends a
    // trace that was following the previous text.
    LeaveTraceMode();
    ShowEditState();
    return true;
}

// Clears modified only after a successful write; closeEvent relies on this to tell whether it may
// close.
void TChldEditor::SaveFile() {
    if (file_name == kNoName) {
        SaveFileAs(remote);
        return;
    }
    if (!ws_.files().WriteWhole(remote ? 1 : 0, file_name, text_crlf())) {
        // A failed save is reported and the text stays modified, so no edit is lost unnoticed.
        ws_.session().dialogs.message_box("Error", "Could not save " + file_name,
                                          gui::MsgIcon::error, gui::Buttons::ok);
        ShowEditState();
        return;
    }
    modified = false;
    ShowEditState();
}

int TChldEditor::SaveFileAs(bool as_remote) {
    std::string start = file_name;
    // A local path means nothing on the controller, so only the bare file name is used to form the
    // start path there.
    if (!remote && as_remote) start = RemoteStartPath(BareName(file_name));
    if (as_remote) {
        TfrmVirtualLView& b = ws_.browser();
        b.SetPath(start);
        if (b.exec() == QDialog::Accepted) {
            // Set before SaveFile, which picks the side and the path to write from these two
            // members.
            remote = true;
            file_name = b.GetPath();
            set_caption(file_name);
            SaveFile();
        }
        ShowEditState();
        return 1;
    }
    // The dialog opens in the project's directory.
    const std::string dir =
        std::filesystem::path(ws_.frame().project_file()).parent_path().string();
    const auto chosen = ws_.session().dialogs.choose_file(
        gui::FileRequest::save_as(kSourceFilter, file_name, dir, "src"));
    // Cancelling returns before the name, the title or the remote flag is touched.
    if (!chosen) return 0;
    file_name = *chosen;
    set_caption(file_name);
    remote = false;
    if (!ws_.files().WriteWhole(0, file_name, text_crlf())) {
        ws_.session().dialogs.message_box("Error", "Could not save " + file_name,
                                          gui::MsgIcon::error, gui::Buttons::ok);
        ShowEditState();
        return 0;
    }
    modified = false;
    ShowEditState();
    return 1;
}

// Write protection is found in two ways: from the file's mode, and from whether it can be opened
// for update. Text is read only if stat reports a size above 0; otherwise the editor opens empty
// under this name.
void TChldEditor::OpenRemoteFile(const std::string& name) {
    read_only = false;
    remote = true;
    FileAccess& fio = ws_.files();
    RemoteEntry e;
    std::int32_t size = 0;
    if (fio.remote() && fio.remote()->stat(name, e)) {
        size = e.size;
        // Octal 0200 is the owner's write permission bit.
        read_only = (e.mode & 0200) == 0;
    }
    std::string text;
    if (size > 0) {
        // Opening with "r+" tests for write access without changing the contents. If only the
        // second try, with "r", succeeds, the file is treated as read-only.
        std::uint64_t file = fio.fioOpen(1, name, "r+");
        if (file == 0) {
            file = fio.fioOpen(1, name, "r");
            if (file != 0) read_only = true;
        }
        if (file != 0) {
            const std::int32_t want = std::min<std::int32_t>(size, kEditorMaxChars);
            text.resize(static_cast<std::size_t>(want));
            const std::int64_t n = fio.fioRead(1, text.data(), 1, want, file);
            // Cuts the buffer to what really arrived. A negative result, as from a failed read, is
            // raised to 0 and gives an empty text.
            text.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, want)));
            fio.fioClose(1, file);
        }
    }
    set_text(text);
    file_name = name;
    set_caption(name);
    modified = false;
    Editor->setReadOnly(read_only);
    ShowEditState();
}

// The line counts from 0, and a negative one stands for the line of the caret. A line past the end
// leaves the selection unchanged.
void TChldEditor::SelectSourceLine(int line) {
    QTextCursor c = Editor->textCursor();
    const QTextBlock b = line < 0 ? c.block() : Editor->document()->findBlockByNumber(line);
    if (!b.isValid()) return;
    c.setPosition(b.position());
    // A block's length includes its separator, so 1 is taken off: "G01" has length 4 and three
    // characters are selected.
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    Editor->setTextCursor(c);
    Editor->ensureCursorVisible();
}

std::vector<std::pair<std::string, std::string>> TChldEditor::desktop_keys() const {
    // Switches are written as text, 1 for on and 0 for off, like the remote entry below.
    const auto flag = [this](const char* n) { return std::string(is_checked(n) ? "1" : "0"); };
    return {{"File Name", file_name},
            {"Task Number", std::to_string(selected_task)},
            {"Accept all system parameters", flag("asp")},
            {"Compile for full system", flag("cfs")},
            {"Select DIN66025 language", flag("DinLanguage")},
            {"remote", remote ? "1" : "0"}};
}

// Runs in up to two passes. The first settles unsaved changes; if a find dialog is open it closes
// that, refuses the event and lets the trace timer close the window on its next tick.
void TChldEditor::closeEvent(QCloseEvent* event) {
    if (modified) {
        const gui::Answer a = ws_.session().dialogs.message_box(
            "Confirmation", "Save changes in " + BareName(file_name) + " ?", gui::MsgIcon::question,
            gui::Buttons::yes_no_cancel);
        if (a == gui::Answer::cancel) {
            event->ignore();
            return;
        }
        if (a == gui::Answer::yes) {
            SaveFile();
            if (modified) {  // the save failed: the text stays open
                event->ignore();
                return;
            }
        } else {
            // Clearing the mark keeps the second pass from asking the same question again.
            modified = false;
        }
    }
    if (find_dialog_ && find_dialog_->isVisible()) {
        find_dialog_->close();
        close_pending = true;
        // Started even without a trace, because the tick is what carries out the pending close.
        TraceTimer.start();
        event->ignore();
        return;
    }
    TraceTimer.stop();
    event->accept();
}

void TChldEditor::PrintSource(QPrinter& printer) {
    printer.setDocName("AXDE Program Source");
    Editor->document()->print(&printer);
}

// ---- find and replace
// -----------------------------------------------------------------------------

bool TChldEditor::FindNext(const std::string& find, SearchOptions o) {
    // The search begins at the end of the selection, so repeated calls move on from one hit to the
    // next.
    const QTextCursor c = Editor->textCursor();
    const std::size_t from = static_cast<std::size_t>(c.selectionEnd());
    // Positions are counted in UTF-16 units of the document; sources are 8-bit text.
    const QString all = Editor->toPlainText();
    const std::string text = all.toStdString();
    // FindText returns byte offsets, which match document positions only if every character takes
    // one byte. Other characters need more UTF-8 bytes than UTF-16 units, so unequal sizes reveal
    // them, and the result is then "not found".
    const auto at = all.size() == static_cast<qsizetype>(text.size())
                        ? FindText(text, find, from, o)
                        : std::nullopt;
    // Tag 0 means found and 1 not found; ReplaceAll reads it to end its loop.
    Editor->setProperty("tag", at ? 0 : 1);
    if (!at) return false;
    QTextCursor s = Editor->textCursor();
    s.setPosition(static_cast<int>(*at));
    s.setPosition(static_cast<int>(*at + find.size()), QTextCursor::KeepAnchor);
    Editor->setTextCursor(s);
    return true;
}

void TChldEditor::ReplaceOne(const std::string& find, const std::string& replace) {
    QTextCursor c = Editor->textCursor();
    // Works only on a selection that is exactly the search text, so pressing Replace before
    // anything was found changes nothing.
    if (c.selectedText().toStdString() != find) return;
    const int start = c.selectionStart();
    c.insertText(QString::fromStdString(replace));
    // Selects the inserted text, so the next search starts behind it. Replacing "a" by "aa" at
    // position 10 selects 10 to 12 and the search goes on from 12; the new text is not found again
    // and ReplaceAll comes to an end.
    c.setPosition(start);
    c.setPosition(start + static_cast<int>(QString::fromStdString(replace).size()),
                  QTextCursor::KeepAnchor);
    Editor->setTextCursor(c);
    // The edit does not come from a key, so eventFilter does not see it and the mark must be set
    // here.
    modified = !read_only;
    ShowEditState();
}

void TChldEditor::ReplaceAll(const std::string& find, const std::string& replace, SearchOptions o) {
    replace_all = true;
    // Remembered to bring the caret back to where the user started.
    const int start = Editor->textCursor().selectionStart();
    for (;;) {
        FindNext(find, o);
        // Ends when nothing more is found or when the selected text is not exactly the search
        // text; ReplaceOne would leave such a selection alone, and the loop would make no progress
        // there.
        if (Editor->property("tag").toInt() != 0 ||
            Editor->textCursor().selectedText().toStdString() != find)
            break;
        ReplaceOne(find, replace);
    }
    QTextCursor c = Editor->textCursor();
    c.setPosition(start);
    Editor->setTextCursor(c);
    replace_all = false;
    ShowCaretPosition();
}

// The dialog does not block the editor and deletes itself when closed. The search text is kept in
// the editor, so the next dialog opens with it.
void TChldEditor::FindClick() {
    auto* d = new FindReplaceDialog(false, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Lets closeEvent see whether a dialog is still open.
    find_dialog_ = d;
    d->find->setText(QString::fromStdString(find_text));
    // The button is a child of the dialog, so this cannot run after d has been deleted.
    connect(d->next, &QPushButton::clicked, this, [this, d] {
        find_text = d->find->text().toStdString();
        FindNext(find_text, d->options());
        Editor->ensureCursorVisible();
    });
    d->show();
}

void TChldEditor::ReplaceClick() {
    auto* d = new FindReplaceDialog(true, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    find_dialog_ = d;
    d->find->setText(QString::fromStdString(find_text));
    d->with->setText(QString::fromStdString(replace_text));
    // Stores both fields before each action, so the last texts used outlive the dialog. The
    // handlers copy this lambda, as the local one ends with this function.
    const auto keep = [this, d] {
        find_text = d->find->text().toStdString();
        replace_text = d->with->text().toStdString();
    };
    connect(d->next, &QPushButton::clicked, this, [this, d, keep] {
        keep();
        FindNext(find_text, d->options());
    });
    // Needs no options: ReplaceOne works on the current selection and does not search.
    connect(d->one, &QPushButton::clicked, this, [this, keep] {
        keep();
        ReplaceOne(find_text, replace_text);
    });
    connect(d->all, &QPushButton::clicked, this, [this, d, keep] {
        keep();
        ReplaceAll(find_text, replace_text, d->options());
    });
    d->show();
}

// ---- compile
// ---------------------------------------------------------------------------------------

void TChldEditor::SelectTask(int tag) {
    // Same tags as in the trace menu: 1 to 4 choose tasks 0 to 3. Nothing is compiled here; the
    // choice applies to the next command.
    if (tag >= 1 && tag <= kCompileTasks) selected_task = tag - 1;
    ShowTaskNumber();
}

// Gathers the options from the menus and the session and returns the compiler's result, where 0
// means success. Showing the error lists is left to the callers.
int TChldEditor::CompileWithOptions(int mode) {
    IdeSession& s = ws_.session();
    panel(1)->setText("Compiling ...");
    // The compile runs inside this call and holds up the event loop, so without an immediate
    // repaint the message would not appear until it was over.
    panel(1)->repaint();
    CompileRequest r;
    r.source = file_name;
    r.mode = mode;
    r.remote = remote;
    r.full_system = is_checked("cfs");
    r.accept_all = is_checked("asp");
    r.din = is_checked("DinLanguage");
    r.task = selected_task;
    r.axis_count = s.connection.NumberOfAxes;
    r.user_variable_cap = s.extras.SizeUsrSpec;
    r.system_file = s.project.SystemFileName;
    // Marks this editor as the one being compiled for the duration of the call; 0 afterwards means
    // none.
    ws_.compiling = id_;
    const int result = ws_.compiler().CompileProgramFile(r);
    ws_.compiling = 0;
    // Takes the task back from the request, as the compiler may have set another one. The clamp
    // keeps it usable as a task number: 7 becomes 3 and -1 becomes 0.
    selected_task = std::clamp(r.task, 0, kCompileTasks - 1);
    panel(1)->setText(result == 0 ? "Successfully compiled!" : "Compiler Error!");
    return result;
}

// The syntax check passes mode 0 and the file compile mode 1, which TraceSingleClick uses too. The
// error lists are refreshed even after success, so old entries do not have to be cleared
// elsewhere.
void TChldEditor::CompileClick(int mode) {
    CompileWithOptions(mode);
    ShowTaskNumber();
    ws_.ShowCompileErrors();
}

int TChldEditor::DownloadObjectFile() {
    IdeSession& s = ws_.session();
    auto& c = s.connection;
    const std::string object = ObjectFileName(file_name);
    std::string reported = object;
    int result = 0;
    // Without WebMode the object file is sent straight from its local path, with no connection
    // handle.
    if (!c.WebMode) {
        result = s.host->txbf(nullptr, object.c_str());
    } else if (!remote) {
        // A local object file (every local path here begins with '/'; the editor's remote flag
        // tells a controller file from a local one) is copied to the controller and sent.
        std::string& dir = s.project.CncPathX;
        // dir refers to the project's own setting, so the added slash stays there: "/cnc" becomes
        // "/cnc/", and an empty path becomes "/".
        if (dir.empty() || dir.back() != '/') dir += '/';
        const std::string remote_name = dir + BareName(object) + ".x";
        reported = remote_name;
        if (s.host->TransferFileToRemoteSystem(c.handle, object.c_str(), remote_name.c_str()) !=
            0) {
            // Set here and not by the controller: the copy failed, so the download is not tried.
            result = 25;
        } else {
            result = s.host->txbf(c.handle, remote_name.c_str());
            // The copy on the controller was needed only for the download and is removed whether
            // or not that succeeded.
            s.host->fremoveX(c.handle, remote_name.c_str());
        }
    }
    // The log names the path that was used, which is the controller's copy if one was made.
    // TraceSingleClick only compares the result with 0, so the error number is to be found here.
    if (result != 0) {
        s.log.Log("txbf2() in module ncedit", 2);
        s.log.Log("Error: " + std::to_string(result), 3);
        s.log.Log("File : " + reported, 3);
    }
    return result;
}

}  // namespace zmu::ide
