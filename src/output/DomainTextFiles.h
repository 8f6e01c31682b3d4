#pragma once

#include <QString>

class NameSet;

namespace DomainTextFiles
{

inline const QString txtFolder = QStringLiteral("domain/txt");

// "K-2006-11-05.txt" and "log-K2006-11-05.txt".
QString domainFileName(const QString &character, const QString &day);
QString logFileName(const QString &character, const QString &day);
// Where a file of that name lies below programFolder.
QString pathIn(const QString &programFolder, const QString &fileName);

// Appends text and one line end to the file at programFolder + "/" +
// fileName (trimmed), one byte per character; a missing file is created.
// Gives false with a message naming the file when the text could not be
// written whole.
bool SaveLog(const QString &programFolder, const QString &fileName, const QString &text,
             QString *error);

// Adds the name of every line of the domain text file at path to names (the
// text before the line's four blanks, one byte a character); a missing file
// adds nothing. Gives false with the reason when the file cannot be read.
bool readNames(const QString &path, NameSet &names, QString *error);

} // namespace DomainTextFiles
