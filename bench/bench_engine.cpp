// Section "engine": the streaming load into a text store and the save from it.
//   scrivlet_bench engine -- [--sizes 1,10,100] [--runs 3] [--dir FOLDER]
// For UTF-8 files of short lines of each size, and for one line of 10 MB: the limit (read the
// file and decode it in the same pieces, nothing else), our load up to the store handed over,
// its peak memory and the store's own size, a save from the store and its limit (encode the
// store's units and write them), and the ratios to the limits.
#include "bench.h"
#include "measure.h"
#include "storelines.h"
#include "text/store/textstore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <malloc.h>
#include <random>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using bench::BestOf;
using bench::Figure;
using bench::PeakMb;

// The plain cost of a save: encode the store's units and write the bytes, with or without the
// flush to disk.
void EncodeAndWritePlain(const QString& path, const text::TextStore& store, bool sync)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw std::runtime_error("cannot write " + path.toStdString());
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom);
    store.read(0, store.size(), [&](QStringView piece) {
        f.write(encoder.encode(piece));
        return true;
    });
    if (sync)
        ::fdatasync(f.handle());
}

// What the store's UTF-8 calls cost on the file's bytes, for a load and a save that take UTF-8
// as it is: the body put into a store, and the store's bytes written out.
void MeasureUtf8Paths(const QString& path, const QString& out, int runs)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray bytes = f.readAll();
    const QByteArrayView body =
        QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
    text::TextStore store;
    const double build = BestOf(runs, [&] { store = text::TextStore::fromUtf8(body); });
    const double write = BestOf(runs, [&] {
        QFile o(out);
        if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw std::runtime_error("cannot write " + out.toStdString());
        store.readUtf8(0, store.size(), [&](QByteArrayView piece) {
            o.write(piece.data(), piece.size());
            return true;
        });
    });
    bench::Print(
        u"  fromUtf8 of the body %1 ms, store %2 MB; readUtf8 + write %3 ms"_s.arg(build, 0, 'f', 0)
            .arg(store.memoryUsed() / 1e6, 0, 'f', 1)
            .arg(write, 0, 'f', 0));
    QFile::remove(out);
}

// Microseconds per edit (a unit typed and taken out again at random places) and per lookup
// (the line of a random position and that line's start).
std::pair<double, double> EditAndLookupMicros(text::TextStore& store)
{
    constexpr int Count = 20000;
    std::mt19937 random(7);
    const auto place = [&] { return qsizetype(random() % std::uint64_t(store.size() + 1)); };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Count; ++i) {
        const qsizetype pos = place();
        store.insert(pos, u"x");
        store.remove(pos, 1);
    }
    const double edit = clock.nsecsElapsed() / 1e3 / Count;
    clock.restart();
    qsizetype sum = 0;
    for (int i = 0; i < Count; ++i)
        sum += store.lineStart(store.lineAt(place()));
    const double lookup = clock.nsecsElapsed() / 1e3 / Count;
    return {edit, sum < 0 ? 0 : lookup}; // the sum keeps the lookups from being left out
}

void Measure(const QString& label, const QString& path, const QString& out, int runs)
{
    const double fileMb = QFileInfo(path).size() / 1e6;
    const double limit = BestOf(runs, [&] { bench::ReadAndDecode(path); });
    TStoreLines lines;
    const double load = BestOf(runs, [&] { lines.LoadFromFile(path); });
    lines.store.clear();
    const double peakLoad = PeakMb([&] { lines.LoadFromFile(path); });
    const double saveLimit = BestOf(runs, [&] { EncodeAndWritePlain(out, lines.store, false); });
    const double saveSynced = BestOf(runs, [&] { EncodeAndWritePlain(out, lines.store, true); });
    const double save = BestOf(runs, [&] { lines.SaveToFile(out); });
    const double peakSave = PeakMb([&] { lines.SaveToFile(out); });
    const double storeMb = lines.store.memoryUsed() / 1e6; // before edits split chunks
    const auto [edit, lookup] = EditAndLookupMicros(lines.store);
    bench::Print(u"%1 "_s.arg(label, -22) + Figure(fileMb, 7, 1) + Figure(limit, 8) +
                 Figure(load, 8) + Figure(load / limit, 6, 2) + Figure(peakLoad, 8) +
                 Figure(storeMb, 8) + Figure(double(lines.store.lineCount()), 9) +
                 Figure(saveLimit, 8) + Figure(saveSynced, 7) + Figure(save, 8) +
                 Figure(save / saveLimit, 6, 2) + Figure(peakSave, 8) + Figure(edit, 7, 2) +
                 Figure(lookup, 7, 2));
    QFile::remove(out);
}

void RunEngine(const QStringList& args)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // big blocks go back to the system, as in "files"
    const bench::TFileRun run = bench::ParseFileRun(args, {1, 10, 100});
    const QList<int>& sizes = run.sizes;
    const int runs = run.runs;
    const QTemporaryDir& temp = *run.folder;

    bench::Print(
        u"folder %1; UTF-8 files with a mark; best of %2 runs; ms and MB"_s.arg(temp.path())
            .arg(runs));
    bench::Print(
        u"limit = read + decode in the load's pieces; load = into a store, handed "
        u"over; store = its memory; save limit = encode the store + write (+sync: and flush); "
        u"x = ratio to the limit; edit, lookup: µs for a unit typed and removed at a random "
        u"place, for a random position's line and its start; "
        u"peaks: resident memory above the level before"_s);
    bench::Print(u"%1 "_s.arg(u"file"_s, -22) +
                 u"     MB   limit    load     x pk-load   store"
                 u"    lines sv-limit  +sync    save     x pk-save  edit  lookup"_s);
    const QString path = temp.filePath(u"in.txt"_s);
    const QString out = temp.filePath(u"out.txt"_s);
    for (const int mb : sizes) {
        bench::WriteSample(path, mb, false);
        Measure(u"%1 MB of short lines"_s.arg(mb), path, out, mb >= 1000 ? 1 : runs);
        MeasureUtf8Paths(path, out, mb >= 1000 ? 1 : runs);
    }
    bench::WriteSample(path, 10, true);
    Measure(u"one line of 10 MB"_s, path, out, runs);
    if (!bench::PeakResets())
        bench::Print(
            u"note: the peak could not be reset; peaks are since the start of the program"_s);
}

[[maybe_unused]] const bool registered = bench::RegisterSection(
    "engine", "streaming load into the text store and save from it", RunEngine);

} // namespace
