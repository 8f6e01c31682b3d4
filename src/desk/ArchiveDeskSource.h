#pragma once

#include "DeskSource.h"

// An archive's days for the desk. Each request has a connection of its own
// (the server's threads ask at once, and a connection serves one statement
// at a time), opened and closed with it; a read-only role is enough.
class ArchiveDeskSource : public DeskSource
{
public:
    explicit ArchiveDeskSource(QString connection) : m_connection(std::move(connection)) {}

    bool days(QStringList *days, Failure *failure) override;
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *failure) override;
    std::shared_ptr<const FateIndex> fates(Failure *failure) override;
    std::shared_ptr<const FateIndex> fatesOf(const std::vector<std::string> &names,
                                             Failure *failure) override;
    bool history(const QString &name, std::vector<Told> *told, QByteArray *record,
                 Failure *failure) override;

private:
    QString m_connection;
};
