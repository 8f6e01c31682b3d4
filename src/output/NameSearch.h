#pragma once

#include "query/NameQuery.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// The names of some days, read once and held for searching: every query
// then runs over them in memory, on any thread (the days are read-only once
// opened).
class OpenDays
{
public:
    // Reads the day databases (read-only); files that cannot be read are
    // named in errors and passed over.
    static OpenDays read(const QStringList &files, QStringList *errors);

    qsizetype size() const { return static_cast<qsizetype>(m_names.size()); }
    const QString &name(qsizetype row) const { return m_names[static_cast<size_t>(row)]; }
    const QString &day(qsizetype row) const { return m_days.at(m_dayOf[static_cast<size_t>(row)]); }
    int dayCount() const { return static_cast<int>(m_days.size()); }

private:
    std::vector<QString> m_names;
    std::vector<int> m_dayOf;
    QStringList m_days;
};

// The rows of days that query keeps, in record order; empty and stopped
// early once cancel is set.
std::vector<qsizetype> searchNames(const OpenDays &days, const NameQuery &query,
                                   const std::atomic_bool &cancel);
