#include "vcl/core/capacity.h"

#include "vcl/core/sysutils.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <limits>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Unknown = -1;
std::atomic<qint64> g_testLimit{Unknown};

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    // Files under /proc and /sys report no size, so they are read up to their end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A number from a control group's file; "max" and anything unreadable count as no limit.
qint64 ReadCount(const QString& path)
{
    bool ok = false;
    const qint64 value = ReadSmallFile(path).trimmed().toLongLong(&ok);
    return ok ? value : Unknown;
}

qint64 MemAvailable(const QString& procRoot)
{
    const QByteArray meminfo = ReadSmallFile(procRoot + u"/meminfo"_s);
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        bool ok = false;
        const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb * 1024 : Unknown;
    }
    return Unknown;
}

// The lowest of limit less usage over the group `path` under `root` and its ancestors.
qint64 GroupRoom(const QString& root, QString path, const QString& limitFile,
                 const QString& usageFile)
{
    qint64 room = Unknown;
    for (;;) {
        const QString folder = root + path;
        const qint64 limit = ReadCount(folder + u'/' + limitFile);
        // v1 reports "no limit" as a huge page-rounded number; it is no figure for room.
        if (limit >= 0 && limit < std::numeric_limits<qint64>::max() / 2) {
            const qint64 usage = std::max<qint64>(0, ReadCount(folder + u'/' + usageFile));
            const qint64 left = std::max<qint64>(0, limit - usage);
            room = room == Unknown ? left : std::min(room, left);
        }
        if (path.isEmpty() || path == u"/"_s)
            return room;
        path.truncate(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
    }
}

qint64 CgroupRoom(const QString& procRoot, const QString& cgroupRoot)
{
    // Lines of /proc/self/cgroup: "0::/path" for v2, "4:memory:/path" for the v1 memory one.
    const QByteArray groups = ReadSmallFile(procRoot + u"/self/cgroup"_s);
    qint64 room = Unknown;
    for (const QByteArray& line : groups.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QString path = QString::fromUtf8(fields.mid(2).join(':'));
        qint64 found = Unknown;
        if (fields[0] == "0" && fields[1].isEmpty())
            found = GroupRoom(cgroupRoot, path, u"memory.max"_s, u"memory.current"_s);
        else if (fields[1].split(',').contains("memory"))
            found = GroupRoom(cgroupRoot + u"/memory"_s, path, u"memory.limit_in_bytes"_s,
                              u"memory.usage_in_bytes"_s);
        if (found != Unknown)
            room = room == Unknown ? found : std::min(room, found);
    }
    return room;
}

} // namespace

qint64 TMemoryCapacity::FromSystem(const QString& procRoot, const QString& cgroupRoot)
{
    const qint64 available = MemAvailable(procRoot);
    const qint64 group = CgroupRoom(procRoot, cgroupRoot);
    if (available == Unknown || group == Unknown)
        return std::max(available, group);
    return std::min(available, group);
}

qint64 TMemoryCapacity::Available()
{
    const qint64 limit = g_testLimit.load();
    if (limit != Unknown)
        return limit;
    const qint64 system = FromSystem();
    // Without any figure the load is bounded by what allocation allows.
    if (system == Unknown)
        return std::numeric_limits<qint64>::max();
    return std::max<qint64>(0, system - RoomForWindow);
}

void TMemoryCapacity::Require(qint64 bytes, qint64 available)
{
    if (bytes > available)
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
}

void TMemoryCapacity::SetLimitForTesting(std::optional<qint64> bytes)
{
    g_testLimit.store(bytes.value_or(Unknown));
}

} // namespace vcl
