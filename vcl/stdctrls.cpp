#include "stdctrls.h"

#include "jobrunner.h"
#include "text/store/textstore.h"
#include "text/textaccess.h"
#include "text/textview.h"
#include "vcl/core/sysutils.h"

#include <QApplication>
#include <QScrollBar>
#include <QWindow>
#include <new>

namespace vcl {

// The memo's line list: loads hand their store over in one step, saves read it in pieces; both
// run off the window's thread while it waits, with the progress box.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TMemo& memo) : memo_(memo) {}
    QString Text() const override { return memo_.view_->document().store().text(); }
    void ReadText(const std::function<void(QStringView)>& sink) const override
    {
        const text::TextStore& store = memo_.view_->document().store();
        store.read(0, store.size(), [&](QStringView piece) {
            sink(piece);
            return true;
        });
    }

protected:
    void SetTextStore(text::TextStore&& text) override { memo_.SetTextInOneStep(std::move(text)); }
    void BeginUpdate() override { memo_.BeginUpdate(); }
    void EndUpdate() override { memo_.EndUpdate(); }
    void RunJob(const QString& fileName, const std::function<void(TJobToken&)>& job) override
    {
        TJobRunner::Run(fileName, job);
    }

private:
    TMemo& memo_;
};

TMemo::TMemo(TComponent* AOwner)
    : TComponent(AOwner), view_(new text::TextView(AOwner ? AOwner->OwnerWindow() : nullptr)),
      lines_(std::make_unique<TMemoStrings>(*this))
{
    // Screen readers see the text through the engine's own interface, read in pieces.
    text::installTextViewAccessibility();
    font_.OnChange = [this](TObject*) {
        // A change of its own makes the font the text area's; following the window's is none.
        if (!followingParent_)
            parentFont_ = false;
        ApplyFont();
    };
    view_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The start state: both scroll bars, no wrapping.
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
    SetTextInOneStep(text::TextStore());
}

void TMemo::SetTextInOneStep(text::TextStore&& text)
{
    // The same text changes nothing, not even the caret.
    if (text.equals(view_->document().store()))
        return;
    try {
        view_->document().setStore(std::move(text));
        view_->document().setModified(false);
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
    const bool modified = view_->document().isModified();
    const int start = SelStart();
    const int length = SelLength();

    const bool hScroll = value == TScrollStyle::ssBoth || value == TScrollStyle::ssHorizontal;
    const bool vScroll = value == TScrollStyle::ssBoth || value == TScrollStyle::ssVertical;
    view_->setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(vScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view_->setWrap(!hScroll);

    view_->document().clearUndo();
    view_->document().setModified(modified);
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
    return int(view_->selectionStart());
}

int TMemo::SelLength() const
{
    return int(view_->selectionEnd() - view_->selectionStart());
}

void TMemo::SetSelection(int start, int length)
{
    view_->setSelection(start, qsizetype(start) + length);
    view_->ensureCaretVisible();
}

QString TMemo::SelText() const
{
    return view_->selectedText();
}

bool TMemo::Modified() const
{
    return view_->document().isModified();
}

void TMemo::SetModified(bool value)
{
    view_->document().setModified(value);
}

bool TMemo::CanUndo() const
{
    return view_->document().canUndo();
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
