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

    static constexpr qint64 RoomForWindow = qint64{64} << 20;
};

} // namespace vcl
