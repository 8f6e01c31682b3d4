/*
 * Finds the folder the program works in and prepares it when needed. programFolderOfThisProgram
 * gathers the real paths and hands them to resolveProgramFolder, which picks the executable's
 * folder or falls back to the user's, laid out by layOutProgramFolder. The paths come in as
 * arguments, so the choice itself depends only on them and on the disk.
 */
#include "ProgramFolder.h"

#include "days/DayDatabase.h"
#include "output/DomainTextFiles.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace
{

// Tries a file rather than the permission bits: a read-only mount, an
// immutable folder or an administrator's account all answer truly this way.
bool canWriteIn(const QString &folder)
{
    // The file is deleted when probe goes out of scope, so the test leaves nothing behind.
    QTemporaryFile probe(folder + QStringLiteral("/.tarnwick-probe-XXXXXX"));
    return probe.open();
}

} // namespace

bool layOutProgramFolder(const QString &folder, const QString &installedTemplate, QString *error)
{
    error->clear();
    const QDir dir(folder);
    for (const QString &sub : {DayDatabaseNames::dbFolder, DomainTextFiles::txtFolder}) {
        if (!dir.mkpath(sub)) {
            *error = QStringLiteral("The folder %1 could not be made.")
                         .arg(QDir::toNativeSeparators(dir.filePath(sub)));
            return false;
        }
    }
    const QString target = dir.filePath(DayDatabaseNames::templateName);
    // QFile::copy does not overwrite, so without this return each start after the first would
    // report a failed copy.
    if (QFileInfo::exists(target))
        return true;
    QFile source(installedTemplate);
    if (!source.copy(target)) {
        *error = QStringLiteral("The template database %1 could not be copied to %2: %3")
                     .arg(QDir::toNativeSeparators(installedTemplate),
                          QDir::toNativeSeparators(target), source.errorString());
        return false;
    }
    // The installed copy is read-only; the user's own must be replaceable.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther);
    return true;
}

QString resolveProgramFolder(const QString &executableFolder, const QString &userDataFolder,
                             const QString &installedTemplate, QString *error)
{
    error->clear();
    // The template is looked for first, so no probe file is made in a folder that has none.
    if (QFileInfo(executableFolder + QLatin1Char('/') + DayDatabaseNames::templateName).isFile() &&
        canWriteIn(executableFolder))
        return executableFolder;
    layOutProgramFolder(userDataFolder, installedTemplate, error);
    return userDataFolder;
}

QString templateOfThisProgram()
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
    const QString beside = executableFolder + QLatin1Char('/') + DayDatabaseNames::templateName;
    if (QFileInfo(beside).isFile())
        return beside;
    // cleanPath folds ".." as text without asking the disk, so the result may name a file that is
    // not there; the copy in layOutProgramFolder then reports it.
    return QDir::cleanPath(executableFolder + QLatin1Char('/') +
                           QString::fromLatin1(BuildSettings::kSharedFilesFromProgram) +
                           QLatin1Char('/') + DayDatabaseNames::templateName);
}

QString programFolderOfThisProgram(QString *error)
{
    return resolveProgramFolder(QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                templateOfThisProgram(), error);
}
