// What the sections measure with: the best time of some runs, the peak resident memory of a
// piece of work, and the sample text they load and save.
#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace bench {

// The shortest of `runs` runs of `work`, in milliseconds.
double BestOf(int runs, const std::function<void()>& work);

// Resident memory now, in KiB.
long CurrentRssKb();

// Peak resident memory of `work` above what was resident before it, in MB, the heap trimmed
// first. The kernel's
// high-water mark is reset first where it allows that; else the peak since start is reported
// and PeakResets() is false.
double PeakMb(const std::function<void()>& work);
bool PeakResets();
// The program's resident high-water mark, in MB: since the last reset that PeakMb made, if any.
double ProcessPeakMb();

// About `utf8Bytes` bytes of ~80-character lines, mostly ASCII words with some Cyrillic ones,
// with CR LF or LF breaks; the same text for the same arguments.
QString MakeText(qsizetype utf8Bytes, bool lfOnly);

// Writes about `mb` MB of MakeText's lines as UTF-8 with its mark, in blocks so that no whole
// copy is held; with `oneLine` the breaks become spaces. Raises std::runtime_error on failure.
void WriteSample(const QString& path, int mb, bool oneLine);

// The plain cost of loading a UTF-8 file: read it and decode it in the pieces the load reads,
// nothing else.
void ReadAndDecode(const QString& path);

// The median of `runs` runs of `work`, in milliseconds; `prepare`, untimed, before each.
double MedianOf(int runs, const std::function<void()>& work,
                const std::function<void()>& prepare = {});

// What the sections over files take: [--sizes 10,100] [--runs 3] [--dir FOLDER], and a
// temporary folder of their own for the files, made in FOLDER or the system's.
struct TFileRun {
    QList<int> sizes;
    int runs = 3;
    std::unique_ptr<QTemporaryDir> folder;
};
TFileRun ParseFileRun(const QStringList& args, QList<int> sizes);

// `value` right-aligned in `width` characters.
QString Figure(double value, int width, int decimals = 0);

} // namespace bench
