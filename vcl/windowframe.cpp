/*
 * Sets a UTF-8 text property on X11 top-level windows to request a frame variant. SetVariant
 * stores the value in one application-wide event filter and applies it to windows already visible;
 * later windows get it from the filter at their Show event. Both routes end in Apply, which
 * returns false without a decorated window, a native id or an xcb connection.
 */
#include "windowframe.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#ifdef SCRIVLET_HAVE_XCB
#include <QGuiApplication>
#if QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#define SCRIVLET_X11_FRAME 1
#endif
#endif

namespace vcl {

namespace {

class FrameFilter : public QObject {
public:
    explicit FrameFilter(QObject* parent) : QObject(parent) {}
    QString variant;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before the window is mapped, so the manager picks the variant up with the window.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow())
                TWindowFrame::Apply(w, variant);
        }
        // Returning false lets the widget still receive its Show event.
        return false;
    }
};

// The application owns the filter as its child; QPointer becomes null when either side deletes it.
QPointer<FrameFilter> filter;

#ifdef SCRIVLET_X11_FRAME
// Windows that the window manager does not decorate.
bool IsDecorated(const QWidget* w)
{
    // windowType() leaves out hint flags, so a dialog with a stays-on-top hint still compares as
    // Qt::Dialog.
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
           type != Qt::Desktop;
}

xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}
#endif

} // namespace

void TWindowFrame::SetVariant(const QString& variant)
{
    if (variant.isEmpty()) {
        // Deletion also unhooks the filter from the application; properties already set on windows
        // stay.
        delete filter;
        return;
    }
    if (!filter && qApp) {
        filter = new FrameFilter(qApp);
        qApp->installEventFilter(filter);
    }
    if (!filter)
        return;
    filter->variant = variant;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            Apply(w, variant);
    }
}

QString TWindowFrame::Variant()
{
    return filter ? filter->variant : QString();
}

bool TWindowFrame::Apply(QWidget* window, const QString& variant)
{
#ifdef SCRIVLET_X11_FRAME
    if (!qApp || !window || !window->isWindow() || !IsDecorated(window) || variant.isEmpty())
        return false;
    // Other platforms may offer the X11 interface too (offscreen does) without a connection.
    if (QGuiApplication::platformName() != u"xcb")
        return false;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    // Unlike winId(), this does not force a native window into being; it gives 0 before one
    // exists.
    const WId id = window->internalWinId();
    if (!c || !id)
        return false;
    // Atoms live as long as the X server; one connection per process.
    static const xcb_atom_t property = Intern(c, "_GTK_THEME_VARIANT");
    static const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return false;
    const QByteArray value = variant.toUtf8();
    // Format 8 makes the length a byte count, so "dark" sends 4.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id), property, utf8, 8,
                        static_cast<uint32_t>(value.size()), value.constData());
    // xcb buffers requests, so flush to send this one now.
    xcb_flush(c);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(variant);
    return false;
#endif
}

} // namespace vcl
