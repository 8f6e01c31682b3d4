/*
 * Gathers the names of several day databases into memory and runs queries over them. Reading fills
 * two arrays in step, a name and the index of its day at the same row; a search then gives back
 * row numbers, which OpenDays turns into names and days.
 */
#include "NameSearch.h"

#include "query/PublicSuffix.h"
#include "DayExport.h"

OpenDays OpenDays::read(const QStringList &files, QStringList *errors)
{
    OpenDays open;
    for (const QString &file : files) {
        const qsizetype before = static_cast<qsizetype>(open.m_names.size());
        DayExporter reader(
            QByteArray(),
            [&open](QByteArray &, const QString &name, const QString &day) {
                if (name.isEmpty())
                    return false;
                // Only the last day is compared, so rows of days A, A, B store the indexes 0, 0,
                // 1.
                if (open.m_days.isEmpty() || open.m_days.constLast() != day)
                    open.m_days.append(day);
                open.m_names.push_back(name);
                open.m_dayOf.push_back(static_cast<int>(open.m_days.size() - 1));
                return false;
            },
            [](const QByteArray &) { return true; });
        QString error;
        if (!reader.exportFile(file, &error)) {
            // Rows a failed file had already delivered are dropped, from both arrays alike, so
            // they stay in step.
            open.m_names.resize(static_cast<size_t>(before));
            open.m_dayOf.resize(static_cast<size_t>(before));
            if (errors)
                errors->append(error);
        }
    }
    return open;
}

std::vector<qsizetype> searchNames(const OpenDays &days, const NameQuery &query,
                                   const std::atomic_bool &cancel)
{
    std::vector<qsizetype> rows;
    PublicSuffix suffixes;
    for (qsizetype row = 0; row < days.size(); ++row) {
        // The flag is looked at every 4096 rows, row 0 included, which keeps its cost out of the
        // loop.
        if ((row & 0xfff) == 0 && cancel.load(std::memory_order_relaxed))
            return {};
        if (query.matches(days.name(row), suffixes))
            rows.push_back(row);
    }
    return rows;
}
