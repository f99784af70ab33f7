// The keyboard of the text view: the platform's standard keys, matched as Qt's own editor
// matches them, so the bindings follow the platform theme.
#include "textview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace text {

namespace {

using SK = QKeySequence::StandardKey;

// The keys the view takes before any shortcut sees them, as Qt's editors claim them.
bool claimsShortcut(const QKeyEvent* e)
{
    // The keypad flag is dropped so that Enter, the arrows and the digits of the keypad are judged
    // like their main-block twins.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
        // Qt numbers its non-character keys from Key_Escape up, so a lower code is a character: a
        // plain or shifted letter types here even where the window has a one-key shortcut on it.
        if (e->key() < Qt::Key_Escape)
            return true;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return false;
        }
    }
    // Reached only with Ctrl, Alt or another such modifier held. A combination that matches none
    // of these, such as Ctrl+S, stays free for the window's shortcuts.
    for (SK key : {SK::Copy, SK::Paste, SK::Cut, SK::Redo, SK::Undo, SK::MoveToNextWord,
                   SK::MoveToPreviousWord, SK::MoveToStartOfDocument, SK::MoveToEndOfDocument,
                   SK::SelectNextWord, SK::SelectPreviousWord, SK::SelectStartOfLine,
                   SK::SelectEndOfLine, SK::SelectStartOfBlock, SK::SelectEndOfBlock,
                   SK::SelectStartOfDocument, SK::SelectEndOfDocument, SK::SelectAll})
        if (e->matches(key))
            return true;
    return false;
}

// Text a key may type: printable, private use or a surrogate pair, and never with Ctrl alone,
// Alt without Ctrl (AltGr may come as Ctrl+Alt) or the Super key. Format characters (ZWNJ, ZWJ,
// the direction marks) type even with Ctrl+Shift, which some layouts use to enter them.
bool typesText(const QKeyEvent* e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const auto mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const QChar c = text.front();
    // This has to come before the Ctrl test below, which would otherwise turn these characters
    // away.
    if (c.category() == QChar::Other_Format && !(mods & (Qt::AltModifier | Qt::MetaModifier)))
        return true;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // Ctrl+Alt together passes both tests, so an AltGr character such as "@" is judged by the last
    // line alone.
    if ((mods & Qt::AltModifier && !(mods & Qt::ControlModifier)) || mods & Qt::MetaModifier)
        return false;
    // Only the first code unit is judged. The control characters that Escape or Backspace carry
    // fail here; a character beyond the BMP needs the surrogate test, as isPrint() refuses half a
    // pair.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c.isHighSurrogate();
}

} // namespace

