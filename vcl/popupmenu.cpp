#include "popupmenu.h"

#include "menuaccess.h"
#include "menutext.h"

#include <QKeyEvent>
#include <vector>

namespace vcl {

namespace {

QString CaptionOf(const QAction& action)
{
    const QString text = action.text();
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? text : text.left(tab);
}

} // namespace

TPopupMenuWidget::TPopupMenuWidget(const QString& title, QWidget* parent) : QMenu(title, parent)
{
    InstallMenuItemAccessibility();
}

void TPopupMenuWidget::keyPressEvent(QKeyEvent* event)
{
    if (selectByFirstLetter(*event)) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

bool TPopupMenuWidget::selectByFirstLetter(const QKeyEvent& event)
{
    // Ctrl and Alt combinations keep their menu meaning; Shift only changes the case.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event.text();
    if (mods != Qt::NoModifier || text.size() != 1 || !text.at(0).isPrint() || text.at(0).isSpace())
        return false;
    const QChar typed = text.at(0);

    const QList<QAction*> items = actions();
    QStringList captions;
    std::vector<bool> participates;
    captions.reserve(items.size());
    participates.reserve(static_cast<std::size_t>(items.size()));
    for (const QAction* action : items) {
        captions.append(CaptionOf(*action));
        const bool shown = action->isVisible() && !action->isSeparator();
        // An access key of the drop-down is QMenu's own business.
        if (shown && AccessKeyOf(captions.constLast()) == typed.toUpper())
            return false;
        // A disabled item can be neither carried out nor highlighted.
        participates.push_back(shown && action->isEnabled() && !captions.constLast().isEmpty());
    }

    const std::vector<int> candidates = FirstLetterCandidates(captions, participates, typed);
    if (candidates.empty())
        return false;

    if (candidates.size() == 1) {
        setActiveAction(items.at(candidates.front()));
        // Enter closes the menu chain before the item's action is triggered.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QMenu::keyPressEvent(&enter);
        return true;
    }

    const qsizetype current = items.indexOf(activeAction());
    int next = candidates.front();
    for (const int candidate : candidates) {
        if (candidate > current) {
            next = candidate;
            break;
        }
    }
    setActiveAction(items.at(next));
    return true;
}

} // namespace vcl
