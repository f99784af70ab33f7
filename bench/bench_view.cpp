// View changes on large texts: wrap switches, size changes and typing at the end, each timed
// until the following paint has finished.
#include "bench.h"
#include "vcl/stdctrls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Lines of about 80 characters, mostly ASCII with some Cyrillic, up to `bytes` of UTF-8.
QByteArray ManyLines(qsizetype bytes)
{
    // Each copy of this line adds exactly 80 bytes, because the Cyrillic letters take two bytes
    // apiece in UTF-8.
    const QByteArray line = "The quick brown fox jumps over the lazy dog; "
                            "\xd1\x81\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c \xd0\xb5\xd1\x89\xd1\x91 "
                            "0123456789 etc.\r\n";
    QByteArray text = "\xEF\xBB\xBF";
    text.reserve(bytes + line.size());
    // Whole lines go in, so the text can pass the target by up to a line less one byte, which the
    // reserve allows for: 3 bytes of mark plus 125,000 lines give 10,000,003 for a target of
    // 10,000,000.
    while (text.size() < bytes)
        text += line;
    return text;
}

// One line of words, no break at all.
QByteArray OneLine(qsizetype bytes)
{
    QByteArray text = "\xEF\xBB\xBF";
    text.reserve(bytes + 16);
    while (text.size() < bytes)
        text += "lorem ipsum ";
    return text;
}

// repaint() paints before it returns, where update() would only queue the paint, so the clock
// covers both the change and its drawing. The view must be visible, as a hidden widget is not
// painted.
double Seconds(QWidget* view, const std::function<void()>& change)
{
    QElapsedTimer t;
    t.start();
    change();
    view->repaint();
    return t.nsecsElapsed() / 1e9;
}

void Measure(const QString& label, const QByteArray& bytes, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(u"text.txt"_s);
    {
        // The inner scope closes the file, and so flushes it, before the memo loads it. A second
        // call on the same folder overwrites the first text.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write the sample file");
    }
    vcl::TMemo memo(nullptr);
    QWidget* view = memo.Widget();
    view->resize(927, 672);
    view->show();
    memo.Lines().LoadFromFile(path);
    // Paints once before any timing, so the first measured change does not also pay for the first
    // display.
    view->repaint();
    bench::Print(u"%1: %2 MB, %3 characters"_s.arg(label)
                     .arg(bytes.size() / 1e6, 0, 'f', 0)
                     .arg(memo.Lines().Text().size()));

    // The reference: Qt's own editor switching the wrap of the same text, both ways.
    double qtOn = 0;
    double qtOff = 0;
    {
        // Takes the text as the memo decoded it, at the same size, and is painted unwrapped first.
        // The scope destroys this editor before the memo's own timings begin.
        QPlainTextEdit qt;
        qt.setLineWrapMode(QPlainTextEdit::NoWrap);
        qt.setPlainText(memo.Lines().Text());
        qt.resize(view->size());
        qt.show();
        qt.repaint();
        qtOn = Seconds(&qt, [&] { qt.setLineWrapMode(QPlainTextEdit::WidgetWidth); });
        qtOff = Seconds(&qt, [&] { qt.setLineWrapMode(QPlainTextEdit::NoWrap); });
    }

    memo.SetSelection(0, 0);
    // The order of these steps matters: each starts from the state the last one left, and the size
    // goes up one and back down.
    const double wrapOn = Seconds(view, [&] { memo.SetScrollBars(vcl::TScrollStyle::ssVertical); });
    const double wrapOff = Seconds(view, [&] { memo.SetScrollBars(vcl::TScrollStyle::ssBoth); });
    const double bigger = Seconds(view, [&] { memo.Font().SetSize(memo.Font().Size() + 1); });
    const double smaller = Seconds(view, [&] { memo.Font().SetSize(memo.Font().Size() - 1); });
    const double type = Seconds(view, [&] {
        // Moving to the end is inside the timed step, and sendEvent() delivers the key before
        // returning, so the repaint that follows comes after the key was handled.
        memo.SetSelection(INT_MAX, 0);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QApplication::sendEvent(view, &press);
    });
    bench::Print(
        u"  Qt wrap mode itself: on %1 s, off %2 s"_s.arg(qtOn, 0, 'f', 3).arg(qtOff, 0, 'f', 3));
    // A ratio above 1 means slower than Qt: 0.5 s against 0.25 s prints 2.00.
    bench::Print(
        u"  wrap switch:         on %1 s, off %2 s  (ratio to Qt %3, %4)"_s.arg(wrapOn, 0, 'f', 3)
            .arg(wrapOff, 0, 'f', 3)
            .arg(wrapOn / qtOn, 0, 'f', 2)
            .arg(wrapOff / qtOff, 0, 'f', 2));
    bench::Print(u"  size change:         +1 %1 s, -1 %2 s"_s.arg(bigger, 0, 'f', 3)
                     .arg(smaller, 0, 'f', 3));
    bench::Print(u"  typing at the end:   %1 s"_s.arg(type, 0, 'f', 3));
}

void Run(const QStringList& args)
{
    // Only the many-lines text shrinks in a quick run; the single line stays at 10 MB.
    const bool quick = args.contains(u"--quick"_s);
    QTemporaryDir dir;
    Measure(u"view, many lines"_s, ManyLines(quick ? 10'000'000 : 100'000'000), dir);
    Measure(u"view, one line"_s, OneLine(10'000'000), dir);
}

const bool registered =
    bench::RegisterSection("view", "wrap switch, size change and typing on large texts", Run);

} // namespace
