#pragma once

#include <QString>

// Where the program keeps its template, day databases and text files.
//
// The executable's own folder when it holds the template DomainB and can be
// written to (the build tree, a portable copy). Otherwise (an installed
// program, whose folder is shared and read-only) the user's data folder,
// laid out on first use: domain/db, domain/txt and a copy of the installed
// template. An existing template there is kept. Gives the folder to use;
// error says what could not be laid out (the folder is given all the same,
// and the harvest reports what is missing when it needs it).
QString resolveProgramFolder(const QString &executableFolder, const QString &userDataFolder,
                             const QString &installedTemplate, QString *error);

// Makes domain/db and domain/txt in folder when missing, and copies the
// installed template there unless folder holds one; false with the reason
// when it could not.
bool layOutProgramFolder(const QString &folder, const QString &installedTemplate, QString *error);

// The template this program copies: the one beside it (the build tree, a
// portable copy), otherwise the one in the install's shared files.
QString templateOfThisProgram();

// The folder of this program, by the rule above: the executable's folder,
// or the user's data folder (QStandardPaths::AppDataLocation) with the
// template from the install's shared files.
QString programFolderOfThisProgram(QString *error);
