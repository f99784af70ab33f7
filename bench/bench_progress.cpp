// Section "progress": what the worker thread and the progress box cost a big load.
//   scrivlet_bench progress -- [--sizes 1000] [--runs 3] [--dir FOLDER]
// For each size: the load run straight on a thread of its own (no runner, no box), through the
// runner with the box never shown, and with the box shown from the start; times in ms, best of
// the runs, and the ratios of the runner's figures to the plain one.
#include "bench.h"
#include "measure.h"
#include "text/store/textstore.h"
#include "vcl/core/strings.h"
#include "vcl/jobrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

class TKeptLines : public vcl::TStrings {
public:
    QString text;
    bool viaRunner = true; // else the job runs where the load is called
    QString Text() const override { return text; }

protected:
    void SetTextStore(text::TextStore&& store) override { text = store.text(); }
    void RunJob(const QString& fileName, const std::function<void(vcl::TJobToken&)>& job) override
    {
        if (viaRunner)
            vcl::TJobRunner::Run(fileName, job);
        else
            vcl::TStrings::RunJob(fileName, job);
    }
};

void RunProgress(const QStringList& args)
{
    const bench::TFileRun options = bench::ParseFileRun(args, {1000});
    const int runs = options.runs;
    const int delay = vcl::TJobRunner::ShowDelayMs();

    bench::Print(
        u"best of %1 runs, ms; plain = the load on a thread of its own, no runner; "
        u"hidden = through the runner, box never shown; box = box shown throughout"_s.arg(runs));
    bench::Print(u"%1 %2 %3 %4 %5 %6"_s.arg(u"MB"_s, 6)
                     .arg(u"plain"_s, 8)
                     .arg(u"hidden"_s, 8)
                     .arg(u"box"_s, 8)
                     .arg(u"hid/pl"_s, 7)
                     .arg(u"box/pl"_s, 7));
    for (const int mb : options.sizes) {
        const QString path = options.folder->filePath(u"in.txt"_s);
        bench::WriteSample(path, mb, false);
        TKeptLines lines;
        // The three ways take turns, so that a change in the machine's load touches them alike.
        const std::function<void()> ways[] = {
            [&] {
                lines.viaRunner = false;
                std::thread([&] { lines.LoadFromFile(path); }).join();
                lines.viaRunner = true;
            },
            [&] {
                vcl::TJobRunner::SetShowDelayMs(std::numeric_limits<int>::max());
                lines.LoadFromFile(path);
            },
            [&] {
                vcl::TJobRunner::SetShowDelayMs(0);
                lines.LoadFromFile(path);
            },
        };
        double best[3] = {1e300, 1e300, 1e300};
        for (int run = 0; run < runs; ++run) {
            for (int way = 0; way < 3; ++way) {
                lines.text.clear();
                QElapsedTimer clock;
                clock.start();
                ways[way]();
                best[way] = std::min(best[way], clock.nsecsElapsed() / 1e6);
            }
        }
        vcl::TJobRunner::SetShowDelayMs(delay);
        const auto [plain, hidden, shown] = best;
        bench::Print(u"%1 %2 %3 %4 %5 %6"_s.arg(mb, 6)
                         .arg(plain, 8, 'f', 0)
                         .arg(hidden, 8, 'f', 0)
                         .arg(shown, 8, 'f', 0)
                         .arg(hidden / plain, 7, 'f', 3)
                         .arg(shown / plain, 7, 'f', 3));
        QFile::remove(path);
    }
}

[[maybe_unused]] const bool registered = bench::RegisterSection(
    "progress", "a big load with and without the worker thread and its progress box", RunProgress);

} // namespace
