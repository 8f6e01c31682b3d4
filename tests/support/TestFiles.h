#pragma once

// A file of the given bytes, made whole in one call: what a test writes
// before the program reads it (a settings file, a term list, a stale
// summary). False when it cannot be written.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}