bool TextView::event(QEvent* e)
{
    if (e->type() == barReleaseEvent()) {
        releaseBar();
        return true;
    }
    // Accepting the override makes Qt send the key on as an ordinary press, to keyPressEvent,
    // instead of firing a shortcut bound to it.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (claimsShortcut(key) && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// Returns true when the key is bound to a move, even if the caret could not go further, so that Up
// on the first row is still taken. False lets keyPressEvent try editKey next.
bool TextView::moveKey(QKeyEvent* e)
{
    const bool rtl = lineIsRightToLeft(store_.lineAt(caret_));
    // Left and Right swap in a right-to-left line, the collapse of a selection included.
    const auto back = [&](bool keep) {
        // With 3 to 8 selected in a left-to-right line, plain Left goes to 3 and Right to 8,
        // whichever end the caret is at. When extending, the step starts from the caret.
        return !keep && hasSelection() ? selectionStart() : previousCharacter(caret_);
    };
    const auto forward = [&](bool keep) {
        return !keep && hasSelection() ? selectionEnd() : nextCharacter(caret_);
    };
    const auto left = [&](bool keep) { return rtl ? forward(keep) : back(keep); };
    const auto right = [&](bool keep) { return rtl ? back(keep) : forward(keep); };
    // Word moves start from the caret even when there is a selection; they do not collapse to its
    // edge.
    const auto wordLeft = [&] { return rtl ? nextWord(caret_) : previousWord(caret_); };
    const auto wordRight = [&] { return rtl ? previousWord(caret_) : nextWord(caret_); };
    // The end of the whole line, before its break; rowEnd instead stops at the end of the row on
    // screen.
    const auto lineEnd = [&] {
        const qsizetype line = store_.lineAt(caret_);
        return store_.lineStart(line) + store_.lineLength(line);
    };

    // The argument of target tells whether the selection is being extended. Only the two character
    // moves look at it.
    struct Move {
        SK move;
        SK select;
        std::function<qsizetype(bool)> target;
    };
    const Move moves[] = {
        {SK::MoveToPreviousChar, SK::SelectPreviousChar, left},
        {SK::MoveToNextChar, SK::SelectNextChar, right},
        {SK::MoveToPreviousWord, SK::SelectPreviousWord, [&](bool) { return wordLeft(); }},
        {SK::MoveToNextWord, SK::SelectNextWord, [&](bool) { return wordRight(); }},
        {SK::MoveToStartOfLine, SK::SelectStartOfLine, [&](bool) { return rowStart(caret_); }},
        {SK::MoveToEndOfLine, SK::SelectEndOfLine, [&](bool) { return rowEnd(caret_); }},
        {SK::MoveToStartOfBlock, SK::SelectStartOfBlock,
         [&](bool) { return store_.lineStart(store_.lineAt(caret_)); }},
        {SK::MoveToEndOfBlock, SK::SelectEndOfBlock, [&](bool) { return lineEnd(); }},
        {SK::MoveToStartOfDocument, SK::SelectStartOfDocument, [](bool) { return 0; }},
        {SK::MoveToEndOfDocument, SK::SelectEndOfDocument, [&](bool) { return store_.size(); }},
    };
    // The first match wins, so where a theme binds one key to two of these moves, the order of the
    // table decides.
    for (const Move& m : moves) {
        const bool keep = e->matches(m.select);
        if (keep || e->matches(m.move)) {
            moveCaret(m.target(keep), keep);
            return true;
        }
    }
    // Rows and pages are apart from the table because they need more than a target: both carry the
    // caret's x from one move to the next.
    for (const bool down : {false, true}) {
        const bool keep = e->matches(down ? SK::SelectNextLine : SK::SelectPreviousLine);
        if (keep || e->matches(down ? SK::MoveToNextLine : SK::MoveToPreviousLine)) {
            moveVertically(down ? 1 : -1, keep);
            return true;
        }
        const bool keepPage = e->matches(down ? SK::SelectNextPage : SK::SelectPreviousPage);
        if (keepPage || e->matches(down ? SK::MoveToNextPage : SK::MoveToPreviousPage)) {
            pageMove(down, keepPage);
            return true;
        }
    }
    return false;
}

bool TextView::editKey(QKeyEvent* e)
{
    // A selection is removed in place of the asked range. Otherwise the range may lie on either
    // side: caret 10 and target 6 remove 4 units from 6. At the edge of the text the target equals
    // the caret and no edit is made.
    const auto removeTo = [&](qsizetype to, EditKind kind) {
        if (hasSelection())
            edit(selectionStart(), selectionEnd() - selectionStart(), {}, EditKind::Block);
        else if (to != caret_)
            edit(std::min(to, caret_), std::abs(to - caret_), {}, kind);
    };
    // Shift+Backspace counts as Backspace. With Ctrl or Alt the key falls through to the bindings
    // below, where a theme may have it as a word deletion or as Undo.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier)) ||
        e->matches(SK::Backspace)) {
        // One code unit back, or a surrogate pair, or a whole line break.
        removeTo(validPosition(caret_ > 0 ? caret_ - 1 : 0), EditKind::Removal);
    } else if (e->matches(SK::InsertParagraphSeparator) || e->matches(SK::InsertLineSeparator)) {
        // Both bindings insert the same line break, in place of the selection if there is one.
        replaceSelection(u"\r\n", EditKind::LineBreak);
    } else if (e->matches(SK::Undo)) {
        undo();
    } else if (e->matches(SK::Redo)) {
        redo();
    } else if (e->matches(SK::Cut)) {
        cut();
    } else if (e->matches(SK::Paste)) {
        // Ctrl+Shift+Insert pastes X11's selection instead of the clipboard.
        const bool primary = e->key() == Qt::Key_Insert &&
                             e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                             QGuiApplication::clipboard()->supportsSelection();
        insertFromMime(QGuiApplication::clipboard()->mimeData(primary ? QClipboard::Selection
                                                                      : QClipboard::Clipboard));
    } else if (e->matches(SK::Delete)) {
        // Unlike Backspace, this takes the whole character as the caret steps over it, or the line
        // break when the caret is at a line's end.
        removeTo(nextCharacter(caret_), EditKind::Removal);
    } else if (e->matches(SK::DeleteEndOfWord)) {
        removeTo(nextWord(caret_), EditKind::Block);
    } else if (e->matches(SK::DeleteStartOfWord)) {
        removeTo(previousWord(caret_), EditKind::Block);
    } else if (e->matches(SK::DeleteEndOfLine)) {
        // The caret goes to the end of its line, keeping the anchor, and what lies between
        // goes; the line break stays.
        const qsizetype line = store_.lineAt(caret_);
        // With the anchor at 4, the caret at 7 and the line's end at 10, the range 4 to 10 goes.
        // An anchor beyond the end, at 15, gives 10 to 15.
        const qsizetype end = store_.lineStart(line) + store_.lineLength(line);
        if (anchor_ == end)
            moveCaret(end, false);
        else
            edit(std::min(anchor_, end), std::abs(anchor_ - end), {}, EditKind::Block);
    } else {
        return false;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        e->ignore();
        return;
    }
    if (e->matches(SK::SelectAll)) {
        selectAll();
    } else if (e->matches(SK::Copy)) {
        copy();
    } else if (!moveKey(e) && !editKey(e)) {
        // Tried last, after moves and edits. A key that nobody wants, such as Escape, is left
        // unaccepted and goes on to the parent widget.
        if (!typesText(e)) {
            e->ignore();
            return;
        }
        insertText(e->text());
    }
    e->accept();
    // Any key taken above may have changed the selection; when it has not, offerSelection finds
    // its earlier offer and returns.
    updatePrimarySelection();
}

} // namespace text
