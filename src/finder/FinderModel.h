#pragma once

#include "output/LazyTableModel.h"
#include "query/NameSearch.h"

#include <cstdint>
#include <memory>
#include <vector>

// The Finder's results: rows of the open days, read by block as the view
// shows them and never copied into the view. Columns Name, TLD, Length,
// Day; sorting sorts the row numbers only.
class FinderModel : public LazyTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Tld, Length, Day, ColumnCount };

    explicit FinderModel(QObject *parent = nullptr);

    // New days and the rows of them that a search kept.
    void show(std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows);
    // The same days grown by names at their end, and the rows of them that
    // the search keeps: added below the rows shown (in the sort's order
    // when sorted).
    void grow(std::shared_ptr<const OpenDays> days, const std::vector<std::uint32_t> &rows);
    const OpenDays *days() const { return m_days.get(); }
    const std::vector<std::uint32_t> &rows() const { return m_rows; }
    QString nameAt(int row) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    QStringList titles() const override;
    std::vector<QVariant> readRows(int first, int count) const override;

private:
    void sortRows();

    std::shared_ptr<const OpenDays> m_days;
    std::vector<std::uint32_t> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
