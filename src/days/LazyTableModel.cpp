/*
 * Turns cell requests into block reads through the subclass's readRows and keeps the results in a
 * least-recently-used cache. data works out the block and the place in it; block returns the held
 * values or reads them, evicting one first when the cache is full. m_recent and m_blocks must
 * change together, because each map entry holds the iterator of its own list node.
 */
#include "LazyTableModel.h"

int LazyTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int LazyTableModel::columnCount(const QModelIndex &parent) const
{
    if (m_titles.isEmpty())
        m_titles = titles();
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant LazyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_titles.at(section);
}

QVariant LazyTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rowCount ||
        index.column() >= columnCount())
        return {};
    // With three columns, row 600, column 1 lies in block 2 (600 / 256) at 88 * 3 + 1 = 265.
    const std::vector<QVariant> &rows = block(index.row() / kBlockRows);
    const size_t at =
        static_cast<size_t>(index.row() % kBlockRows) * static_cast<size_t>(columnCount()) +
        static_cast<size_t>(index.column());
    // A block that came back shorter than asked gives empty cells past its end.
    return at < rows.size() ? rows[at] : QVariant();
}

const std::vector<QVariant> &LazyTableModel::block(int index) const
{
    const auto found = m_blocks.find(index);
    if (found != m_blocks.end()) {
        // splice moves the node to the front without invalidating the iterator kept in the map
        // entry.
        m_recent.splice(m_recent.begin(), m_recent, found->second.second);
        return found->second.first;
    }
    if (m_blocks.size() >= kMaxBlocks) {
        m_blocks.erase(m_recent.back());
        m_recent.pop_back();
    }
    const int first = index * kBlockRows;
    // The last block asks only for rows within the count: of 600 rows, block 2 starts at 512 and
    // reads 88.
    std::vector<QVariant> rows = readRows(first, qMin(kBlockRows, m_rowCount - first));
    ++m_blocksRead;
    m_recent.push_front(index);
    auto &entry = m_blocks[index];
    entry.first = std::move(rows);
    entry.second = m_recent.begin();
    return entry.first;
}

void LazyTableModel::resetRows(int count)
{
    beginResetModel();
    m_rowCount = qMax(0, count);
    m_blocks.clear();
    m_recent.clear();
    m_blocksRead = 0;
    endResetModel();
}

void LazyTableModel::appendRows(int count)
{
    if (count <= 0)
        return;
    beginInsertRows({}, m_rowCount, m_rowCount + count - 1);
    // The old last block may have been read short (views read rows while
    // told of the insertion, too); it is read anew.
    const int lastBlock = m_rowCount > 0 ? (m_rowCount - 1) / kBlockRows : -1;
    // An empty table gives -1, which is no block's index, so nothing is dropped.
    if (const auto found = m_blocks.find(lastBlock); found != m_blocks.end()) {
        m_recent.erase(found->second.second);
        m_blocks.erase(found);
    }
    m_rowCount += count;
    endInsertRows();
}

void LazyTableModel::forgetBlocks()
{
    m_blocks.clear();
    m_recent.clear();
}
