// Section "snapshots": what sharing chunks between stores saves a user of a large text.
//   scrivlet_bench snapshots -- [--big 1000] [--copy 100] [--paste 50] [--save 100] (M units)
// Select all + Delete on a text of `big` M units of short lines, then Ctrl+Z, each timed until
// the following paint, with the growth of resident memory after it as a share of the text and
// the peak during it; rounds of select all, copy and a keystroke inside on `copy` M units and the
// growth after them; a paste of `paste` M units and its growth against the pasted text; a save
// of a snapshot of `save` M units on another thread while keys are typed into the text, the
// keystrokes' times during it against those before, and whether the file holds exactly the
// snapshot.
#include "bench.h"
#include "measure.h"
#include "storelines.h"
#include "text/textview.h"
#include "viewdrive.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <malloc.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using bench::Key;
using bench::Lines;
using bench::Millis;
using bench::StoreOfLines;

// Resident memory in MB with the heap's free blocks handed back.
double ResidentMb()
{
    malloc_trim(0);
    return bench::CurrentRssKb() / 1024.0;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void Row(const QString& what, const QString& figures)
{
    bench::Print(u"  %1 %2"_s.arg(what, -34).arg(figures));
}

struct TShownView {
    TShownView()
    {
        view.resize(927, 672);
        view.show();
        while (!view.windowHandle() || !view.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    text::TextView view;
};

void SelectAllDelete(qsizetype units)
{
    TShownView shown;
    text::TextView& view = shown.view;
    view.document().setStore(StoreOfLines(units));
    const double textMb = view.store().size() * 2 / 1e6;
    bench::Print(u"select all + Delete, then Ctrl+Z: %1 M units (%2 MB)"_s
                     .arg(view.store().size() / 1e6, 0, 'f', 1)
                     .arg(textMb, 0, 'f', 0));
    const double before = ResidentMb();
    const auto growth = [&] {
        const double mb = ResidentMb() - before;
        return u"%1 MB = %2 % of the text"_s.arg(mb, 0, 'f', 1).arg(100 * mb / textMb, 0, 'f', 2);
    };
    double remove = 0;
    const double removePeak = bench::PeakMb([&] {
        remove = Millis(view, [&] {
            Key(view, Qt::Key_A, Qt::ControlModifier);
            Key(view, Qt::Key_Delete);
        });
    });
    Row(u"select all + Delete"_s, u"%1 ms, growth %2, peak %3 MB"_s.arg(remove, 0, 'f', 2)
                                      .arg(growth())
                                      .arg(removePeak, 0, 'f', 0));
    double undo = 0;
    const double undoPeak = bench::PeakMb(
        [&] { undo = Millis(view, [&] { Key(view, Qt::Key_Z, Qt::ControlModifier); }); });
    Row(u"Ctrl+Z"_s, u"%1 ms, growth %2, peak %3 MB; %4 M units back"_s.arg(undo, 0, 'f', 2)
                         .arg(growth())
                         .arg(undoPeak, 0, 'f', 0)
                         .arg(view.store().size() / 1e6, 0, 'f', 1));
}

void CopyAndType(qsizetype units)
{
    TShownView shown;
    text::TextView& view = shown.view;
    view.document().setStore(StoreOfLines(units));
    const double textMb = view.store().size() * 2 / 1e6;
    const double before = ResidentMb();
    QList<double> times;
    for (int i = 0; i < 8; ++i) {
        times << Millis(view, [&] {
            Key(view, Qt::Key_A, Qt::ControlModifier);
            Key(view, Qt::Key_C, Qt::ControlModifier);
            view.setSelection(view.store().size() / 2, view.store().size() / 2);
            Key(view, Qt::Key_X, {}, u"x"_s);
        });
    }
    const double mb = ResidentMb() - before;
    bench::Print(u"8 x (Ctrl+A, Ctrl+C, a key in the middle) on %1 M units (%2 MB)"_s
                     .arg(view.store().size() / 1e6, 0, 'f', 1)
                     .arg(textMb, 0, 'f', 0));
    Row(u"each"_s,
        u"median %1 ms; growth after all %2 MB = %3 % of the text"_s.arg(Median(times), 0, 'f', 2)
            .arg(mb, 0, 'f', 1)
            .arg(100 * mb / textMb, 0, 'f', 2));
    QGuiApplication::clipboard()->clear();
}

void Paste(qsizetype units)
{
    TShownView shown;
    text::TextView& view = shown.view;
    view.document().setStore(StoreOfLines(1'000'000));
    view.setSelection(view.store().size() / 2, view.store().size() / 2);
    QGuiApplication::clipboard()->setText(Lines(units));
    const double pastedMb = units * 2 / 1e6;
    const double before = ResidentMb();
    double ms = 0;
    const double peak = bench::PeakMb(
        [&] { ms = Millis(view, [&] { Key(view, Qt::Key_V, Qt::ControlModifier); }); });
    const double mb = ResidentMb() - before;
    bench::Print(u"paste of %1 M units (%2 MB) into 1 M"_s.arg(units / 1e6, 0, 'f', 1)
                     .arg(pastedMb, 0, 'f', 0));
    Row(u"Ctrl+V"_s, u"%1 ms, growth %2 MB = %3 x the pasted text, peak %4 MB"_s.arg(ms, 0, 'f', 1)
                         .arg(mb, 0, 'f', 1)
                         .arg(mb / pastedMb, 0, 'f', 2)
                         .arg(peak, 0, 'f', 0));
    QGuiApplication::clipboard()->clear();
}

void SaveWhileTyping(qsizetype units, const QString& folder)
{
    TShownView shown;
    text::TextView& view = shown.view;
    view.document().setStore(StoreOfLines(units));
    const auto keystroke = [&] {
        view.setSelection(view.store().size() / 3, view.store().size() / 3);
        return Millis(view, [&] { Key(view, Qt::Key_X, {}, u"x"_s); });
    };
    QList<double> idle;
    for (int i = 0; i < 30; ++i)
        idle << keystroke();

    const text::TextStore snapshot = view.store().snapshot();
    const QString path = folder + u"/saved.txt"_s;
    TStoreLines lines;
    lines.store = snapshot.snapshot();
    lines.SetCodePage(vcl::TCodePage("CP1251"));
    std::atomic<bool> saving{true};
    std::exception_ptr failure;
    QElapsedTimer clock;
    clock.start();
    double saveMs = 0;
    std::thread saver([&] {
        try {
            lines.SaveToFile(path);
        } catch (...) {
            failure = std::current_exception();
        }
        saveMs = clock.nsecsElapsed() / 1e6;
        saving = false;
    });
    QList<double> during;
    while (saving)
        during << keystroke();
    saver.join();
    if (failure)
        std::rethrow_exception(failure);

    TStoreLines back;
    back.SetCodePage(vcl::TCodePage("CP1251"));
    back.LoadFromFile(path);
    bench::Print(u"save of a snapshot of %1 M units on another thread while typing"_s.arg(
        units / 1e6, 0, 'f', 1));
    Row(u"save"_s, u"%1 ms, %2 keystrokes meanwhile"_s.arg(saveMs, 0, 'f', 0).arg(during.size()));
    Row(u"keystroke before the save"_s,
        u"median %1 ms, longest %2 ms"_s.arg(Median(idle), 0, 'f', 2)
            .arg(*std::max_element(idle.begin(), idle.end()), 0, 'f', 2));
    if (!during.isEmpty())
        Row(u"keystroke during the save"_s,
            u"median %1 ms, longest %2 ms"_s.arg(Median(during), 0, 'f', 2)
                .arg(*std::max_element(during.begin(), during.end()), 0, 'f', 2));
    Row(u"saved text equals the snapshot"_s, back.store.equals(snapshot) ? u"yes"_s : u"NO"_s);
    Row(u"text now"_s, u"%1 units more than saved"_s.arg(view.store().size() - snapshot.size()));
}

void Run(const QStringList& args)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // big blocks go back to the system, as in "files"
    const auto units = [&](const QString& option, qsizetype millions) {
        const qsizetype at = args.indexOf(option);
        return (at >= 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : millions) * 1'000'000;
    };
    QTemporaryDir folder;
    SelectAllDelete(units(u"--big"_s, 1000));
    CopyAndType(units(u"--copy"_s, 100));
    Paste(units(u"--paste"_s, 50));
    SaveWhileTyping(units(u"--save"_s, 100), folder.path());
}

[[maybe_unused]] const bool registered = bench::RegisterSection(
    "snapshots", "select all + Delete and undo at 1 G units, a large paste, a save while typing",
    Run);

} // namespace
