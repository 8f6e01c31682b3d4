#include "ArchiveDeskSource.h"

#include "archive/PostgresArchive.h"

#include <QDate>

namespace
{
// A failure of the archive's, unless the server could not read the query.
bool failed(const PostgresArchive &archive, const QString &message, DeskSource::Failure *failure)
{
    failure->message = message;
    failure->ofSource = !archive.queryRefused();
    return false;
}
} // namespace

bool ArchiveDeskSource::days(QStringList *days, Failure *failure)
{
    PostgresArchive archive(m_connection);
    QString error;
    return archive.days(days, &error) || failed(archive, error, failure);
}

bool ArchiveDeskSource::stream(const QString &first, const QString &last, const NameQuery &query,
                               const Record &record, Failure *failure)
{
    PostgresArchive archive(m_connection);
    QString error;
    const bool read = archive.read(QDate::fromString(first, Qt::ISODate),
                                   QDate::fromString(last, Qt::ISODate), query, record, &error);
    return read || failed(archive, error, failure);
}

std::shared_ptr<const FateIndex> ArchiveDeskSource::fates(Failure *failure)
{
    PostgresArchive archive(m_connection);
    QString error;
    std::shared_ptr<const FateIndex> known;
    if (!archive.readFates(&known, &error))
        failed(archive, error, failure);
    return known;
}

bool ArchiveDeskSource::history(const QString &name, std::vector<Told> *told, QByteArray *,
                                Failure *failure)
{
    PostgresArchive archive(m_connection);
    QString error;
    std::vector<PostgresArchive::Told> kept;
    if (!archive.history(name, &kept, &error))
        return failed(archive, error, failure);
    for (const PostgresArchive::Told &each : kept)
        told->push_back({each.checkedAt, each.fate, each.dropDay, each.registrar});
    return true;
}

std::shared_ptr<const FateIndex> ArchiveDeskSource::fatesOf(const std::vector<std::string> &names,
                                                            Failure *failure)
{
    PostgresArchive archive(m_connection);
    QString error;
    std::shared_ptr<const FateIndex> known;
    if (!archive.readFates(&known, &error, &names))
        failed(archive, error, failure);
    return known;
}
