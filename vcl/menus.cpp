/*
 * Turns a tree of TMenuItem into a Qt menu bar whose drop-downs are filled anew each time they
 * open. The items hold the truth: setters change an item and UpdateAction copies it to the Qt
 * action, if there is one at the time. Key presses take another way, from the application-wide
 * filter through FindShortCut to the item, and meet mouse clicks in TMenuItem::Click. AttachTo
 * must run before either the bar or the shortcuts work.
 */
#include "menus.h"

#include "application.h"
#include "menutext.h"
#include "popupmenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// Offers every key press in the form's window to the menu before the focused control sees it.
class TShortCutFilter : public QObject {
public:
    TShortCutFilter(TMainMenu& menu, QWidget* window)
        : QObject(window), menu_(menu), window_(window)
    {
        // Installed on the application because keys are sent to the focused child, which a filter
        // on the window alone would not see.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt passes a key to the native window before the widget; acting only on the widget's
        // delivery keeps one press from running a command twice.
        if (type == QEvent::KeyRelease || !watched->isWidgetType())
            return false;
        // A modal window or an open drop-down has the keyboard: the main window's shortcuts rest.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != window_ || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget())
            return false;
        const TShortCut shortCut = ShortCutOf(*key);
        if (shortCut == scNone || !menu_.FindShortCut(shortCut) || AltGrHeld(*key))
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Keep Qt's own shortcut map away from it; the press itself comes next.
            key->accept();
            return true;
        }
        // The key is consumed even if the matching item has no OnClick.
        menu_.DispatchShortCut(shortCut);
        return true;
    }

private:
    // Asked of the keyboard, not worked out from AltGr's presses and releases: a release while
    // another window has the focus never reaches us. X11 reports a held AltGr as the modifier
    // its Mode_switch key is on. The current state costs a round trip, so it is asked only for
    // a key that would run a command.
    static bool AltGrHeld(const QKeyEvent& key)
    {
        return key.modifiers().testFlag(Qt::GroupSwitchModifier) ||
               QGuiApplication::queryKeyboardModifiers().testFlag(Qt::GroupSwitchModifier);
    }

    TMainMenu& menu_;
    QWidget* window_;
};

// The tab makes Qt draw the shortcut in its own column, and the accessibility code splits the text
// there again. Items on the bar show the caption alone.
QString ActionText(const TMenuItem& item, bool onBar)
{
    if (onBar || item.ShortCut() == scNone)
        return item.Caption();
    return item.Caption() + u'\t' + ShortCutToText(item.ShortCut());
}

} // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    // Both directions are unlinked so that no bare pointer to this item stays in the tree.
    // Children are orphaned, not deleted, as items_ does not own them.
    if (parent_)
        std::erase(parent_->items_, this);
    for (TMenuItem* child : items_)
        child->parent_ = nullptr;
}

void TMenuItem::SetCaption(const QString& caption)
{
    caption_ = caption;
    UpdateAction();
}

void TMenuItem::SetShortCut(TShortCut shortCut)
{
    shortCut_ = shortCut;
    UpdateAction();
}

void TMenuItem::SetChecked(bool checked)
{
    if (checked == checked_)
        return;
    checked_ = checked;
    UpdateAction();
}

void TMenuItem::Add(TMenuItem* item)
{
    // Links the two without taking ownership. A drop-down shows the new item the next time it
    // opens; the bar needs another AttachTo.
    item->parent_ = this;
    items_.push_back(item);
}

void TMenuItem::Click()
{
    if (!OnClick)
        return;
    // Without an Application, an exception from the handler reaches the caller.
    if (Application)
        Application->Guard([this] { OnClick(this); });
    else
        OnClick(this);
}

void TMenuItem::UpdateAction()
{
    // Null until the item's bar or drop-down has been built; the values then wait in the item.
    if (!action_)
        return;
    action_->setText(ActionText(*this, onBar_));
    // Checkable only while checked, so an unchecked item is a plain entry to Qt.
    action_->setCheckable(checked_);
    action_->setChecked(checked_);
}

// The root is a member, so it gets no owner that might delete it.
TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), root_(nullptr) {}

TMainMenu::~TMainMenu()
{
    // The filter refers to this menu and must be gone before the items it searches are destroyed.
    delete keyFilter_;
}

