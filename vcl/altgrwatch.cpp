#include "altgrwatch.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace vcl {

TAltGrWatch::TAltGrWatch()
{
    qApp->installEventFilter(this);
}

bool TAltGrWatch::Held(const QKeyEvent& key) const
{
    if (key.modifiers().testFlag(Qt::GroupSwitchModifier))
        return true;
    // X11 can be asked, and its answer holds also after a release that another window saw;
    // the round trip is paid only here, for a key that would run a command. Elsewhere the
    // presses and releases followed here are all there is.
    if (QGuiApplication::platformName() == u"xcb")
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::GroupSwitchModifier);
    return down_;
}

bool TAltGrWatch::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_AltGr || key == Qt::Key_Mode_switch)
            down_ = event->type() == QEvent::KeyPress;
        break;
    }
    case QEvent::ApplicationStateChange:
        // Released elsewhere, or held while the keyboard came back: neither is reported.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            down_ = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace vcl
