/*
 * Serves a day table to the grid from three prepared statements: the key range, rows sought by
 * DomainID, and rows counted off by position. prepare has to succeed before reload, since reload
 * and readRows only bind and run. reload weighs the key span against the row count to choose the
 * statement that readRows uses when the base class asks for a block.
 */
#include "DayTableModel.h"

#include "DaySchema.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <limits>

namespace
{
QString selectColumns()
{
    return QStringLiteral("SELECT %1, %2, %3 FROM %4 ")
        .arg(QLatin1String(DaySchema::id), QLatin1String(DaySchema::name),
             QLatin1String(DaySchema::expires), QLatin1String(DaySchema::table));
}
} // namespace

DayTableModel::DayTableModel(const QSqlDatabase &db, QObject *parent)
    : LazyTableModel(parent), m_range(db), m_fromId(db), m_atOffset(db)
{
    for (QSqlQuery *query : {&m_range, &m_fromId, &m_atOffset})
        query->setForwardOnly(true);
}

bool DayTableModel::prepare(QString *error)
{
    const QString id = QLatin1String(DaySchema::id);
    const std::pair<QSqlQuery *, QString> statements[] = {
        // Each on its own: SQLite reads MIN or MAX of the key from the
        // b-tree's edge only when the statement asks for nothing else.
        {&m_range, QStringLiteral("SELECT (SELECT MIN(%1) FROM %2), (SELECT MAX(%1) FROM %2)")
                       .arg(id, QLatin1String(DaySchema::table))},
        {&m_fromId, selectColumns() + QStringLiteral("WHERE %1 >= ? ORDER BY %1 LIMIT ?").arg(id)},
        {&m_atOffset, selectColumns() + QStringLiteral("ORDER BY %1 LIMIT ? OFFSET ?").arg(id)},
    };
    for (const auto &[query, sql] : statements) {
        if (!query->prepare(sql)) {
            *error = query->lastError().text();
            return false;
        }
    }
    return true;
}

void DayTableModel::reload(qint64 rows)
{
    qint64 first = 0;
    qint64 last = -1;
    // MIN and MAX over an empty table give one row of NULLs, so first and last stay 0 and -1.
    if (m_range.exec() && m_range.next() && !m_range.value(0).isNull()) {
        first = m_range.value(0).toLongLong();
        last = m_range.value(1).toLongLong();
    }
    m_range.finish();
    const int count =
        static_cast<int>(qBound<qint64>(0, rows, qint64(std::numeric_limits<int>::max())));
    // Distinct integer keys fill their span only without gaps: 5 to 14 with 10 rows gives 14 - 5 +
    // 1 = 10, while 9 rows there mean a gap.
    const bool dense = count == 0 || last - first + 1 == count;
    const int shown = rowCount();
    // Held blocks survive an append, so the way of reading must be unchanged and, when dense, the
    // first DomainID too; otherwise row numbers would mean other records.
    if (dense == m_dense && count >= shown && shown > 0 && (!dense || first == m_firstId)) {
        appendRows(count - shown);
    } else {
        m_dense = dense;
        m_firstId = first;
        resetRows(count);
    }
}

QStringList DayTableModel::titles() const
{
    return {QLatin1String(DaySchema::id), QLatin1String(DaySchema::name),
            QLatin1String(DaySchema::expires)};
}

std::vector<QVariant> DayTableModel::readRows(int first, int count) const
{
    std::vector<QVariant> values;
    QSqlQuery &query = m_dense ? m_fromId : m_atOffset;
    if (m_dense) {
        // With m_firstId 5, row 256 is DomainID 261, reached by key without stepping over earlier
        // rows.
        query.bindValue(0, m_firstId + first);
        query.bindValue(1, count);
    } else {
        query.bindValue(0, count);
        query.bindValue(1, first);
    }
    if (query.exec()) {
        values.reserve(static_cast<size_t>(count) * 3);
        while (query.next())
            for (int column = 0; column < 3; ++column)
                values.push_back(query.value(column));
    }
    query.finish();
    return values;
}
