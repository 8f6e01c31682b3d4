#include "FinderModel.h"

#include "query/NameQuery.h"
#include "query/PublicSuffix.h"

#include <algorithm>

FinderModel::FinderModel(QObject *parent) : QAbstractTableModel(parent) {}

void FinderModel::show(std::shared_ptr<const OpenDays> days, std::vector<qsizetype> rows)
{
    beginResetModel();
    m_days = std::move(days);
    m_rows = std::move(rows);
    endResetModel();
}

QString FinderModel::nameAt(int row) const
{
    return m_days && row >= 0 && row < rowCount() ? m_days->name(m_rows[static_cast<size_t>(row)])
                                                  : QString();
}

int FinderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FinderModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

FinderModel::Parts FinderModel::partsOf(qsizetype row) const
{
    PublicSuffix suffixes;
    const NameParts parts(m_days->name(row), suffixes);
    return {parts.tld.toString(), static_cast<int>(parts.label.size())};
}

QVariant FinderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || !m_days)
        return {};
    const qsizetype row = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case Name:
        return m_days->name(row);
    case Tld:
        return partsOf(row).tld;
    case Length:
        return partsOf(row).length;
    case Day:
        return m_days->day(row);
    default:
        return {};
    }
}

QVariant FinderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const titles[] = {"Name", "TLD", "Length", "Day"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}

void FinderModel::sort(int column, Qt::SortOrder order)
{
    if (!m_days)
        return;
    beginResetModel();
    // TLD and length are worked out once per row, not once per comparison.
    std::vector<std::pair<QString, qsizetype>> keyed;
    keyed.reserve(m_rows.size());
    PublicSuffix suffixes;
    for (const qsizetype row : m_rows) {
        QString key;
        if (column == Tld || column == Length) {
            const NameParts parts(m_days->name(row), suffixes);
            key = column == Tld
                      ? parts.tld.toString()
                      : QStringLiteral("%1").arg(parts.label.size(), 8, 10, QLatin1Char('0'));
        } else {
            key = column == Day ? m_days->day(row) : m_days->name(row);
        }
        keyed.emplace_back(std::move(key), row);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto &a, const auto &b) {
        return order == Qt::AscendingOrder ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
    endResetModel();
}
