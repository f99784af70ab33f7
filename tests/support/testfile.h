// Writes a small sample file for a test, or ends the test run when it cannot.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

inline QString WriteSampleFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write the sample file %s", qPrintable(path));
    return path;
}
