// Start-up cost of the carried themes: discovery (copy and header of each) against decoding and
// applying the one theme that is used.
#include "bench.h"
#include "vcl/styledata.h"
#include "vcl/themes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

template <typename F> double MicrosecondsPerRun(int runs, F&& f)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        f();
    return double(timer.nsecsElapsed()) / 1000.0 / runs;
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
    vcl::TStyleManager::ResetForTesting();
}

const bool registered =
    bench::RegisterSection("themes", "theme discovery, decoding and activation", Run);

} // namespace
