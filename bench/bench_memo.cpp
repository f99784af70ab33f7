// Section "memo": the text area as a user meets it, TMemo over the engine's view.
//   scrivlet_bench [--accessible] memo -- [--sizes 1,10,100] [--runs 3] [--dir FOLDER]
// For UTF-8 files of short lines of each size and for one line of 10 MB: the open (the file
// loaded into the shown text area, in place of its text, and painted) and its ratio to read +
// decode, the open's peak memory and the program's resident memory after it; then unwrapped and
// wrapped a keystroke at the end and in the middle, Ctrl+End and PageDown from the top, a size
// change up and back; the wrap switch with the caret at the top and at the end, select all +
// copy with its peak, and a save. Each change is timed until the following paint has finished.
#include "bench.h"
#include "measure.h"
#include "text/textview.h"
#include "vcl/core/strings.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QWindow>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

using namespace Qt::StringLiterals;
using bench::MedianOf;

class TShownMemo {
public:
    TShownMemo() : view_(qobject_cast<text::TextView*>(memo_.Widget()))
    {
        if (!view_)
            throw std::runtime_error("the text area is not the engine's view");
        // The font the main window's form hands its text area (9 points at 96 dpi): without
        // it the size is 0 and a step up lands on 1 point.
        vcl::TFont windowFont;
        windowFont.SetName(u"Segoe UI"_s);
        windowFont.SetHeight(-12);
        memo_.ParentFontChanged(windowFont);
        view_->resize(927, 672);
        view_->show();
        while (!view_->windowHandle() || !view_->windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    vcl::TMemo& memo() noexcept { return memo_; }
    qsizetype size() const { return view_->store().size(); }
    void paint() { view_->viewport()->repaint(); }

    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(view_, &press);
    }

    // The caret put at `pos` and painted, outside what is timed.
    void placeCaret(qsizetype pos)
    {
        view_->setSelection(pos, pos);
        paint();
    }

private:
    vcl::TMemo memo_{nullptr};
    text::TextView* view_;
};

void Row(const QString& what, double value, const QString& unit = u"ms"_s)
{
    bench::Print(u"  %1 %2 %3"_s.arg(what, -36).arg(value, 9, 'f', 2).arg(unit));
}

void Measure(const QString& label, const QString& path, const QString& out, int runs)
{
    const double limit = MedianOf(runs, [&] { bench::ReadAndDecode(path); });
    // Each open starts from a text area holding the text of the previous one, as a second
    // open does; the first starts from an empty one and gives the peak.
    auto shown = std::make_unique<TShownMemo>();
    double peak = 0;
    double residentAfter = 0;
    double processPeak = 0;
    const double open = MedianOf(runs, [&] {
        const auto load = [&] {
            shown->memo().Lines().LoadFromFile(path);
            shown->paint();
        };
        if (peak > 0) {
            load();
            return;
        }
        peak = bench::PeakMb(load);
        residentAfter = bench::CurrentRssKb() / 1024.0;
        processPeak = bench::ProcessPeakMb();
    });
    TShownMemo& m = *shown;
    bench::Print(u"%1: %2 MB, %3 M units; open %4 ms = %5 x read + decode (%6 ms); first open: "
                 u"peak %7 MB above before, program's peak %8 MB, resident after %9 MB"_s.arg(label)
                     .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1)
                     .arg(m.size() / 1e6, 0, 'f', 1)
                     .arg(open, 0, 'f', 0)
                     .arg(open / limit, 0, 'f', 2)
                     .arg(limit, 0, 'f', 0)
                     .arg(peak, 0, 'f', 0)
                     .arg(processPeak, 0, 'f', 0)
                     .arg(residentAfter, 0, 'f', 0) +
                 (QAccessible::isActive() ? u"; bridge on"_s : u"; bridge off"_s));

