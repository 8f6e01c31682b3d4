#pragma once

#include <QString>

class UserPrompts;

namespace DomainTextFiles
{

inline const QString txtFolder = QStringLiteral("domain/txt");

// "K-2006-11-05.txt" and "log-K2006-11-05.txt".
QString domainFileName(const QString &character, const QString &day);
QString logFileName(const QString &character, const QString &day);

// Appends text and one line end to the file at programFolder + "/" +
// fileName (trimmed); a missing file is created. Gives false when the text
// could not be written whole, after telling the user which file failed unless
// prompts is null (the caller has already reported the fault that caused it).
bool SaveLog(const QString &programFolder, const QString &fileName, const QString &text,
             UserPrompts *prompts);

} // namespace DomainTextFiles
