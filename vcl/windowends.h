// What another X11 client does to our windows that Qt lets pass: a window destroyed under us is
// closed as the window manager's close would close it (after the job, if one runs), so the program
// never lives on without its window. Elsewhere it does nothing.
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
    bool installed_ = false;
};

} // namespace vcl
