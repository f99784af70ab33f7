/*
 * Notices when the X11 window of one of the application's top-level widgets is destroyed, and then
 * has TJobRunner close that widget. The constructor installs the event filter only when there is
 * an X11 connection, and the destructor removes it. In a build without xcb the filter does
 * nothing.
 */
#include "windowends.h"

#include "jobrunner.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#ifdef SCRIVLET_HAVE_XCB
#include <QGuiApplication>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#define SCRIVLET_X11_ENDS 1
#endif
#endif

namespace vcl {

#ifdef SCRIVLET_X11_ENDS

namespace {

QWidget* TopLevelOf(xcb_window_t id)
{
    // internalWinId only reports an existing window, where winId would create one.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->internalWinId() == WId(id))
            return widget;
    return nullptr;
}

} // namespace

TWindowEnds::TWindowEnds()
{
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    qApp->installNativeEventFilter(this);
    installed_ = true;
}

TWindowEnds::~TWindowEnds()
{
    // The application object may already be gone.
    if (installed_ && qApp)
        qApp->removeNativeEventFilter(this);
}

bool TWindowEnds::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0x91 and 0x11 both count as 17,
    // DestroyNotify.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    // Queued, so that nothing closes inside the filter; the QPointer turns null if the widget dies
    // first.
    if (QWidget* widget = TopLevelOf(destroyed->window))
        QMetaObject::invokeMethod(
            widget,
            [window = QPointer<QWidget>(widget)] {
                if (window)
                    TJobRunner::CloseWhenIdle(window);
            },
            Qt::QueuedConnection);
    // Qt still has to handle the event itself.
    return false;
}

#else

TWindowEnds::TWindowEnds() = default;
TWindowEnds::~TWindowEnds() = default;

bool TWindowEnds::nativeEventFilter(const QByteArray&, void*, qintptr*)
{
    return false;
}

#endif

} // namespace vcl
