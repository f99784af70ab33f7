// The multi-line text area: a thin adapter over the engine's text view. Everything outside this
// file talks to TMemo and its Lines only, so the widget behind it stays out of callers' sight.
#pragma once

#include "graphics.h"
#include "vcl/core/classes.h"
#include "vcl/core/strings.h"

#include <memory>

class QWidget;

namespace text {
class TextStore;
class TextView;
} // namespace text

namespace vcl {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TForm;

class TMemo : public TComponent {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;

    TStrings& Lines() noexcept;
    void Clear();

    // ssBoth: no wrapping, both scroll bars; ssVertical: wrapped at the right edge.
    TScrollStyle ScrollBars() const noexcept { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);

    // The text area's own font once ParentFont is false; the window's until then.
    TFont& Font() noexcept { return font_; }
    bool ParentFont() const noexcept { return parentFont_; }
    // Called by the form when its font changes, so a parented memo follows it.
    void ParentFontChanged(const TFont& parentFont);

    // Selection in characters of the text area, the start never after the end.
    int SelStart() const;
    int SelLength() const;
    void SetSelection(int start, int length);
    QString SelText() const;

    bool Modified() const;
    void SetModified(bool value);
    bool CanUndo() const;
    bool Focused() const;
    void SetFocus();

    // The widget behind the text area, for the layer's own layout code and for tests.
    QWidget* Widget() const noexcept;

private:
    friend class TMemoStrings;
    void SetTextInOneStep(text::TextStore&& text);
    void BeginUpdate();
    void EndUpdate();
    void ApplyFont();

    text::TextView* view_;
    std::unique_ptr<TStrings> lines_;
    TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
    TFont font_;
    bool parentFont_ = true;
    bool followingParent_ = false;
    int updateCount_ = 0;
};

} // namespace vcl
