// Section "files": loading and saving text files against the plain cost of the same work.
//   scrivlet_bench files -- [--sizes 10,100] [--runs 3] [--dir FOLDER]
//   scrivlet_bench files -- --open FILE
// For each generated file: the limit (read the file and decode it, nothing else), our load up to
// the text handed over, the text area's own take-over, a save and its limit (encode and write
// the same bytes), a save written in place, the peak memory of a load and of a save, and the ratios
// to the limits. With --open, one load of FILE in this fresh process, as the program's first open
// meets the heap: its time, the processor time of all its threads, the page faults it took
// and the peak memory.
#include "bench.h"
#include "measure.h"
#include "storelines.h"
#include "vcl/core/encoding.h"
#include "vcl/core/strings.h"
#include "vcl/stdctrls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using bench::BestOf;
using bench::Figure;
using bench::MakeText;
using bench::PeakMb;
using vcl::TEncodingKind;

struct TFileCase {
    QString label;
    TEncodingKind kind;
    bool lfOnly;
};

QByteArray ReadPlain(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// The plain cost: read the file and decode it with Qt or iconv, nothing else.
QString ReadAndDecodePlain(const QString& path, TEncodingKind kind)
{
    const QByteArray bytes = ReadPlain(path);
    switch (kind) {
    case TEncodingKind::UTF8:
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    case TEncodingKind::UTF16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    default:
        if (vcl::TCodePage::System().IsUtf8())
            return QString::fromUtf8(bytes);
        return vcl::DecodeText(kind, bytes, vcl::TCodePage::System());
    }
}

// The plain cost of a save: encode with Qt or iconv and write the bytes, nothing else.
void EncodeAndWritePlain(const QString& path, const QString& text, TEncodingKind kind, bool sync)
{
    const vcl::TCodePage& page = vcl::TCodePage::System();
    QByteArray bytes;
    switch (kind) {
    case TEncodingKind::UTF8:
        bytes = text.toUtf8();
        break;
    case TEncodingKind::UTF16LE:
        bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        break;
    default:
        bytes = page.IsUtf8() ? text.toUtf8() : vcl::EncodeText(kind, text, page, false);
        break;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(vcl::Preamble(kind, page).toByteArray());
    f.write(bytes);
    f.flush();
    if (sync)
        ::fdatasync(f.handle());
}

void WriteCase(const QString& path, const QString& text, TEncodingKind kind)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(vcl::EncodeText(kind, text, vcl::TCodePage::System(), true));
}

struct TUsage {
    long faults = 0;
    double cpuMs = 0; // of every thread
};

TUsage Usage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {usage.ru_minflt, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// One load of `path` in a process that has loaded nothing before, with the heap as it comes.
void OpenOnce(const QString& path)
{
    // Left to the process's end, so that a profile of this run shows the load and not its undoing.
    TStoreLines& lines = *new TStoreLines;
    const TUsage before = Usage();
    const double ms = BestOf(1, [&] { lines.LoadFromFile(path); });
    const TUsage after = Usage();
    bench::Print(u"%1: load %2 ms, cpu %3 ms, %4 page faults, store %5 MB, peak resident %6 MB"_s
                     .arg(path)
                     .arg(ms, 0, 'f', 1)
                     .arg(after.cpuMs - before.cpuMs, 0, 'f', 0)
                     .arg(after.faults - before.faults)
                     .arg(lines.store.memoryUsed() / 1e6, 0, 'f', 1)
                     .arg(bench::ProcessPeakMb(), 0, 'f', 0));
}

void RunFiles(const QStringList& args)
{
    if (const qsizetype at = args.indexOf(u"--open"_s); at >= 0 && at + 1 < args.size())
        return OpenOnce(args[at + 1]);
    // Big blocks always come from and go back to the system, so that each figure starts from the
    // same state and the peaks show live memory rather than what earlier runs left in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const bench::TFileRun run = bench::ParseFileRun(args, {10, 100});
    const QList<int>& sizes = run.sizes;
    const int runs = run.runs;
    const QTemporaryDir& temp = *run.folder;

    bench::Print(u"folder %1; system code page %2; best of %3 runs; times in ms, memory in MB"_s
                     .arg(temp.path(), QString::fromLatin1(vcl::TCodePage::System().Name()))
                     .arg(runs));
    bench::Print(
        u"limit = read + decode; load = ours up to the hand-over; memo = TMemo's take-over "
        u"(load through TMemo minus ours)"_s);
    bench::Print(
        u"save limit = encode + write; +sync = the same with the flush to disk that a save does; "
        u"save = over a file with one name (a renamed copy); in-pl = over a file with two names "
        u"(written in place); x = ratio to the limit; peaks: resident memory above the level "
        u"before"_s);
    const auto header = [](std::initializer_list<std::pair<const char16_t*, int>> columns) {
        QString line;
        for (const auto& [name, width] : columns)
            line += QString::fromUtf16(name).rightJustified(width) + u' ';
        return line;
    };
    bench::Print(u"%1 "_s.arg(u"file"_s, -27) + header({{u"MB", 6},
                                                        {u"limit", 6},
                                                        {u"load", 6},
                                                        {u"x", 5},
                                                        {u"memo", 6},
                                                        {u"sv-lim", 6},
                                                        {u"+sync", 6},
                                                        {u"save", 6},
                                                        {u"x", 5},
                                                        {u"x+sync", 6},
                                                        {u"in-pl", 6},
                                                        {u"pk-lim", 6},
                                                        {u"pk-load", 7},
                                                        {u"pk-memo", 7},
                                                        {u"pk-save", 7}}));

    const TFileCase cases[] = {
        {u"utf-8 with mark"_s, TEncodingKind::UTF8, false},
        {u"utf-16 le"_s, TEncodingKind::UTF16LE, false},
        {u"no mark"_s, TEncodingKind::SystemCodePage, false},
        {u"no mark, LF breaks"_s, TEncodingKind::SystemCodePage, true},
    };
    for (const int mb : sizes) {
        const QString crlfText = MakeText(qsizetype(mb) * 1000 * 1000, false);
        const QString lfText = MakeText(qsizetype(mb) * 1000 * 1000, true);
        for (const TFileCase& c : cases) {
            const QString path = temp.filePath(u"in.txt"_s);
            WriteCase(path, c.lfOnly ? lfText : crlfText, c.kind);
            const double fileMb = QFileInfo(path).size() / 1e6;

            const double limit = BestOf(runs, [&] { ReadAndDecodePlain(path, c.kind); });
            const double peakLimit = PeakMb([&] { ReadAndDecodePlain(path, c.kind); });
            TStoreLines lines;
            const double load = BestOf(runs, [&] { lines.LoadFromFile(path); });
            lines.store.clear();
            const double peakLoad = PeakMb([&] { lines.LoadFromFile(path); });

            // The text area: each run starts from an empty one, so the text is taken over in full.
            // Fewer runs for the big files: one take-over there lasts seconds.
            const int memoRuns = mb >= 50 ? 1 : runs;
            double memoLoad = 1e300;
            double peakMemo = 0;
            for (int i = 0; i < memoRuns; ++i) {
                vcl::TMemo memo(nullptr);
                double t = 0;
                const double peak =
                    PeakMb([&] { t = BestOf(1, [&] { memo.Lines().LoadFromFile(path); }); });
                memoLoad = std::min(memoLoad, t);
                peakMemo = std::max(peakMemo, peak);
            }

            const QString out = temp.filePath(u"out .txt"_s);
            const QString text = lines.store.text();
            const double saveLimit =
                BestOf(runs, [&] { EncodeAndWritePlain(out, text, c.kind, false); });
            const double saveSynced =
                BestOf(runs, [&] { EncodeAndWritePlain(out, text, c.kind, true); });
            const double save = BestOf(runs, [&] { lines.SaveToFile(out); });
            const double peakSave = PeakMb([&] { lines.SaveToFile(out); });
            const QString link = temp.filePath(u"out link"_s);
            if (!QFile::exists(link) && ::link(QFile::encodeName(out).constData(),
                                               QFile::encodeName(link).constData()) != 0)
                throw std::runtime_error("cannot link the saved file");
            const double inPlace = BestOf(runs, [&] { lines.SaveToFile(out); });
            QFile::remove(link);

            const auto row = [](std::initializer_list<std::pair<double, int>> figures) {
                QString line;
                for (const auto& [value, width] : figures)
                    line += Figure(value, width, width == 5 ? 2 : 0) + u' ';
                return line;
            };
            bench::Print(u"%1 "_s.arg(u"%1 MB, "_s.arg(mb) + c.label, -27) + Figure(fileMb, 6, 1) +
                         u' ' +
                         row({{limit, 6},
                              {load, 6},
                              {load / limit, 5},
                              {std::max(0.0, memoLoad - load), 6},
                              {saveLimit, 6},
                              {saveSynced, 6},
                              {save, 6},
                              {save / saveLimit, 5}}) +
                         Figure(save / saveSynced, 6, 2) + u' ' + Figure(inPlace, 6, 0) + u' ' +
                         row({{peakLimit, 6}, {peakLoad, 7}, {peakMemo, 7}, {peakSave, 7}}));
            QFile::remove(out);
        }
    }
    if (!bench::PeakResets())
        bench::Print(
            u"note: the peak could not be reset; peaks are since the start of the program"_s);
}

[[maybe_unused]] const bool registered =
    bench::RegisterSection("files", "load and save of text files against read+decode", RunFiles);

} // namespace
