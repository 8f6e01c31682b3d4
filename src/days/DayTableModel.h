#pragma once

#include "LazyTableModel.h"

#include <QSqlQuery>
#include <QString>

class QSqlDatabase;

// The grid's read-only view of a day table, as it stood at the last reload:
// every row counted up front, in DomainID order, read by block as the grid
// shows them. Each block is read by a short statement; no statement stays
// open between calls, so the view never pins an old snapshot of the file
// (which would both freeze the view and keep the write-ahead log from being
// folded back).
class DayTableModel : public LazyTableModel
{
public:
    explicit DayTableModel(const QSqlDatabase &db, QObject *parent = nullptr);

    // Prepares the statements; false with the reason when the table is unfit.
    bool prepare(QString *error);
    // Shows the table as it stands now, rows rows. Rows added at the end
    // since the last reload are appended; any other change shows the table
    // anew.
    void reload(qint64 rows);

protected:
    QStringList titles() const override;
    std::vector<QVariant> readRows(int first, int count) const override;

private:
    mutable QSqlQuery m_range;
    mutable QSqlQuery m_fromId;
    mutable QSqlQuery m_atOffset;
    // Day tables are written in order, so row r is DomainID first + r; a
    // table with gaps is read by position instead.
    qint64 m_firstId = 0;
    bool m_dense = true;
};
