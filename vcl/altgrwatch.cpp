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
    // The keyboard's current state costs a round trip on X11, so it is asked only here, for a
    // key that would run a command: a release while another window had the focus reaches no one.
    return down_ || key.modifiers().testFlag(Qt::GroupSwitchModifier) ||
           QGuiApplication::queryKeyboardModifiers().testFlag(Qt::GroupSwitchModifier);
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
