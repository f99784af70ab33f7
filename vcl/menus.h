// The menu bar and its items. Shortcuts are matched by the form before the focused control
// sees a key; Qt registers none of them itself.
#pragma once

#include "shortcuts.h"
#include "vcl/core/classes.h"

#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QObject;

namespace vcl {

class TMainMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const QString& Caption() const noexcept { return caption_; }
    void SetCaption(const QString& caption);
    TShortCut ShortCut() const noexcept { return shortCut_; }
    void SetShortCut(TShortCut shortCut);
    const QString& Hint() const noexcept { return hint_; }
    void SetHint(const QString& hint) { hint_ = hint; }
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    bool Visible() const noexcept { return visible_; }
    bool IsLine() const { return caption_ == u"-"; }

    void Add(TMenuItem* item);
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    TMenuItem* Parent() const noexcept { return parent_; }

    // Runs OnClick once; failures go to the application's error box.
    void Click();
    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    void UpdateAction();

    QString caption_;
    QString hint_;
    TShortCut shortCut_ = scNone;
    bool checked_ = false;
    bool visible_ = true;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
    QAction* action_ = nullptr; // its entry in a drop-down or on the bar
    QMenu* menu_ = nullptr;     // its drop-down, when it has items
    bool onBar_ = false;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;

    // The invisible root whose items stand on the menu bar.
    TMenuItem& Items() noexcept { return root_; }

    // The first item in display order (each item before its drop-down) with this shortcut.
    TMenuItem* FindShortCut(TShortCut shortCut) const;
    // Runs the item a shortcut belongs to; true when one matched, the key is then consumed.
    bool DispatchShortCut(TShortCut shortCut);

    // Builds the Qt menu bar of a form's window and takes its key presses first.
    void AttachTo(QMainWindow& window);

private:
    void BuildDropDown(TMenuItem& item);
    static void RethinkLevel(TMenuItem& parent);

    TMenuItem root_;
    QMenuBar* bar_ = nullptr;
    QObject* keyFilter_ = nullptr;
};

} // namespace vcl
