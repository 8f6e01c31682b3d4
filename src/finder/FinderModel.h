#pragma once

#include "output/NameSearch.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

// The Finder's results: rows of the open days, never copied into the view
// and without an item per row. Columns Name, TLD, Length, Day; sorting sorts
// the row numbers only.
class FinderModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Tld, Length, Day, ColumnCount };

    explicit FinderModel(QObject *parent = nullptr);

    // New days and the rows of them that a search kept.
    void show(std::shared_ptr<const OpenDays> days, std::vector<qsizetype> rows);
    const OpenDays *days() const { return m_days.get(); }
    QString nameAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Parts {
        QString tld;
        int length = 0;
    };
    Parts partsOf(qsizetype row) const;

    std::shared_ptr<const OpenDays> m_days;
    std::vector<qsizetype> m_rows;
};
