#include "windowends.h"

#include "jobrunner.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#ifdef SCRIVLET_HAVE_XCB
#include <QGuiApplication>
#if QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#define SCRIVLET_X11_ENDS 1
#endif
#endif

namespace vcl {

#ifdef SCRIVLET_X11_ENDS

namespace {

quint32 Intern(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const quint32 atom = reply ? reply->atom : quint32{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

QWidget* TopLevelOf(xcb_window_t id)
{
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
    protocols_ = Intern(c, "WM_PROTOCOLS");
    deleteWindow_ = Intern(c, "WM_DELETE_WINDOW");
    qApp->installNativeEventFilter(this);
    installed_ = true;
}

TWindowEnds::~TWindowEnds()
{
    if (installed_ && qApp)
        qApp->removeNativeEventFilter(this);
}

bool TWindowEnds::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (QWidget* widget = TopLevelOf(destroyed->window))
            QMetaObject::invokeMethod(
                widget,
                [window = QPointer<QWidget>(widget)] {
                    if (window)
                        TJobRunner::CloseWhenIdle(window);
                },
                Qt::QueuedConnection);
        return false;
    }
    case XCB_CLIENT_MESSAGE: {
        // Qt drops a close of a window that a modal box blocks; the job's box is one.
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (!TJobRunner::Busy() || client->format != 32 || client->type != protocols_ ||
            client->data.data32[0] != deleteWindow_)
            return false;
        QWidget* widget = TopLevelOf(client->window);
        QWidget* box = QApplication::activeModalWidget();
        if (!widget || !box || widget == box)
            return false;
        TJobRunner::CloseWhenIdle(widget);
        return true;
    }
    default:
        return false;
    }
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