TMenuItem* TMainMenu::FindShortCut(TShortCut shortCut) const
{
    // Items without a shortcut hold scNone too, so searching for it would match the first of them.
    if (shortCut == scNone)
        return nullptr;
    // Depth first in display order: an item before the items of its drop-down.
    std::vector<TMenuItem*> stack(root_.items_.rbegin(), root_.items_.rend());
    while (!stack.empty()) {
        TMenuItem* item = stack.back();
        stack.pop_back();
        if (item->ShortCut() == shortCut)
            return item;
        // Pushed in reverse so that the first child is popped next. With File (New, Open) and
        // Edit, the visits run File, New, Open, Edit. Hidden items and drop-downs that were never
        // opened are searched as well.
        stack.insert(stack.end(), item->items_.rbegin(), item->items_.rend());
    }
    return nullptr;
}

bool TMainMenu::DispatchShortCut(TShortCut shortCut)
{
    TMenuItem* item = FindShortCut(shortCut);
    if (!item)
        return false;
    item->Click();
    return true;
}

void TMainMenu::RethinkLevel(TMenuItem& parent)
{
    QStringList captions;
    std::vector<bool> participates;
    for (const TMenuItem* item : parent.items_) {
        captions << item->caption_;
        // Lines, hidden items and empty captions take no access key but keep their place in the
        // list, so an index means the same item in the result.
        participates.push_back(item->visible_ && !item->IsLine() && !item->caption_.isEmpty());
    }
    const QStringList keyed = AssignAccessKeys(captions, participates);
    for (std::size_t i = 0; i < parent.items_.size(); ++i)
        if (parent.items_[i]->caption_ != keyed[static_cast<qsizetype>(i)])
            parent.items_[i]->SetCaption(keyed[static_cast<qsizetype>(i)]);
}

void TMainMenu::AttachTo(QMainWindow& window)
{
    bar_ = window.menuBar();
    bar_->clear();
    // Runs before the menus are made, because each takes its caption when constructed.
    RethinkLevel(root_);
    for (TMenuItem* item : root_.items_) {
        // Set before UpdateAction below, which would otherwise add the shortcut to the caption.
        item->onBar_ = true;
        if (item->Count() > 0) {
            auto* dropDown = new TPopupMenuWidget(item->Caption(), bar_);
            item->menu_ = dropDown;
            item->action_ = bar_->addMenu(dropDown);
            // Only the empty drop-down is made here; its entries come when it is about to open, so
            // they show the items as they are then.
            QObject::connect(dropDown, &QMenu::aboutToShow, dropDown,
                             [this, item] { BuildDropDown(*item); });
            QObject::connect(dropDown, &QMenu::aboutToHide, dropDown, [] {
                if (Application)
                    Application->SetHint(QString());
            });
        } else {
            item->action_ = bar_->addAction(item->Caption());
            QObject::connect(item->action_, &QAction::triggered, item->action_,
                             [item] { item->Click(); });
        }
        item->UpdateAction();
    }
    // Attaching again replaces the filter, so one at most serves this menu.
    delete keyFilter_;
    keyFilter_ = new TShortCutFilter(*this, &window);
}

void TMainMenu::BuildDropDown(TMenuItem& parent)
{
    QMenu* menu = parent.menu_;
    // Must come before clear(), which deletes the actions: RethinkLevel may call SetCaption, and
    // UpdateAction would then write to a deleted one.
    for (TMenuItem* item : parent.items_)
        item->action_ = nullptr;
    menu->clear();
    RethinkLevel(parent);

    std::vector<bool> separators, visible;
    for (const TMenuItem* item : parent.items_) {
        separators.push_back(item->IsLine());
        visible.push_back(item->Visible());
    }
    // Decided for the whole level at once, since whether a separator is needed depends on which
    // items around it are visible.
    const std::vector<bool> hide = SeparatorsToHide(separators, visible);

    for (std::size_t i = 0; i < parent.items_.size(); ++i) {
        TMenuItem* item = parent.items_[i];
        QAction* action = item->IsLine() ? menu->addSeparator() : menu->addAction(QString());
        action->setVisible(item->Visible() && !hide[i]);
        // Lines keep a null action_, so UpdateAction never puts their "-" caption on the
        // separator.
        if (item->IsLine())
            continue;
        item->action_ = action;
        item->UpdateAction();
        QObject::connect(action, &QAction::triggered, action, [item] {
            // The check mark is the handler's business, not Qt's.
            item->UpdateAction();
            item->Click();
        });
        QObject::connect(action, &QAction::hovered, action, [item] {
            if (Application)
                Application->SetHint(item->Hint());
        });
    }
}

} // namespace vcl
