// Input methods in the text view: the preedit is shown in the caret's layout and never enters
// the text; the surrounding text is a window around the caret, never a whole long line.
#include "linelayouts.h"
#include "textview.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTextCharFormat>

namespace text {

namespace {

// Units on each side of the caret that an input method is shown.
constexpr qsizetype kSurrounding = 1024;

} // namespace

void TextView::inputMethodEvent(QInputMethodEvent* e)
{
    // Input, committed or composed, first takes the selection out, as typing would.
    const bool input = !e->commitString().isEmpty() || e->preeditString() != preedit_ ||
                       e->replacementLength() > 0;
    if (input && hasSelection())
        edit(selectionStart(), selectionEnd() - selectionStart(), {}, EditKind::Block);
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        // The replacement range is relative to the caret.
        const qsizetype start = validPosition(caret_ + e->replacementStart());
        const qsizetype end = validPosition(start + e->replacementLength());
        setSelection(start, end);
        replaceSelection(e->commitString(), start == end ? EditKind::Typing : EditKind::Block);
    }
    QList<QTextLayout::FormatRange> formats;
    preeditCursor_ = int(e->preeditString().size());
    bool caretVisible = true;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid())
                formats.append({a.start, a.length, f});
        } else if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = a.start;
            caretVisible = a.length != 0;
        } else if (a.type == QInputMethodEvent::Selection) {
            setSelection(validPosition(caret_ + a.start),
                         validPosition(caret_ + a.start + a.length));
        }
    }
    preedit_ = e->preeditString();
    preeditFormats_ = formats;
    if (preedit_.isEmpty())
        preeditCursor_ = 0;
    const qsizetype line = store_.lineAt(caret_);
    layouts_->setPreedit(line, caret_ - store_.lineStart(line), preedit_, preeditFormats_);
    caretShown_ = caretVisible;
    // The preedit lives in the caret's line; wrapped, it may push the lines below.
    updateLines(line, line, wrap_);
    updateMicroFocus();
    e->accept();
}

void TextView::placePreedit()
{
    // The preedit is shown at the caret, wherever an edit or a move took it.
    if (preedit_.isEmpty())
        return;
    const qsizetype line = store_.lineAt(caret_);
    const qsizetype offset = caret_ - store_.lineStart(line);
    const qsizetype before = layouts_->preeditLine();
    if (line == before && offset == layouts_->preeditOffset())
        return;
    layouts_->setPreedit(line, offset, preedit_, preeditFormats_);
    // Both lines are drawn again: the one it left and the one it joined.
    if (before >= 0 && before < store_.lineCount() && before != line)
        updateLines(before, before, false);
    updateLines(line, line, false);
}

void TextView::commitPreedit()
{
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Positions are relative to the window that ImSurroundingText hands out.
    const qsizetype from = validPosition(std::max<qsizetype>(0, caret_ - kSurrounding));
    const qsizetype to = validPosition(std::min(store_.size(), caret_ + kSurrounding));
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImAnchorRectangle: {
        QRect r = characterRect(anchor_).translated(viewport()->pos());
        r.setWidth(1);
        return r;
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caret_ - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp(anchor_, from, to) - from);
    case Qt::ImSurroundingText:
        return store_.text(from, to - from);
    case Qt::ImCurrentSelection:
        return store_.text(std::max(selectionStart(), from),
                           std::max<qsizetype>(0, std::min(selectionEnd(), to) -
                                                      std::max(selectionStart(), from)));
    case Qt::ImAbsolutePosition:
        return caret_;
    case Qt::ImTextBeforeCursor:
        return store_.text(from, caret_ - from);
    case Qt::ImTextAfterCursor:
        return store_.text(caret_, to - caret_);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImInputItemClipRectangle:
        return viewport()->geometry();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace text
