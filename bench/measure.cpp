#include "measure.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

using namespace Qt::StringLiterals;

namespace {

bool g_peakResets = true;

} // namespace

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

bool PeakResets()
{
    return g_peakResets;
}

} // namespace bench