    // `change` timed until its paint has finished; `prepare` untimed before each run.
    const auto timed = [&](const std::function<void()>& change,
                           const std::function<void()>& prepare = {}) {
        return MedianOf(
            runs,
            [&] {
                change();
                m.paint();
            },
            prepare);
    };
    const auto atEnd = [&] { m.placeCaret(m.size()); };
    const auto atTop = [&] { m.placeCaret(0); };
    vcl::TMemo& memo = m.memo();
    bench::Print(u"  font %1, %2 points"_s.arg(QFontInfo(memo.Widget()->font()).family())
                     .arg(memo.Font().Size()));
    for (const bool wrap : {false, true}) {
        memo.SetScrollBars(wrap ? vcl::TScrollStyle::ssVertical : vcl::TScrollStyle::ssBoth);
        m.paint();
        const QString mode = wrap ? u", wrapped"_s : u", unwrapped"_s;
        const auto type = [&] { m.key(Qt::Key_X, {}, u"x"_s); };
        Row(u"keystroke at the end"_s + mode, timed(type, atEnd));
        Row(u"keystroke in the middle"_s + mode, timed(type, [&] { m.placeCaret(m.size() / 2); }));
        Row(u"Ctrl+End from the top"_s + mode,
            timed([&] { m.key(Qt::Key_End, Qt::ControlModifier); }, atTop));
        Row(u"PageDown from the top"_s + mode, timed([&] { m.key(Qt::Key_PageDown); }, atTop));
        // Each way starts from the size the other leads to.
        const int base = memo.Font().Size();
        const auto sizeTo = [&](int points) {
            return [&memo, points] { memo.Font().SetSize(points); };
        };
        Row(u"size change +1"_s + mode, timed(sizeTo(base + 1), sizeTo(base)));
        Row(u"size change -1"_s + mode, timed(sizeTo(base), sizeTo(base + 1)));
    }
    const auto wrapTo = [&](bool on) {
        return [&memo, on] {
            memo.SetScrollBars(on ? vcl::TScrollStyle::ssVertical : vcl::TScrollStyle::ssBoth);
        };
    };
    for (const bool end : {false, true}) {
        const QString where = end ? u", caret at the end"_s : u", caret at the top"_s;
        const auto from = [&](bool on) {
            return [&, on] {
                wrapTo(on)();
                m.placeCaret(end ? m.size() : 0);
            };
        };
        Row(u"wrap switch on"_s + where, timed(wrapTo(true), from(false)));
        Row(u"wrap switch off"_s + where, timed(wrapTo(false), from(true)));
    }
    // The copy may hand the text over only when it is asked for: reading it back is the
    // rest of what a paste elsewhere waits for.
    const auto copy = [&] {
        m.key(Qt::Key_A, Qt::ControlModifier);
        m.key(Qt::Key_C, Qt::ControlModifier);
    };
    const auto readBack = [] { (void)QGuiApplication::clipboard()->text().size(); };
    Row(u"select all + copy"_s, timed(copy));
    Row(u"read back from the clipboard"_s, MedianOf(runs, readBack, copy));
    Row(u"peak of select all + copy + read back"_s, bench::PeakMb([&] {
            copy();
            readBack();
        }),
        u"MB"_s);
    QGuiApplication::clipboard()->clear();
    Row(u"save"_s, MedianOf(runs, [&] { memo.Lines().SaveToFile(out); }));
    QFile::remove(out);
}

void Run(const QStringList& args)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // big blocks go back to the system, as in "files"
    const bench::TFileRun run = bench::ParseFileRun(args, {1, 10, 100});
    bench::Print(u"median of %1 runs; times in ms, each until the following paint"_s.arg(run.runs));
    const QString path = run.folder->filePath(u"in.txt"_s);
    const QString out = run.folder->filePath(u"out.txt"_s);
    for (const int mb : run.sizes) {
        bench::WriteSample(path, mb, false);
        Measure(u"%1 MB of short lines"_s.arg(mb), path, out, run.runs);
    }
    bench::WriteSample(path, 10, true);
    Measure(u"one line of 10 MB"_s, path, out, run.runs);
    QFile::remove(path);
    if (!bench::PeakResets())
        bench::Print(
            u"note: the peak could not be reset; peaks are since the start of the program"_s);
}

[[maybe_unused]] const bool registered = bench::RegisterSection(
    "memo", "the text area as a user meets it: open, keys, wrap, size, copy, save", Run);

} // namespace
