#pragma once

#include "DeskSource.h"

#include <QHash>

#include <mutex>

class OpenDays;

// A program folder's days for the desk. Day databases are opened read-only
// and never changed; the days of the last range asked for are kept open
// (while their files are as they were), so paging through a result does
// not read them again. Fates come from the folder's status store.
class FolderDeskSource : public DeskSource
{
public:
    explicit FolderDeskSource(QString programFolder);

    bool days(QStringList *days, Failure *failure) override;
    bool zoneDays(QStringList *days, Failure *failure) override;
    bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                   Failure *failure) override;
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *failure) override;
    std::unique_ptr<Cursor> cursor(const QString &first, const QString &last,
                                   const NameQuery &query, Failure *failure) override;
    std::shared_ptr<const FateIndex> fates(Failure *failure) override;
    bool history(const QString &name, std::vector<Told> *told, QByteArray *record,
                 Failure *failure) override;
    bool listedDays(const QString &name, QStringList *days, Failure *failure) override;
    qint64 namesIn(const QString &first, const QString &last) override;

private:
    // The files of the days from first to last.
    // The day databases of the days, of the kinds sources names
    // (NameQuery::daySources): the listing's, then the zones' added and
    // removed names.
    QStringList filesOf(const QString &first, const QString &last,
                        unsigned sources = NameQuery::Listed) const;
    // The open days of files, read again when a file changed.
    std::shared_ptr<const OpenDays> open(const QStringList &files, QString *error);

    QString m_folder;
    std::mutex m_mutex;
    QStringList m_openFiles;
    QStringList m_openStamps;
    std::shared_ptr<const OpenDays> m_open;
};
