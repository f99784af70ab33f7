// Section "files": loading and saving text files against the plain cost of the same work.
//   scrivlet_bench files -- [--sizes 10,100] [--runs 3] [--dir FOLDER]
// For each generated file: the limit (read the file and decode it, nothing else), our load up to
// the text handed over, the text area's own take-over, a save and its limit (encode and write
// the same bytes), the peak memory of a load and of a save, and the ratios to the limits.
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
    static const char16_t* const words[] = {u"alpha", u"file", u"editor", u"window", u"text", u"line", u"save",
                                            u"open", u"buffer", u"menu", u"dark", u"theme", u"the", u"of"};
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
void EncodeAndWritePlain(const QString& path, const QString& text, TEncodingKind kind)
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
    bench::Print(u"limit = read + decode; load = ours up to the hand-over; memo = TMemo's take-over "
                 u"(load through TMemo minus ours); save limit = encode + write"_s);
    bench::Print(u"%1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(u"file"_s.leftJustified(22), u"MB"_s.rightJustified(5),
                                                    u"limit"_s.rightJustified(7), u"load"_s.rightJustified(7),
                                                    u"x"_s.rightJustified(5), u"memo"_s.rightJustified(8),
                                                    u"save-lim"_s.rightJustified(8), u"save"_s.rightJustified(7),
                                                    u"x"_s.rightJustified(5))
                 + u" %1 %2 %3"_s.arg(u"peak load"_s.rightJustified(9), u"peak memo"_s.rightJustified(9),
                                      u"peak save"_s.rightJustified(9)));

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
            TPlainLines lines;
            double load = 0;
            const double peakLoad = PeakMb([&] { load = BestOf(runs, [&] { lines.LoadFromFile(path); }); });

            // The text area: each run starts from an empty one, so the text is taken over in full.
            // Fewer runs for the big files: one take-over there lasts seconds.
            const int memoRuns = mb >= 50 ? 1 : runs;
            double memoLoad = 1e300;
            double peakMemo = 0;
            for (int i = 0; i < memoRuns; ++i) {
                vcl::TMemo memo(nullptr);
                double t = 0;
                const double peak = PeakMb([&] { t = BestOf(1, [&] { memo.Lines().LoadFromFile(path); }); });
                memoLoad = std::min(memoLoad, t);
                peakMemo = std::max(peakMemo, peak);
            }

            const QString out = temp.filePath(u"out .txt"_s);
            const double saveLimit = BestOf(runs, [&] { EncodeAndWritePlain(out, lines.text, c.kind); });
            double save = 0;
            const double peakSave = PeakMb([&] { save = BestOf(runs, [&] { lines.SaveToFile(out); }); });

            bench::Print(u"%1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(QString(u"%1 MB, "_s.arg(mb) + c.label).leftJustified(22),
                                                            Figure(fileMb, 5, 1), Figure(limit, 7), Figure(load, 7),
                                                            Figure(load / limit, 5, 2),
                                                            Figure(std::max(0.0, memoLoad - load), 8),
                                                            Figure(saveLimit, 8), Figure(save, 7),
                                                            Figure(save / saveLimit, 5, 2))
                         + u" %1 %2 %3"_s.arg(Figure(peakLoad, 9), Figure(peakMemo, 9), Figure(peakSave, 9)));
            QFile::remove(out);
        }
    }
    if (!g_peakResets)
        bench::Print(u"note: the peak could not be reset; peaks are since the start of the program"_s);
}

[[maybe_unused]] const bool registered = bench::RegisterSection("files", "load and save of text files against read+decode", RunFiles);

} // namespace
