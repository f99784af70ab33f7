/*
 * An event filter on the whole application stops input before its target sees it, unless the
 * target belongs to the one allowed window. Close requests for other windows are refused and
 * queued in closes_, which the owner must read before this object goes, since the destructor
 * replays nothing. Until Allow is called, no window gets input.
 */
#include "inputblocker.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace vcl {

namespace {

// Finds the top-level widget behind a native window, or null when the window belongs to no widget.
QWidget* WidgetOf(QWindow* window)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

} // namespace

TInputBlocker::TInputBlocker()
{
    // Installed last, so it sees events before the menu's own shortcut filter.
    qApp->installEventFilter(this);
}

TInputBlocker::~TInputBlocker()
{
    qApp->removeEventFilter(this);
}

void TInputBlocker::DeferClose(QWidget* window)
{
    // The entries are guarded pointers: one turns null if its window is destroyed before the list
    // is read.
    if (window && !closes_.contains(window))
        closes_.append(window);
}

bool TInputBlocker::IsAllowed(QObject* watched) const
{
    if (!allowed_)
        return false;
    // Qt delivers input to the native window first and then to a widget inside it, so both forms
    // must be recognised or the allowed window would get nothing.
    if (auto* widget = qobject_cast<QWidget*>(watched))
        return widget->window() == allowed_;
    if (auto* window = qobject_cast<QWindow*>(watched))
        return window == allowed_->windowHandle();
    return false;
}

bool TInputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (IsAllowed(watched))
            return false;
        // Taken as the focus widget's own key, so no shortcut fires; the key itself goes next.
        event->accept();
        return true;
    case QEvent::Close: {
        if (IsAllowed(watched))
            return false;
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (auto* window = qobject_cast<QWindow*>(watched))
            widget = WidgetOf(window);
        // Popups and tooltips close as they always do.
        if (!widget || !widget->isWindow() || widget->windowType() == Qt::Popup ||
            widget->windowType() == Qt::ToolTip)
            return false;
        DeferClose(widget);
        // Ignoring the event tells Qt that the close was refused, so the window stays open;
        // returning true alone would leave the event accepted.
        event->ignore();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NonClientAreaMouseButtonPress:
        // True ends delivery here. Event types not listed, painting and timers among them, pass
        // through.
        return !IsAllowed(watched);
    default:
        return false;
    }
}

} // namespace vcl
