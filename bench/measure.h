// What the sections measure with: the best time of some runs, the peak resident memory of a
// piece of work, and the sample text they load and save.
#pragma once

#include <QString>
#include <functional>

namespace bench {

// The shortest of `runs` runs of `work`, in milliseconds.
double BestOf(int runs, const std::function<void()>& work);

// Resident memory now, in KiB.
long CurrentRssKb();

// Peak resident memory of `work` above what was resident before it, in MB. The kernel's
// high-water mark is reset first where it allows that; else the peak since start is reported
// and PeakResets() is false.
double PeakMb(const std::function<void()>& work);
bool PeakResets();

// About `utf8Bytes` bytes of ~80-character lines, mostly ASCII words with some Cyrillic ones,
// with CR LF or LF breaks; the same text for the same arguments.
QString MakeText(qsizetype utf8Bytes, bool lfOnly);

} // namespace bench
