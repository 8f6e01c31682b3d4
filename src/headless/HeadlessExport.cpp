#include "HeadlessExport.h"

#include "output/DayDatabase.h"
#include "requests/DayText.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

namespace
{
void say(QIODevice &err, const QString &text)
{
    err.write((QStringLiteral("tarnwick-harvest: ") + text + QLatin1Char('\n')).toUtf8());
}

// The day databases of a folder's range, or of its last N days, in day
// order; a day of the range without one is named and passed over.
QStringList daysOfFolder(const HeadlessExportOptions &options, QIODevice &err)
{
    QStringList files;
    const QString db = QDir(options.folder).filePath(DayDatabaseNames::dbFolder);
    if (options.last > 0) {
        QStringList names;
        for (const QString &name :
             QDir(db).entryList({QStringLiteral("D-*.mdb")}, QDir::Files, QDir::Name)) {
            if (isDayText(name.mid(2, 10)) && name.size() == 16)
                names.append(name);
        }
        for (const QString &name : names.mid(qMax<qsizetype>(0, names.size() - options.last)))
            files.append(QDir(db).filePath(name));
        return files;
    }
    for (QDate day = dayOf(options.from); day <= dayOf(options.to); day = day.addDays(1)) {
        const QString path = QDir(db).filePath(DayDatabaseNames::fileName(dayText(day)));
        if (QFileInfo::exists(path))
            files.append(path);
        else
            say(err, QStringLiteral("%1 has no day database in %2; passed over.")
                         .arg(dayText(day), QDir::toNativeSeparators(db)));
    }
    return files;
}
} // namespace

int runHeadlessExport(const HeadlessExportOptions &options, QIODevice &out, QIODevice &err)
{
    DayExporter exporter(options.format, options.filter, [&out](const QByteArray &bytes) {
        return out.write(bytes) == bytes.size();
    });
    const QStringList files = options.folder.isEmpty() ? options.files : daysOfFolder(options, err);
    int status = 0;
    for (const QString &file : files) {
        QString error;
        if (!exporter.exportFile(file, &error)) {
            say(err, error);
            // Output that cannot be written ends the command at once.
            if (exporter.outputFailed())
                return 1;
            status = 1;
        }
    }
    return status;
}
