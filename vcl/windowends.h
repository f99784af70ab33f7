// What another X11 client does to our windows that Qt lets pass: a window destroyed under us is
// closed as the window manager's close would close it, so the program never lives on without its
// window; and a window manager's close of a window that a job's box blocks waits for the job's end
// instead of being dropped. Elsewhere it does nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

namespace vcl {

class TWindowEnds : public QAbstractNativeEventFilter {
public:
    TWindowEnds();
    ~TWindowEnds() override;
    TWindowEnds(const TWindowEnds&) = delete;
    TWindowEnds& operator=(const TWindowEnds&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    quint32 protocols_ = 0; // the atoms of the window manager's close request
    quint32 deleteWindow_ = 0;
    bool installed_ = false;
};

} // namespace vcl
