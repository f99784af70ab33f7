// Keeps the user's input from every window but one while it lives, the way a modal box does,
// without anything being shown: keys, shortcuts, mouse, wheel and drops. A request to close
// another window, from the window manager or from the program, is held back and kept for later.
// Painting goes on.
#pragma once

#include <QList>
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
    // Keeps a request to close `window` for later.
    void DeferClose(QWidget* window);
    // The windows asked to close while the blocker lived, each once.
    QList<QPointer<QWidget>> DeferredCloses() const { return closes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsAllowed(QObject* watched) const;

    QPointer<QWidget> allowed_;
    QList<QPointer<QWidget>> closes_;
};

} // namespace vcl
