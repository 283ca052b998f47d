// The compiler directives the scanner reads: include files, the task, DINSTART and DINEND,
// FULLSYSTEM, in their brace, quote, hash and dollar forms.
#include <string>

#include "scanner.h"

#include "scanner_tables.h"

namespace zmu::compiler {

// ---------------------------------------------------------------------------------------------
// Compiler directives

std::string Scanner::ReadDirectiveWord() {
    // An over-long word is cut at kIdentifierKept characters but still taken to its end, so its
    // tail is not left behind to be read as source text.
    std::string word;
    for (int c = Peek(); IsIdentChar(c); c = Peek()) {
        if (word.size() < kIdentifierKept) word += static_cast<char>(c);
        Take();
    }
    return word;
}

// Returns false only for a '$' line whose word is no directive; the caller then still has that
// text to scan. In the other forms an unknown word is used up, and only the brace form reports it.
bool Scanner::Directive(DirectiveForm form) {
    // Where the word starts, to put a '$' line back when its word is no directive.
    Frame& f = Top();
    const int savedPos = f.pos, savedPending = f.pending;
    const bool savedHavePending = f.havePending;
    const std::int32_t savedLine = f.line;
    const std::string word = ReadDirectiveWord();

    int keyword = FindQplKeyword(word);
    if (word == "I") keyword = -1;
    switch (keyword) {
        case -1:
            // Returns without FinishDirective because IncludeDirective has already skipped its own
            // rest; a second skip could run into the text of the included file.
            IncludeDirective(form);
            return true;
        case kTokTask:
            TaskDirective();
            break;
        case kTokDefine:
            break;
        case kTokDinstart:
            flags_.din = true;
            flags_.afterDinEnd = false;
            if (!flags_.cncCompile) flags_.dinInQpl = true;
            break;
        case kTokDinend:
            flags_.din = false;
            flags_.qplLine = false;
            flags_.afterDinEnd = true;
            break;
        case kTokFullsystem:
            host_.SetFullSystem();
            break;
        default:
            if (form == DirectiveForm::DinDollar) {
                // The saved position belongs to the line it was taken on, so it is put back only
                // while the frame is still on that line.
                if (f.line == savedLine) {
                    f.pos = savedPos;
                    f.pending = savedPending;
                    f.havePending = savedHavePending;
                }
                return false;
            }
            if (form == DirectiveForm::Brace) errors_.Report(kErrInvalidDirective);
            break;
    }
    FinishDirective(form);
    return true;
}

void Scanner::FinishDirective(DirectiveForm form) {
    if (form == DirectiveForm::Brace) {
        // The brace form may span lines: it ends after the first '}' or at the end of the source.
        for (int c = Peek(); c != 0; c = Peek()) {
            Take();
            if (c == '}') break;
        }
    } else {
        SkipToEndOfLine();
    }
}

void Scanner::TaskDirective() {
    for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) Take();
    const int c = Peek();
    // Stays false for a character that starts none of the three forms, so -1 is rejected at its
    // minus sign, while 5 is read as a number and then fails the range 0 to 3.
    bool valid = false;
    std::int32_t task = 0;
    if (IsDigit(c)) {
        ScanNumber();
        valid = token_ == kTokInteger;
        task = integer_;
    } else if (c == '$') {
        Take();
        ScanHex();
        valid = Ok();
        task = integer_;
    } else if (IsLetter(c) || c == '_') {
        ScanIdentifier(false);
        valid = IntegerConstantValue(task);
    }
    // A scan that has already reported an error gets no second message.
    if (!Ok()) return;
    if (!valid || task < 0 || task > 3) {
        errors_.Report(kErrInvalidTaskNumber);
        return;
    }
    host_.SetDirectiveTask(task);
}

void Scanner::IncludeDirective(DirectiveForm form) {
    for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) Take();
    std::string name;
    bool tooLong = false;
    for (int c = Peek(); c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '}' && c != ')';
         c = Peek()) {
        if (name.size() < kIncludeNameMax)
            name += static_cast<char>(c);
        else
            tooLong = true;
        Take();
    }
    // Must come before PushInclude, while the directive's own source is still being read.
    FinishDirective(form);
    if (tooLong) {
        errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Include, name));
        return;
    }
    PushInclude(name);
}

}  // namespace zmu::compiler
