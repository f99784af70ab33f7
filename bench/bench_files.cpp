// Section "files": loading and saving text files against the plain cost of the same work.
//   scrivlet_bench files -- [--sizes 10,100] [--runs 3] [--dir FOLDER]
// For each generated file: the limit (read the file and decode it, nothing else), our load up to
// the text handed over, the text area's own take-over, a save and its limit (encode and write
// the same bytes), a save written in place, the peak memory of a load and of a save, and the ratios
// to the limits.
#include "bench.h"
#include "vcl/encoding.h"
#include "vcl/stdctrls.h"
#include "vcl/strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using vcl::TEncodingKind;

// A line list that only keeps what it is handed: our part of a load without a text area.
class TPlainLines : public vcl::TStrings {
public:
    QString text;
    QString Text() const override { return text; }

protected:
    void SetTextStr(QString&& value) override { text = std::move(value); }
};

struct TFileCase {
    QString label;
    TEncodingKind kind;
    bool lfOnly;
};

// ~80-character lines, mostly ASCII words with some Cyrillic ones, CR LF or LF breaks.
QString MakeText(qsizetype utf8Bytes, bool lfOnly)
{
    static const char16_t* const words[] = {u"alpha", u"file",  u"editor", u"window", u"text",
                                            u"line",  u"save",  u"open",   u"buffer", u"menu",
                                            u"dark",  u"theme", u"the",    u"of"};
    static const char16_t* const cyrillic[] = {u"текст", u"файл", u"строка", u"окно", u"тема"};
    std::mt19937 random(42);
    QString text;
    text.reserve(utf8Bytes);
    qsizetype bytes = 0;
    qsizetype lineLength = 0;
    while (bytes < utf8Bytes) {
        const bool russian = random() % 8 == 0;
        const QString word = QString::fromUtf16(russian ? cyrillic[random() % std::size(cyrillic)]
                                                        : words[random() % std::size(words)]);
        text += word;
        bytes += russian ? word.size() * 2 : word.size();
        lineLength += word.size();
        if (lineLength >= 76) {
            text += lfOnly ? u"\n"_s : u"\r\n"_s;
            bytes += lfOnly ? 1 : 2;
            lineLength = 0;
        } else {
            text += u' ';
            ++bytes;
            ++lineLength;
        }
    }
    return text;
}

double BestOf(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

long CurrentRssKb()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident memory of one piece of work above what was resident before it. The kernel's
// high-water mark is reset first where it allows that; else the peak since start is reported.
bool g_peakResets = true;
double PeakMb(const std::function<void()>& work)
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    g_peakResets = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    const long before = CurrentRssKb();
    work();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_maxrss - (g_peakResets ? before : 0)) / 1024.0;
}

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

QString Figure(double value, int width, int decimals = 0)
{
    return QString::number(value, 'f', decimals).rightJustified(width);
}

void RunFiles(const QStringList& args)
{
    // Big blocks always come from and go back to the system, so that each figure starts from the
    // same state and the peaks show live memory rather than what earlier runs left in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QList<int> sizes{10, 100};
    int runs = 3;
    QString folder;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--sizes") {
            sizes.clear();
            for (const QString& s : args[i + 1].split(u','))
                sizes << s.toInt();
        } else if (args[i] == u"--runs") {
            runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == u"--dir") {
            folder = args[i + 1];
        }
    }
    QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + u"/scrivlet-bench-XXXXXX"_s
                                        : folder + u"/scrivlet-bench-XXXXXX"_s);
    if (!temp.isValid())
        throw std::runtime_error("cannot create a temporary folder");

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
            TPlainLines lines;
            const double load = BestOf(runs, [&] { lines.LoadFromFile(path); });
            lines.text.clear();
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
            const double saveLimit =
                BestOf(runs, [&] { EncodeAndWritePlain(out, lines.text, c.kind, false); });
            const double saveSynced =
                BestOf(runs, [&] { EncodeAndWritePlain(out, lines.text, c.kind, true); });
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
    if (!g_peakResets)
        bench::Print(
            u"note: the peak could not be reset; peaks are since the start of the program"_s);
}

[[maybe_unused]] const bool registered =
    bench::RegisterSection("files", "load and save of text files against read+decode", RunFiles);

} // namespace
