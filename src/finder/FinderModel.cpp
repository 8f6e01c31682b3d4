/*
 * Keeps search results as row numbers into shared, read-only days and turns them into cell texts
 * block by block. Results pass from m_found, which holds them all, through the hit filter into
 * m_rows, which is then sorted and is what view rows index. Hits are looked up once per result
 * into m_hits, so filtering, counting and sorting reuse them. Fates come from two places, the
 * store's index and the newer ones told since, and are joined at reading time. Whatever changes
 * m_rows or a cell's text has to tell the base class, or the view keeps showing blocks read
 * earlier.
 */
#include "FinderModel.h"

#include "query/NameForms.h"
#include "text/VisibleText.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace
{
// What stands before a name's TLD, without the dot.
std::string_view labelOf(const OpenDays &days, std::uint32_t row)
{
    // For "example.com" with a TLD length of 3 this keeps 11 - 3 - 1 = 7 characters, "example". A
    // TLD length of 0 means either no dot to cut, so the name is returned whole, or a closing dot,
    // which is dropped: "com." gives "com".
    const std::string_view name = days.bytes(row);
    const size_t tld = days.tldLength(row);
    if (tld == 0 && (name.empty() || name.back() != '.'))
        return name;
    return name.substr(0, name.size() - tld - 1);
}
QString text(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

FinderModel::FinderModel(QObject *parent)
    : LazyTableModel(parent), m_confusables(Confusables::shared())
{
}

// The sort and the hit filter last from one result to the next and are applied to the new rows
// here.
void FinderModel::show(std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows,
                       std::optional<WatchList> watchList)
{
    m_days = std::move(days);
    m_watch = std::move(watchList);
    m_found = std::move(rows);
    // Hits are keyed by row number, which means another name once the days change. They must be
    // learnt again before keptRows, which reads them.
    m_hits.clear();
    learnHits(m_found);
    m_rows = keptRows(m_found);
    if (m_sortColumn >= 0)
        sortRows();
    resetRows(static_cast<int>(m_rows.size()));
}

// Row numbers already held stay valid because the days have grown at their end only; the same
// holds for the keys of m_hits.
void FinderModel::grow(std::shared_ptr<const OpenDays> days, const std::vector<std::uint32_t> &rows)
{
    m_days = std::move(days);
    m_found.insert(m_found.end(), rows.begin(), rows.end());
    learnHits(rows);
    const std::vector<std::uint32_t> kept = keptRows(rows);
    // In a sorted view a new row can land anywhere, so the whole order is made anew and the view
    // reset. Unsorted rows can simply be appended, which spares the view a reset.
    if (m_sortColumn >= 0) {
        m_rows.insert(m_rows.end(), kept.begin(), kept.end());
        sortRows();
        resetRows(static_cast<int>(m_rows.size()));
        return;
    }
    // readRows gives fewer rows than asked for at the end of m_rows, so a last block read before
    // the growth may be short and has to be read again.
    forgetBlocks();
    m_rows.insert(m_rows.end(), kept.begin(), kept.end());
    appendRows(static_cast<int>(kept.size()));
}

void FinderModel::learnHits(const std::vector<std::uint32_t> &rows)
{
    if (!m_watch || !m_days)
        return;
    m_hits.reserve(m_hits.size() + rows.size());
    // Rows without a hit get no entry, and a missing entry is what hitOf and keptRows take as "no
    // hit".
    for (const std::uint32_t row : rows)
        if (std::optional<WatchList::Hit> hit = m_days->watchHit(*m_watch, row))
            m_hits.emplace(row, std::move(*hit));
}

// The three conditions add up: a row has to pass each one that is set. Order is kept, so rows
// given in record order come back in it.
std::vector<std::uint32_t> FinderModel::keptRows(const std::vector<std::uint32_t> &rows) const
{
    // Without a watch list the filter is left out of account, so a term chosen earlier does not
    // empty a plain query's results.
    if (!m_watch || (m_filterTerm.isEmpty() && m_filterClass.isEmpty() && !m_hideWords))
        return rows;
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t row : rows) {
        const auto hit = m_hits.find(row);
        if (hit == m_hits.end())
            continue;
        if (!m_filterTerm.isEmpty() && hit->second.term != m_filterTerm)
            continue;
        if (!m_filterClass.isEmpty() && WatchList::classOf(hit->second.how) != m_filterClass)
            continue;
        if (m_hideWords && hit->second.word)
            continue;
        kept.push_back(row);
    }
    return kept;
}

void FinderModel::setHitFilter(const QString &term, const QString &classWord, bool hideWords)
{
    if (term == m_filterTerm && classWord == m_filterClass && hideWords == m_hideWords)
        return;
    m_filterTerm = term;
    m_filterClass = classWord;
    m_hideWords = hideWords;
    // Filtered from m_found, not from m_rows, so that widening the filter brings back rows a
    // narrower one had dropped. This also restores record order when no sort is set.
    m_rows = keptRows(m_found);
    if (m_sortColumn >= 0 && m_days)
        sortRows();
    resetRows(static_cast<int>(m_rows.size()));
}

QMap<QString, QMap<QString, qint64>> FinderModel::hitCounts() const
{
    QMap<QString, QMap<QString, qint64>> counts;
    // Counts m_hits rather than m_rows, so the numbers stay the same while the filter changes.
    for (const auto &[row, hit] : m_hits)
        ++counts[hit.term][WatchList::classOf(hit.how)];
    return counts;
}

QString FinderModel::nameAt(int row) const
{
    // Row -1, as an invalid index gives it, and rows past the end yield an empty text; callers
    // pass the view's current row unchecked.
    return m_days && row >= 0 && row < rowCount() ? m_days->name(m_rows[static_cast<size_t>(row)])
                                                  : QString();
}

QString FinderModel::dayAt(int row) const
{
    return m_days && row >= 0 && row < rowCount() ? m_days->day(m_rows[static_cast<size_t>(row)])
                                                  : QString();
}

void FinderModel::setFates(std::shared_ptr<const FateIndex> fates)
{
    m_fates = std::move(fates);
    // fateOf asks m_newFates first, so entries left here would hide what the newly read index
    // says.
    m_newFates.clear();
    statusChanged();
}

void FinderModel::addFates(const std::vector<std::pair<std::string, QString>> &fates)
{
    for (const auto &[name, fate] : fates)
        m_newFates[name] = fate;
    statusChanged();
}

void FinderModel::statusChanged()
{
    // The blocks hold the fate texts already composed, so they go before the view is told to ask
    // again.
    forgetBlocks();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, Status), index(rowCount() - 1, Status));
}

