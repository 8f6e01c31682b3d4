#pragma once

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QString>

#include <vector>

class QSqlDatabase;

// The grid's read-only view of a day table, as it stood at the last reload.
// Rows arrive in blocks as the grid scrolls, each block read by a short
// statement keyed on DomainID; no statement stays open between calls, so the
// view never pins an old snapshot of the file (which would both freeze the
// view and keep the write-ahead log from being folded back).
class DayTableModel : public QAbstractTableModel
{
public:
    explicit DayTableModel(const QSqlDatabase &db, QObject *parent = nullptr);

    // Prepares the statements; false with the reason when the table is unfit.
    bool prepare(QString *error);
    // Reads the table anew: the rows are those present now, in DomainID
    // order; the first block is fetched at once.
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

    static constexpr int kBlockRows = 256;

private:
    struct Row {
        qint64 id;
        QString name;
        QString expires;
    };
    std::vector<Row> readBlock();

    QSqlQuery m_lastId;
    QSqlQuery m_block;
    std::vector<Row> m_rows;
    qint64 m_lastIdAtReload = 0;
    bool m_atEnd = true;
};
