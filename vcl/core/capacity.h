// How much memory a text being loaded may take: what the system reports as available, less room
// for the window to go on working.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vcl {

class TMemoryCapacity {
public:
    // The system's figure (or the one set for testing) less the room kept for the window.
    static qint64 Available();
    // Raises EInvalidOperation(msg::MemoTooLarge) when `bytes` exceed `available`.
    static void Require(qint64 bytes, qint64 available);

    // What the system reports under these roots: MemAvailable from meminfo, or the memory limit
    // of the process's control group less its usage where that is lower (v2, else v1, walking up
    // to the group's root since any of its ancestors may hold the limit). -1 when nothing is known.
    static qint64 FromSystem(const QString& procRoot = QStringLiteral("/proc"),
                             const QString& cgroupRoot = QStringLiteral("/sys/fs/cgroup"));

    // For tests: a figure in place of the system's, room included; nullopt restores the system's.
    static void SetLimitForTesting(std::optional<qint64> bytes);

    // The most UTF-16 units a text may have: positions in it must fit the 32-bit offsets of the
    // platform's text interfaces (screen readers, input methods), so that every one is right.
    static qint64 MaxUnits();
    // Raises EInvalidOperation(msg::MemoTooLarge) when `units` exceed MaxUnits().
    static void RequireUnits(qint64 units);
    // For tests: a smaller limit in place of 2^31 - 1; nullopt restores it.
    static void SetUnitLimitForTesting(std::optional<qint64> units);

    static constexpr qint64 RoomForWindow = qint64{64} << 20;
};

} // namespace vcl
