/*
 * Registers a factory with Qt's accessibility layer that wraps each action of a TPopupMenuWidget
 * in an interface of its own. The wrapper stores no text or state: each answer is read from the
 * action and its menu when asked, with the text split at the first tab into name and shortcut. A
 * press from a screen reader triggers the action, so it takes the same path as a click.
 */
#include "menuaccess.h"

#include "popupmenu.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QPointer>
#include <QWindow>

namespace vcl {

namespace {

// The caption part of an item's text, its access-key marks taken out ("&&" is a plain "&").
QString CaptionOf(const QString& text)
{
    const QString caption = text.section(u'\t', 0, 0);
    QString plain;
    plain.reserve(caption.size());
    // A mark is skipped and the character after it copied as it is, so "&Cut && Paste" gives "Cut
    // & Paste". A lone "&" at the very end has nothing to mark and stays.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

// An action on the menu bar alone has no such owner and gives null, which leaves its description
// to Qt.
TPopupMenuWidget* DropDownOf(QAction* action)
{
    for (QObject* owner : action->associatedObjects())
        if (auto* menu = qobject_cast<TPopupMenuWidget*>(owner))
            return menu;
    return nullptr;
}

// A leaf of the accessibility tree: its parent is the drop-down and it has no children.
class TMenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TMenuItemAccessible(TPopupMenuWidget* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return menu_ ? QAccessible::queryAccessibleInterface(menu_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!action_)
            return {};
        switch (t) {
        case QAccessible::Name:
            return CaptionOf(action_->text());
        case QAccessible::Accelerator:
            // Everything after the first tab; empty when the item shows no shortcut.
            return action_->text().section(u'\t', 1);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = menu_->actionGeometry(action_);
        // Screen readers expect screen coordinates, while the menu gives the item's place relative
        // to itself.
        return QRect(menu_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Checked first, because the lines below use both pointers.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.disabled = !action_->isEnabled();
        s.invisible = !action_->isVisible() || !menu_->isVisible();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        // Items are not widgets and never hold the keyboard focus, so the menu's active item is
        // reported as the focused one.
        s.focused = s.hotTracked = menu_->activeAction() == action_;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the result is a void pointer, and the action interface is the second
        // base, at another address than the object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!action_ || action_->isSeparator() || !action_->isEnabled())
            return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        // Tested again here, since the item may have been disabled or deleted after its actions
        // were listed.
        if (name == pressAction() && action_ && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        const QString key = text(QAccessible::Accelerator);
        if (name != pressAction() || key.isEmpty())
            return {};
        return {key};
    }

private:
    // Guarded because a drop-down deletes its actions when it is refilled, while a screen reader
    // may still hold this object; it then reports itself invalid.
    QPointer<TPopupMenuWidget> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* CreateMenuItemAccessible(const QString& className, QObject* object)
{
    // Null means "not mine" and lets Qt go on to its other factories. An interface that is
    // returned belongs to Qt.
    if (className != u"QAction")
        return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    TPopupMenuWidget* menu = action ? DropDownOf(action) : nullptr;
    return menu ? new TMenuItemAccessible(menu, action) : nullptr;
}

} // namespace

void InstallMenuItemAccessibility()
{
    // The static's initialiser runs once, so further calls install nothing. The comma supplies a
    // value because installFactory returns none.
    static const bool installed = (QAccessible::installFactory(CreateMenuItemAccessible), true);
    Q_UNUSED(installed);
}

} // namespace vcl