QVariant FinderModel::data(const QModelIndex &index, int role) const
{
    // The fate's whole words, registrar and dates, however narrow the column.
    if (role == Qt::ToolTipRole && index.isValid() && index.column() == Status) {
        const QString fate = fateAt(index.row());
        return fate.isEmpty() ? QVariant() : QVariant(visibleComposed(fate));
    }
    return LazyTableModel::data(index, role);
}

QString FinderModel::fateAt(int row) const
{
    return m_days && row >= 0 && row < rowCount() ? fateOf(m_rows[static_cast<size_t>(row)])
                                                  : QString();
}

QString FinderModel::fateOf(std::uint32_t row) const
{
    // Spares the copy and lower-casing of each name while no fates are known at all.
    if (!m_fates && m_newFates.empty())
        return QString();
    // The store keys names by their lower-case A-label, which is how a
    // listing writes them but for the case.
    std::string name(m_days->bytes(row));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Fates told since the index was read win over the index.
    if (const auto found = m_newFates.find(name); found != m_newFates.end())
        return found->second;
    if (m_fates)
        if (const auto found = m_fates->byName.find(name); found != m_fates->byName.end())
            return found->second.text;
    return QString();
}

std::optional<WatchList::Hit> FinderModel::hitAt(int row) const
{
    return m_days && row >= 0 && row < rowCount() ? hitOf(m_rows[static_cast<size_t>(row)])
                                                  : std::nullopt;
}

std::optional<WatchList::Hit> FinderModel::hitOf(std::uint32_t row) const
{
    const auto hit = m_hits.find(row);
    if (hit == m_hits.end())
        return std::nullopt;
    return hit->second;
}

QStringList FinderModel::titles() const
{
    return {QStringLiteral("Name"),   QStringLiteral("Stored"), QStringLiteral("TLD"),
            QStringLiteral("Length"), QStringLiteral("Day"),    QStringLiteral("Status"),
            QStringLiteral("Term"),   QStringLiteral("Class"),  QStringLiteral("How")};
}

