/*
 * Chooses the folder the program works in and makes it ready for use. The executable's own folder
 * wins if it holds the template database and can be written; otherwise the user's data folder is
 * given its subfolders and a copy of the installed template. A path comes back even on failure, so
 * callers must look at error, which may not be null and is empty on success.
 */
#include "ProgramFolder.h"

#include "DayDatabase.h"
#include "DomainTextFiles.h"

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
    // Qt replaces the X's with a unique ending and deletes the file when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.tarnwick-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString resolveProgramFolder(const QString &executableFolder, const QString &userDataFolder,
                             const QString &installedTemplate, QString *error)
{
    error->clear();
    // The template is looked for first, so a folder without one is never probed with a file.
    if (QFileInfo(executableFolder + QLatin1Char('/') + DayDatabaseNames::templateName).isFile() &&
        canWriteIn(executableFolder))
        return executableFolder;

    const QDir data(userDataFolder);
    for (const QString &sub : {DayDatabaseNames::dbFolder, DomainTextFiles::txtFolder}) {
        // mkpath also succeeds for a folder that already exists, so this can run at each start.
        if (!data.mkpath(sub)) {
            *error = QStringLiteral("The folder %1 could not be made.")
                         .arg(QDir::toNativeSeparators(data.filePath(sub)));
            return userDataFolder;
        }
    }
    const QString target = data.filePath(DayDatabaseNames::templateName);
    // A template already there is kept as it is, so an installed one that changes later does not
    // replace the user's copy.
    if (QFileInfo::exists(target))
        return userDataFolder;
    QFile source(installedTemplate);
    // QFile::copy does not overwrite, and the copy takes the source's permissions along.
    if (!source.copy(target)) {
        *error = QStringLiteral("The template database %1 could not be copied to %2: %3")
                     .arg(QDir::toNativeSeparators(installedTemplate),
                          QDir::toNativeSeparators(target), source.errorString());
        return userDataFolder;
    }
    // The installed copy is read-only; the user's own must be replaceable.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther);
    return userDataFolder;
}

QString programFolderOfThisProgram(QString *error)
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
    // The shared files are found relative to the executable, not the current directory, so the
    // result does not depend on where the program was started.
    const QString installedTemplate =
        QDir::cleanPath(executableFolder + QLatin1Char('/') +
                        QString::fromLatin1(BuildSettings::kSharedFilesFromProgram) +
                        QLatin1Char('/') + DayDatabaseNames::templateName);
    return resolveProgramFolder(executableFolder,
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                installedTemplate, error);
}
