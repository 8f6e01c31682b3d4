#pragma once

#include "days/LazyTableModel.h"
#include "days/OpenDays.h"
#include "query/FateIndex.h"
#include "query/WatchList.h"

#include <QMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The Finder's results: rows of the open days, read by block as the view
// shows them and never copied into the view. Columns Name (as people read
// it, "⚠ " before a name whose label mixes scripts), Stored (the name as
// the listing wrote it, where that reads otherwise: an A-label), TLD, Length, Day, Status (the
// name's fate, as the status store and the checks since tell it), and for
// watch-list hits the Term hit, its Class and How; sorting sorts the row
// numbers only. Watch-list hits are worked out once, when they come, and
// may be narrowed to one term and class.
class FinderModel : public LazyTableModel
{
    Q_OBJECT

public:
    enum Column { Name, Stored, Tld, Length, Day, Status, Term, Class, How, ColumnCount };

    explicit FinderModel(QObject *parent = nullptr);

    // New days and the rows of them that a search kept, with the watch list
    // they hit (none for a query's results): each hit's term and how are
    // worked out here, once.
    void show(std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows,
              std::optional<WatchList> watchList = std::nullopt);
    // The same days grown by names at their end, and the rows of them that
    // the search keeps: added below the rows shown (in the sort's order
    // when sorted).
    void grow(std::shared_ptr<const OpenDays> days, const std::vector<std::uint32_t> &rows);
    const OpenDays *days() const { return m_days.get(); }
    const std::vector<std::uint32_t> &rows() const { return m_rows; }
    QString nameAt(int row) const;
    QString dayAt(int row) const;

    // The fates of the status store, read anew; the checks told since are
    // in it.
    void setFates(std::shared_ptr<const FateIndex> fates);
    // Fates learnt since the store was read (name: lower-case A-label),
    // shown at once.
    void addFates(const std::vector<std::pair<std::string, QString>> &fates);
    // The fate shown for the name of a row, in words; empty when none is
    // known.
    QString fateAt(int row) const;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    std::optional<WatchList::Hit> hitAt(int row) const;
    // Of the watch-list hits, only those of term (as written) and of
    // classWord (a class word of a term line, or "contains") are shown;
    // empty for any.
    // The hits of one term, of one class, and without the typos that are
    // words themselves; empty: all of them.
    void setHitFilter(const QString &term, const QString &classWord, bool hideWords);
    // How many of the hits (all of them, not only those shown) each term
    // has by each class word.
    QMap<QString, QMap<QString, qint64>> hitCounts() const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    QStringList titles() const override;
    std::vector<QVariant> readRows(int first, int count) const override;

private:
    void sortRows();
    // The rows of rows that the hit filter keeps.
    std::vector<std::uint32_t> keptRows(const std::vector<std::uint32_t> &rows) const;
    void learnHits(const std::vector<std::uint32_t> &rows);
    QString fateOf(std::uint32_t row) const;
    std::optional<WatchList::Hit> hitOf(std::uint32_t row) const;
    void statusChanged();

    std::shared_ptr<const OpenDays> m_days;
    std::vector<std::uint32_t> m_found; // every result, in record order
    std::vector<std::uint32_t> m_rows;  // the results shown, in the view's order
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::shared_ptr<const FateIndex> m_fates;
    std::unordered_map<std::string, QString> m_newFates;
    std::optional<WatchList> m_watch;
    std::unordered_map<std::uint32_t, WatchList::Hit> m_hits;
    QString m_filterTerm;
    QString m_filterClass;
    bool m_hideWords = false;
    std::shared_ptr<const Confusables> m_confusables; // for the mark of names that mislead
};
