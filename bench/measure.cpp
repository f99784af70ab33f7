/*
 * Supplies the benchmark's timers, memory readings, generated sample files and option parsing.
 * MakeText builds the text that WriteSample repeats into a file, and ReadAndDecode reads a file
 * back as a baseline. The memory figures come from Linux's /proc and getrusage. PeakMb leaves in
 * g_peakResets whether the kernel accepted its reset, so PeakResets answers for the latest PeakMb
 * call and is true before the first.
 */
#include "measure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

using namespace Qt::StringLiterals;

namespace {

bool g_peakResets = true;

} // namespace

// The fixed seed makes every call draw the same sequence. Whole words are added until the count
// reaches the target, so the text can run a few bytes over.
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
        // Each Cyrillic letter takes two bytes in UTF-8 and one UTF-16 unit: the four letters of
        // "окно" count as 8 bytes but add 4 to the line length.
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

void WriteSample(const QString& path, int mb, bool oneLine)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    QString block = MakeText(qsizetype(10) << 20, false);
    if (oneLine)
        block.replace(u"\r\n"_s, u" "_s);
    const QByteArray bytes = block.toUtf8();
    f.write("\xEF\xBB\xBF");
    // The size is in millions of bytes, the mark not counted. With mb = 25 the block of just over
    // 10 MiB goes out twice whole, then once in part.
    for (qsizetype left = qsizetype(mb) * 1000 * 1000; left > 0;) {
        qsizetype take = std::min(left, bytes.size());
        // bytes[take] is the first byte left out. If it is a continuation byte (binary 10xxxxxx),
        // the cut falls inside a character and moves back.
        while (take < bytes.size() && (bytes[take] & 0xC0) == 0x80)
            --take; // whole characters only
        f.write(bytes.first(take));
        left -= take;
    }
}

void ReadAndDecode(const QString& path)
{
    constexpr qsizetype PieceBytes = qsizetype(2) << 20; // as the load reads
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot read " + path.toStdString());
    // The decoder lives across the loop because a character may be split between two pieces; it
    // keeps the partial bytes for the next call.
    QStringDecoder decoder(QStringConverter::Utf8);
    QByteArray buffer(PieceBytes, Qt::Uninitialized);
    QString text(PieceBytes, Qt::Uninitialized);
    for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
        decoder.appendToBuffer(text.data(), QByteArrayView(buffer).first(n));
}

double MedianOf(int runs, const std::function<void()>& work, const std::function<void()>& prepare)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        times << clock.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    // An even count takes the upper middle: of 4 sorted times, index 2, the third shortest.
    return times.isEmpty() ? 0 : times[times.size() / 2];
}

double BestOf(int runs, const std::function<void()>& work)
{
    // A starting value above any real time, returned as it is when runs is 0.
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
    // statm counts pages, so 1000 resident pages of 4096 bytes give 4000 KiB. An unreadable file
    // gives 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double PeakMb(const std::function<void()>& work)
{
    // Small blocks that earlier work freed stay in the heap unless handed back, and would be
    // taken again unseen.
    malloc_trim(0);
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    // Writing 5 to clear_refs sets the high-water mark down to the present resident size. The
    // baseline must be read after the trim and this reset, and before the work.
    g_peakResets = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    const long before = CurrentRssKb();
    work();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB: a peak of 153600 over a baseline of 51200 gives 100 MB. Without the
    // reset the peak may predate the work, so nothing is subtracted.
    return (usage.ru_maxrss - (g_peakResets ? before : 0)) / 1024.0;
}

double ProcessPeakMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

bool PeakResets()
{
    return g_peakResets;
}

TFileRun ParseFileRun(const QStringList& args, QList<int> sizes)
{
    TFileRun run{std::move(sizes), 3, nullptr};
    QString folder = QDir::tempPath();
    // Arguments are taken in pairs; an unknown pair is skipped, and so is a last option with no
    // value.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--sizes") {
            run.sizes.clear();
            for (const QString& s : args[i + 1].split(u','))
                run.sizes << s.toInt();
        } else if (args[i] == u"--runs") {
            run.runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == u"--dir") {
            folder = args[i + 1];
        }
    }
    // The folder is deleted with its QTemporaryDir, so the sample files last only as long as the
    // returned TFileRun.
    run.folder = std::make_unique<QTemporaryDir>(folder + u"/scrivlet-bench-XXXXXX"_s);
    if (!run.folder->isValid())
        throw std::runtime_error("cannot create a temporary folder");
    return run;
}

QString Figure(double value, int width, int decimals)
{
    // Padding never cuts: a number longer than the width is kept whole.
    return QString::number(value, 'f', decimals).rightJustified(width);
}

} // namespace bench
