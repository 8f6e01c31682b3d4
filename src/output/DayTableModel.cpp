/*
 * Serves the Domains table of a day database to a Qt view block by block, so a long table need not
 * be read at once. prepare() must succeed before reload(), which notes the highest DomainID and
 * reads the first block; the view then asks for more through canFetchMore() and fetchMore(). Both
 * ways of loading share readBlock(), which continues after the last row in m_rows and sets
 * m_atEnd. data() answers from m_rows without a query.
 */
#include "DayTableModel.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <limits>

namespace
{
const QString kColumns[] = {QStringLiteral("DomainID"), QStringLiteral("DomainName"),
                            QStringLiteral("Expires")};
} // namespace

DayTableModel::DayTableModel(const QSqlDatabase &db, QObject *parent)
    : QAbstractTableModel(parent), m_lastId(db), m_block(db)
{
    // Forward-only spares Qt from caching rows that are read once; it has to be set before the
    // query is prepared.
    m_lastId.setForwardOnly(true);
    m_block.setForwardOnly(true);
}

bool DayTableModel::prepare(QString *error)
{
    if (!m_lastId.prepare(QStringLiteral("SELECT MAX(DomainID) FROM Domains"))) {
        *error = m_lastId.lastError().text();
        return false;
    }
    // Continuing from an id rather than an OFFSET spares SQLite from stepping over the rows
    // already read. The upper bound keeps out rows with higher ids added since the reload.
    if (!m_block.prepare(QStringLiteral("SELECT DomainID, DomainName, Expires FROM Domains "
                                        "WHERE DomainID > ? AND DomainID <= ? "
                                        "ORDER BY DomainID LIMIT ") +
                         QString::number(kBlockRows))) {
        *error = m_block.lastError().text();
        return false;
    }
    return true;
}

void DayTableModel::reload()
{
    beginResetModel();
    // Cleared before readBlock(), which takes its starting point from the last row held.
    m_rows.clear();
    m_lastIdAtReload = 0;
    // On an empty table MAX still gives one row, holding NULL, which becomes 0.
    if (m_lastId.exec() && m_lastId.next())
        m_lastIdAtReload = m_lastId.value(0).toLongLong();
    m_lastId.finish();
    m_atEnd = false;
    m_rows = readBlock();
    endResetModel();
}

std::vector<DayTableModel::Row> DayTableModel::readBlock()
{
    std::vector<Row> rows;
    const qint64 after = m_rows.empty() ? std::numeric_limits<qint64>::min() : m_rows.back().id;
    m_block.bindValue(0, after);
    m_block.bindValue(1, m_lastIdAtReload);
    if (m_block.exec()) {
        rows.reserve(kBlockRows);
        while (m_block.next())
            rows.push_back({m_block.value(0).toLongLong(), m_block.value(1).toString(),
                            m_block.value(2).toString()});
    }
    // Ends the read, so that the statement does not hold the database between blocks.
    m_block.finish();
    // A short block marks the end, and so does a failed query, which gives no rows. If the table
    // fills its last block exactly, the next call reads nothing and sets the mark.
    if (rows.size() < static_cast<size_t>(kBlockRows))
        m_atEnd = true;
    return rows;
}

int DayTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DayTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant DayTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0:
        return row.id;
    case 1:
        return row.name;
    case 2:
        return row.expires;
    default:
        return {};
    }
}

QVariant DayTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 2)
        return QAbstractTableModel::headerData(section, orientation, role);
    return kColumns[section];
}

bool DayTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void DayTableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    // Read before the insert is announced, because beginInsertRows needs the final row numbers:
    // with 200 rows held and 50 read, 200 to 249. An empty block has no such range, hence the
    // return.
    std::vector<Row> rows = readBlock();
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    endInsertRows();
}
