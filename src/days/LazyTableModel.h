#pragma once

#include <QAbstractTableModel>
#include <QVariant>

#include <list>
#include <unordered_map>
#include <vector>

// A table whose row count is known up front and whose rows are read by
// block when a view asks for them: any row is reachable at once (a jump to
// the end reads one block, not every block before it), and only a bounded
// number of blocks is held, the least recently used let go first. The
// grid's day table and the Finder's results are both read this way.
class LazyTableModel : public QAbstractTableModel
{
public:
    static constexpr int kBlockRows = 256;
    static constexpr size_t kMaxBlocks = 32;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // How many blocks were read since the last reset, and how many are held.
    qint64 blocksRead() const { return m_blocksRead; }
    size_t blocksHeld() const { return m_blocks.size(); }

protected:
    // The columns' titles; their number is the column count.
    virtual QStringList titles() const = 0;
    // The display values of count rows from first on, row by row, each row
    // its columns in order.
    virtual std::vector<QVariant> readRows(int first, int count) const = 0;

    // A new table of count rows: the cache is emptied.
    void resetRows(int count);
    // count more rows at the end; the block that held the old last row is
    // read again when next asked for.
    void appendRows(int count);
    // The cache is emptied; the rows stay.
    void forgetBlocks();

private:
    const std::vector<QVariant> &block(int index) const;

    int m_rowCount = 0;
    mutable std::list<int> m_recent; // block indexes, the most recent first
    mutable std::unordered_map<int, std::pair<std::vector<QVariant>, std::list<int>::iterator>>
        m_blocks;
    mutable qint64 m_blocksRead = 0;
    mutable QStringList m_titles;
};
