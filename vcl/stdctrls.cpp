#include "stdctrls.h"

#include "sysutils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>
#include <new>

namespace vcl {

using namespace Qt::StringLiterals;

// The Qt editor behind TMemo. It hides its selection while unfocused: the inactive palette
// draws selected text like any other.
class TMemoView : public QPlainTextEdit {
public:
    explicit TMemoView(QWidget* parent) : QPlainTextEdit(parent)
    {
        setTabChangesFocus(true);
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Sunken);
        HideInactiveSelection();
    }

protected:
    // Tab is a focus key here, never text; the focus moves along the chain or stays.
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
        if (tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            e->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

    void changeEvent(QEvent* e) override
    {
        QPlainTextEdit::changeEvent(e);
        if (e->type() == QEvent::PaletteChange && !adjusting_)
            HideInactiveSelection();
    }

private:
    void HideInactiveSelection()
    {
        adjusting_ = true;
        QPalette p = palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight,
                   p.color(QPalette::Inactive, QPalette::Base));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   p.color(QPalette::Inactive, QPalette::Text));
        setPalette(p);
        adjusting_ = false;
    }

    bool adjusting_ = false;
};

// The memo's line list: the text goes in and out through the memo in one piece.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TMemo& memo) : memo_(memo) {}
    QString Text() const override { return memo_.Text(); }

protected:
    void SetTextStr(QString&& text) override { memo_.SetTextInOneStep(std::move(text)); }
    void BeginUpdate() override { memo_.BeginUpdate(); }
    void EndUpdate() override { memo_.EndUpdate(); }

private:
    TMemo& memo_;
};

TMemo::TMemo(TComponent* AOwner)
    : TComponent(AOwner), view_(new TMemoView(AOwner ? AOwner->OwnerWindow() : nullptr)),
      lines_(std::make_unique<TMemoStrings>(*this))
{
    font_.OnChange = [this](TObject*) {
        // A change of its own makes the font the text area's; following the window's is none.
        if (!followingParent_)
            parentFont_ = false;
        ApplyFont();
    };
    // The start state: both scroll bars, no wrapping.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

TMemo::~TMemo()
{
    // The view belongs to the window while it lives; delete it only if it is still ours.
    if (!view_->parent())
        delete view_;
}

TStrings& TMemo::Lines() noexcept
{
    return *lines_;
}

QWidget* TMemo::Widget() const noexcept
{
    return view_;
}

void TMemo::Clear()
{
    SetTextInOneStep(QString());
}

QString TMemo::Text() const
{
    // The raw text keeps U+00A0 and U+2028 as they are; only block ends become CR LF.
    QString text = view_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u"\r\n"_s);
    return text;
}

qsizetype TMemo::TextLength() const
{
    // Every block but the last ends in one separator in the document and in CR LF in the text.
    const QTextDocument* doc = view_->document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

void TMemo::SetTextInOneStep(QString&& text)
{
    // The same text changes nothing, not even the caret; the length settles most cases cheaply.
    if (text.size() == TextLength() && text == Text())
        return;
    try {
        view_->setPlainText(text);
    } catch (const std::bad_alloc&) {
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
    }
}

void TMemo::BeginUpdate()
{
    if (updateCount_++ == 0)
        view_->setUpdatesEnabled(false);
}

void TMemo::EndUpdate()
{
    if (--updateCount_ == 0) {
        view_->setUpdatesEnabled(true);
        view_->viewport()->update();
    }
}

void TMemo::SetScrollBars(TScrollStyle value)
{
    if (value == scrollBars_)
        return;
    scrollBars_ = value;
    // What survives a rebuild of the edit window: text, selected range (caret at its end),
    // modified flag, font and focus. Undo history and scroll position do not.
    const bool hadFocus = view_->hasFocus();
    const bool modified = view_->document()->isModified();
    const int start = SelStart();
    const int length = SelLength();

    const bool hScroll = value == TScrollStyle::ssBoth || value == TScrollStyle::ssHorizontal;
    const bool vScroll = value == TScrollStyle::ssBoth || value == TScrollStyle::ssVertical;
    view_->setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(vScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view_->setLineWrapMode(hScroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);

    view_->document()->clearUndoRedoStacks();
    view_->document()->setModified(modified);
    view_->horizontalScrollBar()->setValue(0);
    view_->verticalScrollBar()->setValue(0);
    SetSelection(start, length);
    if (hadFocus)
        view_->setFocus();
}

void TMemo::ParentFontChanged(const TFont& parentFont)
{
    if (!parentFont_)
        return;
    followingParent_ = true;
    font_.Assign(parentFont);
    followingParent_ = false;
}

void TMemo::ApplyFont()
{
    const qreal dpr = view_->window()->windowHandle()
                          ? view_->window()->windowHandle()->devicePixelRatio()
                          : qApp->devicePixelRatio();
    view_->setFont(font_.ToQFont(dpr, QApplication::font()));
}

int TMemo::SelStart() const
{
    return view_->textCursor().selectionStart();
}

int TMemo::SelLength() const
{
    const QTextCursor c = view_->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TMemo::SetSelection(int start, int length)
{
    QTextCursor c(view_->document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    view_->setTextCursor(c);
    view_->ensureCursorVisible();
}

QString TMemo::SelText() const
{
    QString text = view_->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u"\r\n"_s);
    return text;
}

bool TMemo::Modified() const
{
    return view_->document()->isModified();
}

void TMemo::SetModified(bool value)
{
    view_->document()->setModified(value);
}

bool TMemo::CanUndo() const
{
    return view_->document()->isUndoAvailable();
}

bool TMemo::Focused() const
{
    return view_->hasFocus();
}

void TMemo::SetFocus()
{
    view_->setFocus();
}

} // namespace vcl