// Returns one flat list, ColumnCount values per row in the order of the Column enum: two rows give
// 18 values. A new column needs its place in the enum, in titles and here alike, or later cells
// shift.
std::vector<QVariant> FinderModel::readRows(int first, int count) const
{
    std::vector<QVariant> values;
    if (!m_days)
        return values;
    values.reserve(static_cast<size_t>(count) * ColumnCount);
    for (int i = first; i < first + count && i < static_cast<int>(m_rows.size()); ++i) {
        const std::uint32_t row = m_rows[static_cast<size_t>(i)];
        const std::string_view name = m_days->bytes(row);
        const ShownName shown = shownNameOf(name, m_confusables.get());
        values.emplace_back(shown.forPerson());
        values.emplace_back(visibleText(shown.stored));
        // With a TLD length of 0 the cut starts at the name's end, which substr allows and answers
        // with an empty view.
        values.emplace_back(visibleText(text(name.substr(name.size() - m_days->tldLength(row)))));
        values.emplace_back(readLabelLength(labelOf(*m_days, row)));
        values.emplace_back(m_days->day(row));
        // The fate is composed already, its outside parts escaped.
        values.emplace_back(visibleComposed(fateOf(row)));
        const std::optional<WatchList::Hit> hit = hitOf(row);
        values.emplace_back(hit ? visibleText(hit->term) : QString());
        values.emplace_back(hit ? WatchList::classOf(hit->how) : QString());
        values.emplace_back(hit ? WatchList::howText(hit->how) +
                                      (hit->word ? QStringLiteral(" (word)") : QString())
                                : QString());
    }
    return values;
}

void FinderModel::sort(int column, Qt::SortOrder order)
{
    if (column >= ColumnCount)
        return;
    m_sortColumn = column; // -1: record order
    m_sortOrder = order;
    // The choice is kept even without days, and show applies it when they come.
    if (!m_days)
        return;
    sortRows();
    resetRows(static_cast<int>(m_rows.size()));
}

void FinderModel::sortRows()
{
    if (m_sortColumn < 0) {
        std::sort(m_rows.begin(), m_rows.end()); // rows are numbered in record order
        return;
    }
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // Relies on the enum's order: columns before Status get their keys from the days alone, Status
    // and those after it from fates and hits.
    if (m_sortColumn >= Status) {
        // Keys that are not in the rows are worked out once, not at every
        // comparison.
        std::unordered_map<std::uint32_t, QString> keys;
        keys.reserve(m_rows.size());
        for (const std::uint32_t row : m_rows) {
            if (m_sortColumn == Status) {
                keys.emplace(row, fateOf(row));
            } else {
                const std::optional<WatchList::Hit> hit = hitOf(row);
                keys.emplace(row, !hit                    ? QString()
                                  : m_sortColumn == Term  ? hit->term
                                  : m_sortColumn == Class ? WatchList::classOf(hit->how)
                                                          : WatchList::howText(hit->how));
            }
        }
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](std::uint32_t a, std::uint32_t b) {
            // Descending swaps the operands instead of negating the result, which keeps the
            // comparison strict, as std::stable_sort requires, and leaves equal keys in the order
            // they came in.
            return ascending ? keys.at(a) < keys.at(b) : keys.at(b) < keys.at(a);
        });
        return;
    }
    const OpenDays &days = *m_days;
    // A pair of text and number gives every column the same key type; the half a column does not
    // use is constant. A label of length 7 becomes ("", 7), compared by the number alone. Name and
    // Stored share the default, the bytes as stored.
    const auto key = [&days, column = m_sortColumn](std::uint32_t row) {
        const std::string_view name = days.bytes(row);
        switch (column) {
        case Tld:
            return std::make_pair(name.substr(name.size() - days.tldLength(row)), 0);
        case Length:
            return std::make_pair(std::string_view(), readLabelLength(labelOf(days, row)));
        case Day:
            return std::make_pair(std::string_view(), days.dayIndex(row));
        default:
            return std::make_pair(name, 0);
        }
    };
    // Stable, so equal keys keep record order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        return ascending ? key(a) < key(b) : key(b) < key(a);
    });
}
