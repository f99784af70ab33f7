// Driving the engine's view in the sections that time it: the text of many lines they load, a
// change with the repaint it causes, and a key as the window would deliver it.
#pragma once

#include "text/store/textstore.h"
#include "text/textview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <functional>

namespace bench {

// Lines of about 80 characters, mostly Latin with some Cyrillic words; at least `units` UTF-16
// units in all.
inline QString Lines(qsizetype units)
{
    using namespace Qt::StringLiterals;
    const QString line =
        u"The quick brown fox jumps over the lazy dog; \u0441\u044a\u0435\u0448\u044c "
        u"\u0435\u0449\u0451 0123456789 etc.\r\n"_s;
    QString text;
    text.reserve(units + line.size());
    while (text.size() < units)
        text += line;
    return text;
}

// The same lines in a store, appended in blocks so that no whole copy is held.
inline text::TextStore StoreOfLines(qsizetype units)
{
    const QString block = Lines(1 << 16);
    text::TextStore store;
    while (store.size() < units)
        store.append(block);
    return store;
}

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
