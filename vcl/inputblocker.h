// Keeps the user's input from every window but one while it lives, the way a modal box does,
// without anything being shown: keys, shortcuts, mouse, wheel, drops and the window manager's
// close. Painting goes on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vcl {

class TInputBlocker : public QObject {
public:
    TInputBlocker();
    ~TInputBlocker() override;
    TInputBlocker(const TInputBlocker&) = delete;
    TInputBlocker& operator=(const TInputBlocker&) = delete;

    // Lets input through to `window` and its children.
    void Allow(QWidget* window) { allowed_ = window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsAllowed(QObject* watched) const;

    QPointer<QWidget> allowed_;
};

} // namespace vcl
