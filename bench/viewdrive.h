// Driving the engine's view in the sections that time it: a change with the repaint it causes,
// and a key as the window would deliver it.
#pragma once

#include "text/textview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <functional>

namespace bench {

// Milliseconds for `change` and the viewport's repaint after it.
inline double Millis(text::TextView& view, const std::function<void()>& change)
{
    QElapsedTimer t;
    t.start();
    change();
    view.viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

inline void Key(text::TextView& view, Qt::Key key, Qt::KeyboardModifiers mods = {},
                const QString& s = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, s);
    QApplication::sendEvent(&view, &press);
}

} // namespace bench
