// Start-up cost of the carried themes: discovery (copy and header of each) against decoding and
// applying the one theme that is used; then what one scroll bar costs to draw in the dark theme,
// copied from its picture, drawn anew because its handle moved, and drawn by the theme's own
// style as it was before pictures.
#include "bench.h"
#include "vcl/styledata.h"
#include "vcl/themes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Gives the mean time of a run, not a median: the clock is read once around the whole loop, so its
// own cost is spread over the runs and calls of a few microseconds can still be told apart. 2000
// runs taking 50 ms come out as 25 us. `runs` must not be zero.
template <typename F> double MicrosecondsPerRun(int runs, F&& f)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        f();
    return double(timer.nsecsElapsed()) / 1000.0 / runs;
}

// Median and 95th percentile of `runs` paints of `bar`, in microseconds; `between` runs before
// each paint, untimed.
template <typename F>
std::pair<double, double> PaintMicroseconds(QWidget& bar, int runs, F&& between)
{
    // As large as the bar, so that a paint covers it whole; the bar is drawn into memory and needs
    // no window on screen.
    QImage target(bar.size(), QImage::Format_RGB32);
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        between(i);
        // Restarted after `between`, which keeps the cost of moving the handle out of the figure.
        timer.start();
        bar.render(&target);
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    // With 400 runs these are the sorted entries 200 and 380, so 19 slower paints lie beyond the
    // second. At least one run is needed, or both indexes fall outside the vector.
    return {times[times.size() / 2], times[times.size() * 95 / 100]};
}

void BarFigures(const QByteArray& dark)
{
    if (!vcl::TStyleManager::TrySetStyle(u"Windows10 Dark"_s, false))
        throw std::runtime_error("the dark theme is missing");
    const auto theme = vcl::TStyleData::Decode(dark);
    // Declared before the bars because a widget does not own the style it is given: this one has
    // to outlive them.
    const std::unique_ptr<QStyle> own(theme ? QStyleFactory::create(theme->StyleName) : nullptr);
    if (!own)
        throw std::runtime_error("the dark theme's style is missing");
    constexpr int runs = 400;
    for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar bar(o);
        bar.resize(o == Qt::Vertical ? QSize(16, 900) : QSize(1400, 16));
        bar.setRange(0, 1000);
        bar.setPageStep(50);
        bar.setValue(1000);
        // The bar is never shown, so it is polished here, before the first timed paint.
        bar.ensurePolished();
        const auto print = [&](const char* how, std::pair<double, double> t) {
            bench::Print(u"%1 bar %2x%3 %4: median %5 us, p95 %6 us"_s
                             .arg(o == Qt::Vertical ? u"vertical"_s : u"horizontal"_s)
                             .arg(bar.width())
                             .arg(bar.height())
                             .arg(QLatin1StringView(how), -30)
                             .arg(t.first, 7, 'f', 1)
                             .arg(t.second, 7, 'f', 1));
        };
        // If the first paint has to make the picture, that one sample in 400 shifts neither figure
        // noticeably.
        print("unchanged, copied", PaintMicroseconds(bar, runs, [](int) {}));
        // The values run 0, 10, ... 990 and start again at i = 100. No two in a row are equal, and
        // the first differs from the 1000 set above, so the value changes before each paint.
        print("handle moved, drawn anew",
              PaintMicroseconds(bar, runs, [&](int i) { bar.setValue(i * 10 % 1000); }));
        bar.setStyle(own.get());
        print("by the theme's style itself", PaintMicroseconds(bar, runs, [](int) {}));
        // Back to the application's style before the bar is destroyed.
        bar.setStyle(nullptr);
    }
    vcl::TStyleManager::ResetForTesting();
}

void Run(const QStringList&)
{
    const QDir dir(u":/vclstyle"_s);
    qsizetype carried = 0;
    QByteArray dark;
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("carried theme missing");
        const QByteArray data = file.readAll();
        carried += data.size();
        if (name == u"WINDOWSDARK")
            dark = data;
    }
    bench::Print(u"carried themes: %1, %2 bytes in all"_s.arg(dir.entryList(QDir::Files).size())
                     .arg(carried));

    constexpr int runs = 2000;
    // The reset is inside the timed run: without it later runs could reuse what the first one
    // found. Its own cost is therefore part of the figure.
    const double discovery = MicrosecondsPerRun(runs, [] {
        vcl::TStyleManager::ResetForTesting();
        vcl::TStyleManager::StyleNames();
    });
    bench::Print(u"discovery (copy + header of every theme): %1 us"_s.arg(discovery, 0, 'f', 1));

    const double header =
        MicrosecondsPerRun(runs, [&] { (void)vcl::TStyleData::ReadHeader(dark); });
    const double decode = MicrosecondsPerRun(runs, [&] { (void)vcl::TStyleData::Decode(dark); });
    bench::Print(u"Windows10 Dark: header %1 us, full decode %2 us"_s.arg(header, 0, 'f', 1)
                     .arg(decode, 0, 'f', 1));

    const double activation = MicrosecondsPerRun(20, [] {
        vcl::TStyleManager::ResetForTesting();
        vcl::TStyleManager::TrySetStyle(u"Windows10 Dark"_s, false);
    });
    bench::Print(u"TrySetStyle(\"Windows10 Dark\") from scratch, no windows: %1 us"_s.arg(
        activation, 0, 'f', 1));
    // Drops what the last timed run left active; BarFigures sets the theme again itself and checks
    // that it worked.
    vcl::TStyleManager::ResetForTesting();
    BarFigures(dark);
}

// Initialised before main for its side effect, which makes the section known to the bench.
const bool registered =
    bench::RegisterSection("themes", "theme discovery, decoding and activation", Run);

} // namespace
