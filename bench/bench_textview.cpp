// The engine's view on large texts: each change timed until the following paint has finished,
// so what is measured is what the user waits for.
#include "bench.h"
#include "text/textview.h"
#include "viewdrive.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using bench::Key;
using bench::Millis;

// One line of words and no break.
text::TextStore OneLine(qsizetype units)
{
    QString block;
    while (block.size() < 1 << 16)
        block += u"lorem ipsum "_s;
    text::TextStore store;
    while (store.size() < units)
        store.append(block);
    return store;
}

void Measure(const QString& label, text::TextStore&& store)
{
    text::TextView view;
    view.resize(927, 672);
    view.show();
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const qsizetype size = store.size();
    const double load = Millis(view, [&] { view.document().setStore(std::move(store)); });
    bench::Print(u"%1: %2 M units, %3 lines; taken over in %4 ms"_s.arg(label)
                     .arg(size / 1e6, 0, 'f', 1)
                     .arg(view.store().lineCount())
                     .arg(load, 0, 'f', 1));
    const auto row = [&](const QString& what, double ms) {
        bench::Print(u"  %1 %2 ms"_s.arg(what, -34).arg(ms, 8, 'f', 2));
    };
    for (const bool wrap : {false, true}) {
        view.setWrap(wrap);
        view.viewport()->repaint();
        const QString mode = wrap ? u"wrapped"_s : u"unwrapped"_s;
        row(u"keystroke at the end, "_s + mode, Millis(view, [&] {
                view.setSelection(view.store().size(), view.store().size());
                Key(view, Qt::Key_X, {}, u"x"_s);
            }));
        row(u"keystroke in the middle, "_s + mode, Millis(view, [&] {
                view.setSelection(view.store().size() / 2, view.store().size() / 2);
                Key(view, Qt::Key_X, {}, u"x"_s);
            }));
        row(u"Ctrl+Home then Ctrl+End, "_s + mode, Millis(view, [&] {
                Key(view, Qt::Key_Home, Qt::ControlModifier);
                Key(view, Qt::Key_End, Qt::ControlModifier);
            }));
        row(u"PageUp, "_s + mode, Millis(view, [&] { Key(view, Qt::Key_PageUp); }));
        row(u"PageDown from the top, "_s + mode, Millis(view, [&] {
                view.setSelection(0, 0);
                Key(view, Qt::Key_PageDown);
            }));
        row(u"size change +1, "_s + mode, Millis(view, [&] {
                QFont f = view.font();
                f.setPointSize(f.pointSize() + 1);
                view.setFont(f);
            }));
        row(u"resize, "_s + mode, Millis(view, [&] { view.resize(900, 650); }));
        view.resize(927, 672);
    }
    row(u"wrap switch on"_s, Millis(view, [&] { view.setWrap(true); }));
    row(u"wrap switch off"_s, Millis(view, [&] { view.setWrap(false); }));
    row(u"select all + copy"_s, Millis(view, [&] {
            Key(view, Qt::Key_A, Qt::ControlModifier);
            Key(view, Qt::Key_C, Qt::ControlModifier);
        }));
    row(u"read back from the clipboard"_s,
        Millis(view, [&] { (void)QGuiApplication::clipboard()->text().size(); }));
    // The copy holds its text until the clipboard lets it go: not in the next text's figures.
    QGuiApplication::clipboard()->clear();
}

double Quantile(QList<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(q * v.size()))];
}

// Milliseconds for a key and the paint of what it marked, as the window's next update draws it;
// what is posted after that (the bars let go) is handled untimed.
double KeyMillis(text::TextView& view, Qt::Key key, const QString& s = {})
{
    QElapsedTimer t;
    t.start();
    Key(view, key, {}, s);
    QCoreApplication::sendPostedEvents(view.window(), QEvent::UpdateRequest);
    const double ms = t.nsecsElapsed() / 1e6;
    // Twice: what the first round posts at low priority (the bars let go) comes in the second.
    QApplication::processEvents();
    QApplication::processEvents();
    return ms;
}

// Keys pressed again and again in the middle of one long line, each timed with its paint: a
// letter and Backspace, Enter and Backspace, so that every press meets the same text.
void MeasureKeysInLine(int presses)
{
    text::TextView view;
    // Both bars shown, as the program shows them.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.resize(927, 672);
    view.show();
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    view.document().setStore(OneLine(10'000'000));
    view.setFocus();
    bench::Print(u"%1 presses a key in the middle of a 10 M unit line; ms with the repaint"_s.arg(
        presses));
    bench::Print(u"  %1 %2 %3 %4"_s.arg(u"key"_s, -34).arg(u"median"_s, 8).arg(u"p95"_s, 8).arg(
        u"max"_s, 8));
    for (const bool wrap : {false, true}) {
        view.setWrap(wrap);
        const qsizetype middle = view.store().size() / 2;
        view.setSelection(middle, middle);
        view.viewport()->repaint();
        QApplication::processEvents();
        QList<double> letter, backspace, enter, join;
        for (int i = 0; i < presses; ++i) {
            letter << KeyMillis(view, Qt::Key_M, u"m"_s);
            backspace << KeyMillis(view, Qt::Key_Backspace);
        }
        for (int i = 0; i < presses; ++i) {
            enter << KeyMillis(view, Qt::Key_Return, u"\r"_s);
            join << KeyMillis(view, Qt::Key_Backspace);
        }
        const QString mode = wrap ? u", wrapped"_s : u", unwrapped"_s;
        for (const auto& [what, times] : {std::pair{u"letter"_s, letter},
                                          {u"Backspace"_s, backspace},
                                          {u"Enter"_s, enter},
                                          {u"Backspace after Enter"_s, join}})
            bench::Print(u"  %1 %2 %3 %4"_s.arg(what + mode, -34)
                             .arg(Quantile(times, 0.5), 8, 'f', 3)
                             .arg(Quantile(times, 0.95), 8, 'f', 3)
                             .arg(*std::max_element(times.begin(), times.end()), 8, 'f', 3));
    }
}

//   scrivlet_bench textview -- [--quick] [--presses N]
// --presses measures only keys pressed N times each in the middle of a long line.
void Run(const QStringList& args)
{
    if (const qsizetype at = args.indexOf(u"--presses"_s); at >= 0 && at + 1 < args.size()) {
        MeasureKeysInLine(std::max(1, args[at + 1].toInt()));
        return;
    }
    const bool quick = args.contains(u"--quick"_s);
    Measure(u"text view, many lines"_s, bench::StoreOfLines(quick ? 10'000'000 : 100'000'000));
    Measure(u"text view, one line"_s, OneLine(10'000'000));
}

const bool registered = bench::RegisterSection(
    "textview", "the engine's view: keystrokes, moves, wrap and size on large texts", Run);

} // namespace
