/*
 * Names, writes and reads back the text files kept for each day. The name builders give bare file
 * names and pathIn sets one below the program folder, while SaveLog joins the program folder to
 * its fileName itself, so a path from pathIn would carry that folder twice. Writing and reading
 * both treat a character as one byte.
 */
#include "DomainTextFiles.h"

#include "NameSet.h"

#include <QDir>
#include <QFile>

namespace DomainTextFiles
{

QString domainFileName(const QString &character, const QString &day)
{
    return character.trimmed() + QLatin1Char('-') + day.trimmed() + QStringLiteral(".txt");
}

QString logFileName(const QString &character, const QString &day)
{
    return QStringLiteral("log-") + character.trimmed() + day.trimmed() + QStringLiteral(".txt");
}

QString pathIn(const QString &programFolder, const QString &fileName)
{
    return programFolder + QLatin1Char('/') + txtFolder + QLatin1Char('/') + fileName;
}

bool SaveLog(const QString &programFolder, const QString &fileName, const QString &text,
             QString *error)
{
    const QString path = QDir::cleanPath(programFolder + QLatin1Char('/') + fileName.trimmed());
    QFile file(path);
    // One byte per character, as received: names may carry bytes above 127.
    const QByteArray bytes = (text + QStringLiteral("\r\n")).toLatin1();
    // A short write counts as a failure, and flush pushes Qt's buffer out so that a full disk
    // shows here and not after success was reported.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                   file.write(bytes) == bytes.size() && file.flush();
    // Taken before close(), which may reset the file's error text.
    const QString reason = file.errorString();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written)
        *error = QStringLiteral("The domain text file %1 could not be written: %2")
                     .arg(QDir::toNativeSeparators(path), reason);
    return written;
}

bool readNames(const QString &path, NameSet &names, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The domain text file %1 could not be read: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    // readAll has no failure result of its own: only the error state tells a broken read from an
    // empty file. Nothing has gone into names yet.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("The domain text file %1 could not be read: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const std::string_view all(text.constData(), static_cast<size_t>(text.size()));
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        // The first run of four blanks ends the name, so "abc.com    x" gives "abc.com". Lines
        // without such a run, or starting with one, add nothing.
        const size_t gap = line.find("    ");
        if (gap != std::string_view::npos && gap > 0)
            names.insert(line.substr(0, gap));
    }
    return true;
}

} // namespace DomainTextFiles
