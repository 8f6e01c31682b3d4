// The archive's reading: its fates, a query's names (whole, in slices, a
// page the server sorts), kept hits, counts, days and a name's history.
// Its writing (days, fates, hits) is in PostgresArchive.cpp.

#include "PostgresArchive.h"

#include "ArchiveSchema.h"
#include "LibPq.h"
#include "PgConnection.h"

#include "days/DayReader.h"
#include "query/FateIndex.h"
#include "query/PublicSuffix.h"

#include <algorithm>
#include <map>
#include <string>

using Result = PgConnection::Result;

// Fills the caller's index from the server's rows. A null only asks for the fates of all names, an
// empty only asks for none and sends no statement. False comes back with an error set; true with
// an empty index means there was nothing to read, such as an archive without fates.
bool PostgresArchive::readFates(std::shared_ptr<const FateIndex> *fates, QString *error,
                                const std::vector<std::string> *only)
{
    if (!m_db->isOpen() && !open(error))
        return false;
    const LibPq *pq = m_db->pq();
    // The caller's pointer and this one share one index, and the caller's is set before the rows
    // are read. The early return below thus hands back an empty index rather than a null one, and
    // the rows added through index show up on the caller's side.
    auto index = std::make_shared<FateIndex>();
    *fates = index;
    if (!m_schema->hasFates() || (only && only->empty()))
        return true;
    // The names as an array literal, each quoted: a name's bytes are its
    // characters, as the archive keeps them.
    QByteArray names = "{";
    if (only) {
        for (const std::string &name : *only) {
            // A size of 1 is the opening brace alone, so the comma comes before the second name
            // and later ones: a.com and b.com give {"a.com","b.com"}.
            if (names.size() > 1)
                names += ',';
            names += '"';
            // Latin-1 turns each byte into the one character of the same number, which then goes
            // out as UTF-8: the byte 0xE9 becomes U+00E9 and is sent as two bytes. Reading the
            // name as UTF-8 here would ask for another text than the one kept.
            for (const QChar c :
                 QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))) {
                // Inside a quoted array element, a quote would end it and a backslash would
                // swallow the next character, so each gets a backslash before it: a"b is sent as
                // "a\"b".
                if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                    names += '\\';
                names += QString(c).toUtf8();
            }
            names += '"';
        }
    }
    names += '}';
    const char *values[] = {names.constData()};
    // Each name's last fate where the archive keeps it, else worked out
    // from all answers.
    const bool kept = m_schema->hasCurrentFates();
    // DISTINCT ON keeps the first row of each name, so the second form gives the last fate only
    // together with the ORDER BY added below, newest check first. Both forms yield the same four
    // columns in the same order, which the loop reads by number.
    const char *const last = kept
                                 ? "SELECT name, fate, drop_day::text, fate_text"
                                   " FROM tarnwick_fate_now"
                                 : "SELECT DISTINCT ON (name) name, fate, drop_day::text, fate_text"
                                   " FROM tarnwick_fates";
    // The WHERE has to stand between the FROM and the ORDER BY, hence the statement is put
    // together in this order. The kept table needs no sorting, since the rows go into a map by
    // name.
    const QByteArray sql = QByteArray(last) + (only ? " WHERE name = ANY ($1::text[])" : "") +
                           (kept ? "" : " ORDER BY name, checked_at DESC");
    // The parameter is passed only when the text holds $1: the number of values sent must agree
    // with the placeholders in the statement.
    const Result rows =
        only ? m_db->execute(sql.constData(), 1, values) : m_db->execute(sql.constData());
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the fates could not be read"), error,
                            "SELECT on tarnwick_fates");
    for (int row = 0; row < pq->ntuples(rows.get()); ++row) {
        FateIndex::Entry &entry = index->byName[pq->getvalue(rows.get(), row, 0)];
        // A fate word that fateNamed doesn't know is kept as Unknown rather than failing the whole
        // reading, so the name still has an entry with its text.
        entry.fate = fateNamed(QString::fromUtf8(pq->getvalue(rows.get(), row, 1)))
                         .value_or(FateKind::Unknown);
        // libpq gives an empty string for a null column, so a fate without a drop day ends up with
        // an invalid QDate.
        entry.dropDay =
            QDate::fromString(QString::fromUtf8(pq->getvalue(rows.get(), row, 2)), Qt::ISODate);
        entry.text = QString::fromUtf8(pq->getvalue(rows.get(), row, 3));
    }
    return true;
}

namespace
{
// The parameters of a statement: the given ones, then the filter's.
std::vector<QByteArray> parametersWith(std::vector<QByteArray> parameters,
                                       const NameQuery::SqlFilter &filter)
{
    // The order is a contract with checkedFilter: the filter's placeholders were numbered from its
    // firstParameter, so the given values must be exactly one fewer than that number. With two
    // dates given, the filter starts at $3; with the four values of a slice, at $5.
    for (const QString &parameter : filter.parameters)
        parameters.push_back(parameter.toUtf8());
    return parameters;
}

// The pointers borrow the byte arrays' own memory. The vector passed in must outlive the result
// and stay unchanged until the statement has run, so callers keep both as locals side by side and
// never pass a temporary.
std::vector<const char *> valuesOf(const std::vector<QByteArray> &parameters)
{
    std::vector<const char *> values;
    for (const QByteArray &parameter : parameters)
        values.push_back(parameter.constData());
    return values;
}
} // namespace

// Builds the SQL form of the query and has the server try its patterns before a statement uses
// them. False means either a failed connection or a pattern the server refuses; m_queryRefused
// tells the two apart, and page and beginReading reset it before they call this.
bool PostgresArchive::checkedFilter(const NameQuery &query, bool fatesJoined, int firstParameter,
                                    NameQuery::SqlFilter *filter, QString *error)
{
    const LibPq *pq = m_db->pq();
    NameQuery::SqlColumns columns{QStringLiteral("d.name"),
                                  QStringLiteral("d.label"),
                                  QStringLiteral("d.tld"),
                                  QStringLiteral("d.label_length"),
                                  QString(),
                                  QString()};
    // The alias f exists only in a statement that joins the fates. Without the join the two column
    // names stay empty, so that the condition is not built on columns the statement lacks.
    if (fatesJoined) {
        columns.fate = QStringLiteral("f.fate");
        columns.dropDay = QStringLiteral("f.drop_day");
    }
    *filter = query.sqlFilter(columns, firstParameter);
    // A pattern goes to the server only once the server has read it too.
    for (qsizetype i = 0; i < filter->regexes.size(); ++i) {
        // Matching the pattern against an empty text makes the server compile it without touching
        // a table. A bad pattern fails here with a message about the term, not later in the midst
        // of a long reading.
        const QByteArray pattern = filter->regexes.at(i).toUtf8();
        const char *values[] = {pattern.constData()};
        const Result checked = m_db->execute("SELECT '' ~* $1", 1, values);
        if (pq->resultStatus(checked.get()) != PGRES_TUPLES_OK) {
            // A stop asked for, or no result at all, says nothing about the pattern, so this goes
            // the ordinary way of failure and leaves m_queryRefused false.
            if (m_db->stopped() || !checked)
                return m_db->failed(checked.get(), QString(), error);
            // A failed check on a live connection means the server read the pattern and refused
            // it. On a dead one the pattern is not to blame, so the failure is marked as the
            // server's instead.
            const bool lost = !m_db->connected();
            if (lost)
                m_db->setServerFailed();
            // Set only where the connection still stands, so a caller can tell a query that needs
            // rewording from a server that needs reaching again.
            m_queryRefused = !lost;
            *error =
                lost ? m_db->failure(QStringLiteral("the connection was lost"))
                     : QStringLiteral("The query term \"%1\" is no regular expression that "
                                      "the archive's server reads: %2")
                           .arg(filter->regexTerms.at(i),
                                QString::fromUtf8(pq->resultErrorMessage(checked.get())).trimmed());
            return false;
        }
    }
    return true;
}

namespace
{
// The names' columns a reading selects, and with fates joined each name's
// last fate beside it: the key is the name lower-cased as the program does
// (ASCII letters only, which the "C" collation's lower() keeps to).
const char *const kReadColumns = "d.name, d.day::text, d.position";
// Starts with a comma because it is appended straight to kReadColumns. Together they fix the
// column numbers: name 0, day 1, position 2, fate 3, drop day 4, fate text 5. fatesOfRows reads
// the last three by number, so a column added before them shifts its indices.
const char *const kFateColumns = ", f.fate, f.drop_day::text, f.fate_text";
// Where each name's fate comes from: for a query that keeps only names
// with a fate, the days' names with fates (read alone where the query has
// no other terms: a range's few such names by day, never its every name);
// else each name's last fate, joined by the name's lower-case form.
QString fatesJoin(const NameQuery &query, bool dayFates)
{
    // With the fates alone, d is already tarnwick_day_fates, so the LATERAL part merely presents
    // d's own columns under the alias f; conditions and column lists can go on saying f.fate.
    // Otherwise the join by day and name drops names without a fate. The first form is valid only
    // while namesTable picks that same table.
    if (query.keepsOnlyNamesWithFates() && dayFates)
        return query.readsOnlyFates()
                   ? QStringLiteral(", LATERAL (SELECT d.fate, d.fate_text, d.drop_day) f")
                   : QStringLiteral(" JOIN tarnwick_day_fates f ON f.day = d.day AND f.name = "
                                    "d.name");
    // The inner join drops names without a fate, which suits a query that keeps none of them. The
    // left join keeps them with null fate columns, since such a query may still want the name.
    return query.keepsOnlyNamesWithFates()
               ? QStringLiteral(" JOIN tarnwick_fate_now f ON f.name = lower(d.name COLLATE \"C\")")
               : QStringLiteral(
                     " LEFT JOIN tarnwick_fate_now f ON f.name = lower(d.name COLLATE \"C\")");
}

// The table the names of table are read from: the days' names with fates
// alone where they hold all the query asks for.
QLatin1String namesTable(const char *table, const NameQuery &query, bool joined, bool dayFates)
{
    // This condition must stay in step with the LATERAL branch of fatesJoin. If only one of them
    // changed, d would lack the fate columns that branch selects, or the fates would be joined to
    // themselves for nothing.
    return QLatin1String(joined && dayFates && query.keepsOnlyNamesWithFates() &&
                                 query.readsOnlyFates()
                             ? "tarnwick_day_fates"
                             : table);
}
} // namespace

// The place of a table in this list is also what readSlice keeps as a position's source, so the
// order must be the same from one slice to the next. The list may be empty, for a query of zone
// names on an archive without zone days; the readers then loop over nothing and succeed.
std::vector<const char *> PostgresArchive::tablesOf(const NameQuery &query) const
{
    // In the order a folder's days are read: the listing's, then the names
    // zones gained, then those they lost. An archive that keeps no zone
    // days holds none of theirs.
    std::vector<const char *> tables;
    // The sources are bits, so one query may ask for several kinds of day at once, and each bit is
    // tested by itself.
    const unsigned sources = query.daySources();
    if (sources & NameQuery::Listed)
        tables.push_back("tarnwick_domains");
    if (m_schema->hasZoneDays()) {
        if (sources & NameQuery::ZoneAdded)
            tables.push_back(ArchiveSchema::kZoneAddedTable);
        if (sources & NameQuery::ZoneRemoved)
            tables.push_back(ArchiveSchema::kZoneRemovedTable);
    }
    return tables;
}

// selectOf asks this for both the table and the join, which keeps the two choices in agreement.
// The table's text is compared, not its pointer, so an equal name from another literal counts too.
bool PostgresArchive::dayFatesOf(const char *table) const
{
    // The days' names with fates are kept of the listing's names only.
    return m_schema->hasFateDays() && qstrcmp(table, "tarnwick_domains") == 0;
}

namespace
{
// An array literal of texts, each quoted.
QByteArray textArray(const QStringList &texts)
{
    // Two days give {"2024-05-01","2024-05-02"}, and an empty list gives {}, which = ANY matches
    // with nothing. Quotes and backslashes are escaped so that a text can't end its own element
    // early.
    QByteArray array = "{";
    for (const QString &text : texts) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (const QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                array += '\\';
            array += QString(c).toUtf8();
        }
        array += '"';
    }
    return array + '}';
}
} // namespace

// Appends the day and stamp of each kept day in the range, both ends included, and does not clear
// the list first. The rows have no set order. An archive without the table succeeds and adds
// nothing.
bool PostgresArchive::keptHitDays(const QString &list, const QDate &first, const QDate &last,
                                  std::vector<std::pair<QString, std::string>> *days,
                                  QString *error)
{
    const LibPq *pq = m_db->pq();
    if (!m_db->isOpen() && !open(error))
        return false;
    const QByteArray id = list.toUtf8();
    const QByteArray from = first.toString(Qt::ISODate).toUtf8();
    const QByteArray to = last.toString(Qt::ISODate).toUtf8();
    const char *values[] = {id.constData(), from.constData(), to.constData()};
    // No table: nobody has kept hits yet.
    const Result there = m_db->execute("SELECT to_regclass('tarnwick_watch_days') IS NOT NULL");
    if (pq->resultStatus(there.get()) != PGRES_TUPLES_OK)
        return m_db->failed(there.get(), QStringLiteral("its tables cannot be looked up"), error);
    // to_regclass yields null for a missing table where a plain SELECT would raise an error, so
    // the lookup itself succeeds either way. A boolean arrives as the text t or f.
    if (qstrcmp(pq->getvalue(there.get(), 0, 0), "t") != 0)
        return true;
    const Result rows = m_db->execute("SELECT day::text, stamp FROM tarnwick_watch_days WHERE"
                                      " list = $1 AND day BETWEEN $2::date AND $3::date",
                                      3, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the kept hits could not be read"), error,
                            "SELECT on tarnwick_watch_days");
    for (int row = 0; row < pq->ntuples(rows.get()); ++row)
        days->emplace_back(QString::fromUtf8(pq->getvalue(rows.get(), row, 0)),
                           std::string(pq->getvalue(rows.get(), row, 1)));
    return true;
}

// Hands the kept hits of the asked days to record, one call a hit, by day and then in their kept
// order. Unlike keptHitDays it doesn't look for the table first, so a missing one is reported as a
// failure; the days are best taken from what that method found.
bool PostgresArchive::readKeptHits(const QString &list, const QStringList &days,
                                   const KeptHitRecord &record, QString *error)
{
    const LibPq *pq = m_db->pq();
    if (!m_db->isOpen() && !open(error))
        return false;
    const QByteArray id = list.toUtf8();
    const QByteArray asked = textArray(days);
    const char *values[] = {id.constData(), asked.constData()};
    const Result rows = m_db->execute(
        "SELECT day::text, name, term, how, word FROM tarnwick_watch_hits WHERE list = $1 AND"
        " day = ANY ($2::date[]) ORDER BY day, ordinal",
        2, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the kept hits could not be read"), error,
                            "SELECT on tarnwick_watch_hits");
    // One scratch string serves all rows, so a name's bytes may rest on it only until the next row
    // is read.
    std::string nameScratch;
    for (int row = 0; row < pq->ntuples(rows.get()); ++row) {
        KeptHit hit;
        hit.name = DayReader::bytesOfText(textAt(rows.get(), row, 1), nameScratch);
        hit.term = QString::fromUtf8(pq->getvalue(rows.get(), row, 2));
        hit.how = QByteArray(pq->getvalue(rows.get(), row, 3)).toInt();
        hit.word = qstrcmp(pq->getvalue(rows.get(), row, 4), "t") == 0;
        // The day is a view into the result's memory, which is freed when this method returns. A
        // receiver that wants to keep it must copy it.
        record(textAt(rows.get(), row, 0), std::move(hit));
    }
    return true;
}

// Has the server sort and cut one page of names. True with paged still false means this way
// doesn't suit the query or the archive, and the caller must read otherwise; false means an error.
// Names that read otherwise than their bytes are fetched whole and matched here, while the plain
// ones are counted by group and only the needed stretch is fetched. Merging the two parts is left
// to the caller, and paged is set last, after each step has succeeded.
bool PostgresArchive::page(const QDate &first, const QDate &last, const NameQuery &query,
                           PageOrder order, bool descending, qint64 offset, qint64 limit,
                           std::size_t mostApart, ServerPage *page, bool *paged, QString *error)
{
    m_queryRefused = false;
    *paged = false;
    const LibPq *pq = m_db->pq();
    if (!m_db->isOpen() && !open(error))
        return false;
    // The listing's names only: a zone's day is read and sorted by the desk.
    if (!m_schema->hasTables() || !m_schema->hasReadFormsIndex() ||
        query.daySources() != NameQuery::Listed)
        return true;
    // The names' own table, with each name's fate where the query reads
    // fates (the page's counts read the names' TLD and length).
    const bool joined = fatesJoined(query);
    // The query reads fates that the server can't join here, either because the archive doesn't
    // keep last fates or because the query already carries its own. The server then couldn't sort
    // out the names, so no page is made.
    if (query.needsFates() && !joined)
        return true;
    NameQuery::SqlFilter filter;
    if (!checkedFilter(query, joined, 3, &filter, error))
        return false;
    // The plain names are counted and cut by the server and not matched again here. A condition
    // that lets through more than the query keeps would make the counts and offsets wrong.
    if (!filter.exact)
        return true;
    // The names' own table stays in front even for a query that reads only fates, as the counts
    // need columns of it. That is why the join is written out here and fatesJoin is asked with
    // false, which never gives its LATERAL form.
    const QString from =
        QStringLiteral("tarnwick_domains d") +
        (!joined ? QString()
         : query.keepsOnlyNamesWithFates() && m_schema->hasFateDays()
             ? QStringLiteral(" JOIN tarnwick_day_fates f ON f.day = d.day AND f.name = d.name")
             : fatesJoin(query, false));
    // The joined fates have a name column too, so the bare name would be ambiguous. The
    // replacement is textual and hits each occurrence of name in the condition, so the condition
    // may use that word for the column alone.
    const QString apartCondition = QString::fromLatin1(ArchiveSchema::kReadFormsCondition)
                                       .replace(QLatin1String("name"), QLatin1String("d.name"));
    const std::vector<QByteArray> parameters = parametersWith(
        {first.toString(Qt::ISODate).toUtf8(), last.toString(Qt::ISODate).toUtf8()}, filter);
    const std::vector<const char *> values = valuesOf(parameters);
    // The statements below share one list of parameters, so $1 and $2 are the range's ends in each
    // and the filter's own start at $3.
    const auto run = [&](const QString &sql) {
        return m_db->execute(sql.toUtf8().constData(), static_cast<int>(values.size()),
                             values.data());
    };
    // The few that read otherwise, through their own index; matched here.
    {
        // One row more than allowed is asked for, which tells a full set from an overflowing one
        // without counting: with mostApart 1000 the limit is 1001, and a 1001st row means too
        // many.
        const Result read = run(
            QStringLiteral("SELECT %1%2 FROM %3 WHERE d.day BETWEEN $1::date AND $2::date AND %4 "
                           "AND (%5) ORDER BY d.day, d.position LIMIT %6")
                .arg(QLatin1String(kReadColumns), QLatin1String(joined ? kFateColumns : ""), from,
                     apartCondition, filter.condition)
                .arg(static_cast<qulonglong>(mostApart) + 1));
        if (pq->resultStatus(read.get()) != PGRES_TUPLES_OK)
            return m_db->failed(read.get(), QStringLiteral("the names could not be read"), error,
                                "SELECT on tarnwick_domains");
        // Too many names to match and merge here. Nothing has been added to the page yet, and
        // paged is still false.
        if (static_cast<std::size_t>(pq->ntuples(read.get())) > mostApart)
            return true;
        // A copy, because the fates are set on it while the caller's query is const.
        NameQuery matching = query;
        PublicSuffix suffixes;
        std::string lowered;
        std::string nameScratch;
        // The fates of all rows go into the index before the first name is matched, since matching
        // looks them up there. Without the join the query reads no fates, as the check above made
        // sure.
        if (joined) {
            auto fates = std::make_shared<FateIndex>();
            fatesOfRows(read.get(), lowered, nameScratch, fates.get());
            matching.setFates(fates);
        }
        for (int row = 0; row < pq->ntuples(read.get()); ++row) {
            const std::string_view name =
                DayReader::bytesOfText(textAt(read.get(), row, 0), nameScratch);
            // The name is copied into the page, because the view rests on the result or the
            // scratch string, and both are gone at the end of this block.
            if (matching.matches(name, suffixes, lowered))
                page->apart.push_back({std::string(name),
                                       QString::fromLatin1(pq->getvalue(read.get(), row, 1)),
                                       QByteArray(pq->getvalue(read.get(), row, 2)).toLongLong()});
        }
    }
    // Takes the same range with the apart condition negated, so no name falls into both parts and
    // none is counted twice.
    const QString plain = QStringLiteral("d.day BETWEEN $1::date AND $2::date AND NOT %1 AND (%2)")
                              .arg(apartCondition, filter.plainCondition);
    {
        // Grouping by TLD and label length gives the caller both breakdowns and the total from one
        // statement. Three names of com with length 5 and two of net with length 5 make two groups
        // and a plainTotal of 5.
        const Result counted =
            run(QStringLiteral("SELECT d.tld, d.label_length, count(*) FROM %1 WHERE %2 GROUP BY "
                               "1, 2")
                    .arg(from, plain));
        if (pq->resultStatus(counted.get()) != PGRES_TUPLES_OK)
            return m_db->failed(counted.get(), QStringLiteral("the names could not be counted"),
                                error, "SELECT on tarnwick_domains");
        for (int row = 0; row < pq->ntuples(counted.get()); ++row) {
            const qint64 count = QByteArray(pq->getvalue(counted.get(), row, 2)).toLongLong();
            page->plainCounts[{std::string(pq->getvalue(counted.get(), row, 0)),
                               QByteArray(pq->getvalue(counted.get(), row, 1)).toInt()}] += count;
            page->plainTotal += count;
        }
    }
    // Sorted as the program sorts: by the key, then in record order; the
    // TLD as the name holds it, names by their bytes.
    const QString key = order == PageOrder::Name     ? QStringLiteral("d.name COLLATE \"C\"")
                        : order == PageOrder::Tld    ? QStringLiteral("right(d.name, d.tld_length) "
                                                                         "COLLATE \"C\"")
                        : order == PageOrder::Length ? QStringLiteral("d.label_length")
                        : order == PageOrder::Day    ? QStringLiteral("d.day")
                                                     : QString();
    // The page's names are among the names that read as their bytes from
    // offset less those apart on: however the apart ones fall, none of
    // those before comes into the page.
    page->plainFrom = std::max<qint64>(0, offset - static_cast<qint64>(page->apart.size()));
    // Covers the page itself and the shift before it. With offset 100, limit 50 and 8 apart,
    // plainFrom is 92 and 58 rows are read; with offset 5 and 8 apart, plainFrom stops at 0 and 55
    // rows are read.
    const qint64 rows = offset + limit - page->plainFrom;
    // When plainFrom lies at or past the plain names' end, the page can hold apart names at most.
    // The statement is spared and the page still counts as made.
    if (rows > 0 && page->plainFrom < page->plainTotal) {
        // Day and position always follow the key, so names with equal keys have one fixed order
        // and neighbouring pages neither repeat nor skip a name. DESC applies to the key alone:
        // ties stay in record order, and without a key descending changes nothing here.
        const Result read =
            run(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4d.day, d.position OFFSET %5 "
                               "LIMIT %6")
                    .arg(QLatin1String(kReadColumns), from, plain,
                         key.isEmpty() ? QString()
                                       : key + (descending ? QStringLiteral(" DESC, ")
                                                           : QStringLiteral(", ")))
                    .arg(page->plainFrom)
                    .arg(rows));
        if (pq->resultStatus(read.get()) != PGRES_TUPLES_OK)
            return m_db->failed(read.get(), QStringLiteral("the names could not be read"), error,
                                "SELECT on tarnwick_domains");
        std::string nameScratch;
        for (int row = 0; row < pq->ntuples(read.get()); ++row)
            page->plain.push_back(
                {std::string(DayReader::bytesOfText(textAt(read.get(), row, 0), nameScratch)),
                 QString::fromLatin1(pq->getvalue(read.get(), row, 1)),
                 QByteArray(pq->getvalue(read.get(), row, 2)).toLongLong()});
    }
    *paged = true;
    return true;
}

// Two answers in one: a false return means the archive couldn't be opened and keeps says nothing,
// while true with keeps false means it was asked and has no table of last fates.
bool PostgresArchive::keepsCurrentFates(bool *keeps, QString *error)
{
    *keeps = false;
    if (!m_db->isOpen() && !open(error))
        return false;
    *keeps = m_schema->hasCurrentFates();
    return true;
}

// True when the query reads fates, hasn't been given them by the caller, and the archive keeps
// each name's last one. The columns selected, the join and the way the rows are read all hang on
// this one answer, so it is worked out once a reading and passed along.
bool PostgresArchive::fatesJoined(const NameQuery &query) const
{
    return query.needsFates() && !query.hasFates() && m_schema->hasCurrentFates();
}

// Replaces the index's content with the fates of these rows. The rows must have been selected with
// kReadColumns and kFateColumns, as the columns are read by number. Both strings are scratch space
// that is overwritten, so views into them taken before the call no longer hold.
void PostgresArchive::fatesOfRows(const PGresult *rows, std::string &lowered,
                                  std::string &nameScratch, FateIndex *fates) const
{
    const LibPq *pq = m_db->pq();
    fates->byName.clear();
    for (int row = 0; row < pq->ntuples(rows); ++row) {
        // A null fate comes from the left join: the name has none. It gets no entry, which differs
        // from an entry whose fate is Unknown.
        if (pq->getisnull(rows, row, 3))
            continue;
        // The key is the lower-case form that the join compares by, so Shop.COM is entered as
        // shop.com. lowered is a string of its own, as the bytes may rest on the result and must
        // not be changed there.
        lowered = DayReader::bytesOfText(textAt(rows, row, 0), nameScratch);
        lowerNameBytes(lowered);
        FateIndex::Entry &entry = fates->byName[lowered];
        entry.fate =
            fateNamed(QString::fromUtf8(pq->getvalue(rows, row, 3))).value_or(FateKind::Unknown);
        entry.dropDay =
            QDate::fromString(QString::fromUtf8(pq->getvalue(rows, row, 4)), Qt::ISODate);
        entry.text = QString::fromUtf8(pq->getvalue(rows, row, 5));
    }
}

// Does what read and readSlice have in common before their first statement. There are three
// outcomes: false with an error, true with reading left empty when there are no tables, and true
// with reading filled. Callers must test for the empty one before they use it. firstParameter is
// the number of the first placeholder the filter may take.
bool PostgresArchive::beginReading(const NameQuery &query, int firstParameter,
                                   std::optional<NameReading> *reading, QString *error)
{
    m_queryRefused = false;
    if (!m_db->isOpen() && !open(error))
        return false;
    // An archive nobody has loaded yet holds no names.
    if (!m_schema->hasTables())
        return true;
    // fate: and drops: read the archive's own fates: each name's last one
    // joined to it where the archive keeps them, else all of them first.
    NameReading begun{query, fatesJoined(query), {}, std::make_shared<FateIndex>()};
    // Skipped when the caller already gave the query its fates, so a reading in many slices
    // needn't fetch all of them again for each slice.
    if (!begun.joined && query.needsFates() && !query.hasFates()) {
        std::shared_ptr<const FateIndex> fates;
        if (!readFates(&fates, error))
            return false;
        // Set on the reading's own copy; the caller's query stays as it was.
        begun.matching.setFates(std::move(fates));
    }
    if (!checkedFilter(query, begun.joined, firstParameter, &begun.filter, error))
        return false;
    // Filled only after the patterns have passed, so a refused query never leaves a half-made
    // reading behind.
    reading->emplace(std::move(begun));
    return true;
}

// Gives a SELECT without an order, so that a caller can add its own or join two of them with UNION
// ALL. $1 and $2 are taken by the range. The condition follows an AND, so one with an OR in it
// must bring its own brackets. All pieces go in through a single arg call, which doesn't look for
// place markers within the inserted text.
QString PostgresArchive::selectOf(const char *table, const NameQuery &query,
                                  const NameReading &reading, const QString &condition) const
{
    return QStringLiteral("SELECT %1%2 FROM %3 d%4 WHERE d.day BETWEEN $1::date AND $2::date "
                          "AND %5")
        .arg(QLatin1String(kReadColumns), QLatin1String(reading.joined ? kFateColumns : ""),
             namesTable(table, query, reading.joined, dayFatesOf(table)),
             reading.joined ? fatesJoin(query, dayFatesOf(table)) : QString(), condition);
}

// Must run after each fetch and before the batch's first name is matched, for the index holds one
// batch at a time and is refilled in place. Without the join the query keeps the fates it was
// given before.
void PostgresArchive::takeBatchFates(const pg_result *rows, NameReading *reading,
                                     std::string &lowered, std::string &nameScratch) const
{
    // A batch's names come with their fates: the query reads those.
    if (!reading->joined)
        return;
    fatesOfRows(rows, lowered, nameScratch, reading->batchFates.get());
    reading->matching.setFates(reading->batchFates);
}

// Takes the length from libpq instead of searching for the closing zero. The view points into the
// result and holds only as long as that result lives.
std::string_view PostgresArchive::textAt(const pg_result *rows, int row, int column) const
{
    const LibPq *pq = m_db->pq();
    return {pq->getvalue(rows, row, column), static_cast<size_t>(pq->getlength(rows, row, column))};
}

// Walks the whole range through a server-side cursor inside a read-only transaction, one table
// after the other, and hands each matching name with its day to record. The name and day are views
// for the length of that call. Record returning false ends the reading early, which counts as
// success.
bool PostgresArchive::read(const QDate &first, const QDate &last, const NameQuery &query,
                           const Record &record, QString *error)
{
    const LibPq *pq = m_db->pq();
    std::optional<NameReading> reading;
    if (!beginReading(query, 3, &reading, error))
        return false;
    // No tables, so no names: a success without a call of record.
    if (!reading)
        return true;
    const NameQuery::SqlFilter &filter = reading->filter;
    // A text term's names with an A-label are read apart, through the
    // partial index of them, and its other names through the label's
    // trigram index: said as one condition with OR, the server would read
    // every name of the range.
    const auto select = [&](const char *table, const QString &condition) {
        // The brackets keep an OR within the condition from breaking out of the range's AND, which
        // would let in names of other days.
        return selectOf(table, query, *reading, QLatin1Char('(') + condition + QLatin1Char(')'));
    };
    const std::vector<QByteArray> parameters = parametersWith(
        {first.toString(Qt::ISODate).toUtf8(), last.toString(Qt::ISODate).toUtf8()}, filter);
    const std::vector<const char *> values = valuesOf(parameters);
    // Every row is read: the plan is chosen for all of them, not the first.
    if (!m_db->exec("BEGIN READ ONLY", error) ||
        !m_db->exec("SET LOCAL cursor_tuple_fraction = 1", error))
        return false;
    PublicSuffix suffixes;
    std::string lowered;
    std::string nameScratch;
    for (const char *table : tablesOf(query)) {
        // The two halves test the same strpos for 0 and for more than 0, so no name comes twice
        // and UNION ALL needs no search for duplicates. An order over a union can name output
        // columns only, hence 2 and 3, the day and the position; a day's ISO text sorts as the day
        // itself does. The single SELECT can use d's columns.
        const QByteArray sql =
            (QStringLiteral("DECLARE tarnwick_read NO SCROLL CURSOR FOR ") +
             (filter.readFormsApart
                  ? QString(select(table, QStringLiteral("strpos(d.label, 'xn--') = 0 AND ") +
                                              filter.plainCondition) +
                            QStringLiteral(" UNION ALL ") +
                            select(table, QStringLiteral("strpos(d.label, 'xn--') > 0 AND ") +
                                              filter.readFormCondition) +
                            QStringLiteral(" ORDER BY 2, 3"))
                  : QString(select(table, filter.condition) +
                            QStringLiteral(" ORDER BY d.day, d.position"))))
                .toUtf8();
        // Declaring a cursor returns no rows, so success is PGRES_COMMAND_OK here, while the
        // fetches below answer with PGRES_TUPLES_OK.
        const Result declared =
            m_db->execute(sql.constData(), static_cast<int>(values.size()), values.data());
        if (pq->resultStatus(declared.get()) != PGRES_COMMAND_OK)
            return m_db->failed(declared.get(), QStringLiteral("the names could not be read"),
                                error, QByteArray("SELECT on ").append(table).constData());
        for (;;) {
            // Rows come in batches so that the client never holds a whole range in memory. Each
            // batch's result is freed before the next turn of the loop.
            const Result rows = m_db->execute("FETCH FORWARD 20000 FROM tarnwick_read");
            if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
                return m_db->failed(rows.get(), QStringLiteral("the names could not be read"),
                                    error);
            // Comes before the names are taken, since it overwrites nameScratch and the matching
            // below needs this batch's fates.
            takeBatchFates(rows.get(), &*reading, lowered, nameScratch);
            const int count = pq->ntuples(rows.get());
            for (int row = 0; row < count; ++row) {
                const std::string_view name =
                    DayReader::bytesOfText(textAt(rows.get(), row, 0), nameScratch);
                // The server's condition keeps every name the query keeps,
                // and perhaps more: each is matched here too.
                if (!reading->matching.matches(name, suffixes, lowered))
                    continue;
                // The receiver has had enough. The rollback ends the transaction and its cursor
                // with it, leaving the connection ready for the next statement, and nothing was
                // written that could be lost.
                if (!record(name, textAt(rows.get(), row, 1))) {
                    m_db->rollback();
                    return true;
                }
            }
            // The end is known by an empty batch, not a short one: 45000 rows come as 20000,
            // 20000, 5000 and then 0.
            if (count == 0)
                break;
        }
        // The next table's cursor has the same name, and declaring it while this one is open would
        // fail.
        if (!m_db->exec("CLOSE tarnwick_read", error))
            return false;
    }
    return m_db->exec("COMMIT", error);
}

// Reads at most most rows after a position and reports how far it came. read counts the rows
// looked at, not the names handed on, so a slice may give few names or none and still have moved
// ahead. The caller passes reached back as after; once its source equals the number of tables, the
// range is read out.
bool PostgresArchive::readSlice(const QDate &first, const QDate &last, const NameQuery &query,
                                const ReadPosition &after, int most, const Record &record,
                                ReadPosition *reached, int *read, QString *error)
{
    *read = 0;
    const LibPq *pq = m_db->pq();
    // Each name's last fate comes with it where the archive keeps them;
    // else the caller gave the query every fate, or this slice reads them.
    std::optional<NameReading> reading;
    if (!beginReading(query, 5, &reading, error))
        return false;
    // read stays 0 and reached is left as the caller had it.
    if (!reading)
        return true;
    // The next names in record order after where the last slice stopped: a
    // statement of its own each time, so that nothing is held on the
    // server between slices. A kind of day read to its end, the next goes on.
    const std::vector<const char *> tables = tablesOf(query);
    PublicSuffix suffixes;
    std::string lowered;
    std::string nameScratch;
    ReadPosition at = after;
    *reached = after;
    // reached and at are equal at the start of each turn, so a statement that gives no rows leaves
    // the position where it was.
    while (at.source < tables.size() && *read < most) {
        const char *const table = tables[at.source];
        const int limit = most - *read;
        // The pair is compared as a whole: after 2024-05-01 and position 7 come position 8 of that
        // day and then the days that follow. The position must therefore be unique within a day,
        // or names sharing it could be passed over at a slice's edge.
        const QByteArray sql =
            (selectOf(table, query, *reading,
                      QStringLiteral("(d.day, d.position) > ($3::date, $4::bigint) AND (%1)")
                          .arg(reading->filter.condition)) +
             QStringLiteral(" ORDER BY d.day, d.position LIMIT %1").arg(limit))
                .toUtf8();
        // Without a day the table is read from its start: the pair is then the first day and -1,
        // so that position 0 is greater and comes along. The four values before the filter's match
        // the 5 given to beginReading.
        const std::vector<QByteArray> parameters = parametersWith(
            {first.toString(Qt::ISODate).toUtf8(), last.toString(Qt::ISODate).toUtf8(),
             (at.day.isValid() ? at.day : first).toString(Qt::ISODate).toUtf8(),
             QByteArray::number(at.day.isValid() ? at.position : -1)},
            reading->filter);
        const std::vector<const char *> values = valuesOf(parameters);
        const Result rows =
            m_db->execute(sql.constData(), static_cast<int>(values.size()), values.data());
        if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
            return m_db->failed(rows.get(), QStringLiteral("the names could not be read"), error,
                                QByteArray("SELECT on ").append(table).constData());
        takeBatchFates(rows.get(), &*reading, lowered, nameScratch);
        const int count = pq->ntuples(rows.get());
        for (int row = 0; row < count; ++row) {
            // The position moves on before the name is matched, so names the query doesn't keep
            // are passed for good and the next slice doesn't read them again.
            const std::string_view day = textAt(rows.get(), row, 1);
            *reached = {QDate::fromString(
                            QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size())),
                            Qt::ISODate),
                        QByteArray(pq->getvalue(rows.get(), row, 2)).toLongLong(), at.source};
            ++*read;
            const std::string_view name =
                DayReader::bytesOfText(textAt(rows.get(), row, 0), nameScratch);
            // When record stops the slice, this name has already been handed over and reached
            // points at it, so going on from there doesn't repeat it.
            if (reading->matching.matches(name, suffixes, lowered) && !record(name, day))
                return true;
        }
        at = *reached;
        // Fewer rows than asked for means the table is read out, so the next one starts afresh.
        // With most 1000 and 300 rows here, source goes up by one and the next limit is 700. A
        // table that ends exactly at the limit is noticed by the next slice, which gets no rows
        // and moves on.
        if (count < limit) {
            at = {QDate(), -1, at.source + 1};
            *reached = at;
        }
    }
    return true;
}

// Adds up the kept counts of the days instead of counting names. A count of -1 with a true return
// means the archive keeps no such counts and the number is unknown; 0 is a real answer.
bool PostgresArchive::countNames(const QDate &first, const QDate &last, qint64 *count,
                                 QString *error)
{
    *count = -1;
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasTables()) {
        *count = 0;
        return true;
    }
    if (!m_schema->hasDayCounts())
        return true;
    const LibPq *pq = m_db->pq();
    const QByteArray from = first.toString(Qt::ISODate).toUtf8();
    const QByteArray to = last.toString(Qt::ISODate).toUtf8();
    const char *values[] = {from.constData(), to.constData()};
    // The sum over no rows is null, which coalesce turns into 0, so a range without days reads as
    // no names rather than as an empty text.
    const Result rows = m_db->execute("SELECT coalesce(sum(names), 0) FROM tarnwick_day_names"
                                      " WHERE day BETWEEN $1::date AND $2::date",
                                      2, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the days' counts could not be read"), error,
                            "SELECT on tarnwick_day_names");
    *count = QByteArray(pq->getvalue(rows.get(), 0, 0)).toLongLong();
    return true;
}

// Appends the listing's days that hold the name, oldest first, without clearing the list. The name
// must come in lower case already: it is compared with the lower-cased column and isn't lowered
// here, despite the local's name.
bool PostgresArchive::daysOf(const QString &name, QStringList *days, QString *error)
{
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasTables())
        return true;
    const LibPq *pq = m_db->pq();
    const std::string lowered = name.toStdString();
    PublicSuffix suffixes;
    // The label is cut out with the same suffix rules the program uses elsewhere, so that it can
    // be compared with the label column as well as the whole name. Both conditions must hold for a
    // row to count.
    const NameParts parts(lowered, suffixes.tldLength(lowered));
    const QByteArray label(parts.label.data(), static_cast<qsizetype>(parts.label.size()));
    const QByteArray whole = name.toUtf8();
    const char *values[] = {label.constData(), whole.constData()};
    // Lower-cased as the program does (ASCII letters only), which the index
    // of the names' lower-case form serves where the archive has it.
    const Result rows = m_db->execute("SELECT DISTINCT day::text FROM tarnwick_domains WHERE"
                                      " label = $1 AND lower(name COLLATE \"C\") = $2 ORDER BY 1",
                                      2, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the names could not be read"), error,
                            "SELECT on tarnwick_domains");
    for (int row = 0; row < pq->ntuples(rows.get()); ++row)
        days->append(QString::fromLatin1(pq->getvalue(rows.get(), row, 0)));
    return true;
}

namespace
{
// The days a table holds, from one to the next along its index on the day:
// a step a day, where DISTINCT would read every name of the year.
std::string daysAlong(const std::string &table)
{
    // Starts at the smallest day and asks again and again for the smallest one after it. Days 1, 2
    // and 4 give 1, 2, 4 and then null, which ends the recursion and is left out at the end. The
    // outer brackets let two of these stand in a UNION or take an ORDER BY. The table's name goes
    // into the text as it is, so it must be a fixed name from the code.
    return "(WITH RECURSIVE held (day) AS (SELECT min(day) FROM " + table +
           " UNION ALL SELECT (SELECT min(day) FROM " + table +
           " WHERE day > held.day) FROM held WHERE held.day IS NOT NULL)"
           " SELECT day::text FROM held WHERE day IS NOT NULL)";
}
} // namespace

// Gives the days of the listing and of the zones as one sorted list without repeats. The list is
// cleared first, so an archive without tables leaves it empty.
bool PostgresArchive::days(QStringList *days, QString *error)
{
    const LibPq *pq = m_db->pq();
    days->clear();
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasTables())
        return true;
    // The days' counts where the archive keeps them; else along the index.
    const std::string along = daysAlong("tarnwick_domains") + " ORDER BY 1";
    const Result result =
        m_db->execute(m_schema->hasDayCounts() ? "SELECT day::text FROM tarnwick_day_names WHERE "
                                                 "names > 0 ORDER BY day"
                                               : along.c_str());
    if (pq->resultStatus(result.get()) != PGRES_TUPLES_OK)
        return m_db->failed(result.get(), QStringLiteral("its days could not be read"), error,
                            "SELECT on tarnwick_domains");
    days->clear();
    for (int row = 0; row < pq->ntuples(result.get()); ++row)
        days->append(QString::fromUtf8(pq->getvalue(result.get(), row, 0)));
    // A list of its own, because zoneDays clears the one it is given and would wipe the listing's
    // days.
    QStringList zones;
    if (!zoneDays(&zones, error))
        return false;
    // The days are ISO texts, so sorting them as text sorts them by date. Without zone days the
    // list is already in order from the server.
    if (!zones.isEmpty()) {
        *days += zones;
        days->sort();
        days->removeDuplicates();
    }
    return true;
}

// A role that may not read the zones' tables gets an empty list and success, not an error, so days
// still works for it.
bool PostgresArchive::zoneDays(QStringList *days, QString *error)
{
    days->clear();
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->mayReadZoneDays())
        return true;
    const LibPq *pq = m_db->pq();
    // UNION without ALL drops a day that both tables hold, and the order applies to the joined
    // list.
    const Result result =
        m_db->execute((daysAlong(ArchiveSchema::kZoneAddedTable) + " UNION " +
                       daysAlong(ArchiveSchema::kZoneRemovedTable) + " ORDER BY 1")
                          .c_str());
    if (pq->resultStatus(result.get()) != PGRES_TUPLES_OK)
        return m_db->failed(result.get(), QStringLiteral("its zones' days could not be read"),
                            error, "SELECT on the zones' days");
    for (int row = 0; row < pq->ntuples(result.get()); ++row)
        days->append(QString::fromUtf8(pq->getvalue(result.get(), row, 0)));
    return true;
}

// Gives each day in the range a text that changes when the day's content does, for comparing with
// one kept earlier. It is not meant to be taken apart, and its form depends on what the archive
// keeps.
bool PostgresArchive::dayStamps(const QDate &first, const QDate &last,
                                std::vector<std::pair<QString, std::string>> *stamps,
                                QString *error)
{
    stamps->clear();
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasTables())
        return true;
    const LibPq *pq = m_db->pq();
    const QByteArray from = first.toString(Qt::ISODate).toUtf8();
    const QByteArray to = last.toString(Qt::ISODate).toUtf8();
    const char *values[] = {from.constData(), to.constData()};
    // With kept counts a stamp looks like 1200/3, where the second number can tell apart two
    // states with equally many names. Without them it is the bare number of rows, which takes
    // reading the range's names.
    const Result rows =
        m_db->execute(m_schema->hasDayCounts()
                          ? "SELECT day::text, names || '/' || changes FROM tarnwick_day_names"
                            " WHERE day BETWEEN $1::date AND $2::date AND names > 0 ORDER BY day"
                          : "SELECT day::text, count(*)::text FROM tarnwick_domains"
                            " WHERE day BETWEEN $1::date AND $2::date GROUP BY day ORDER BY day",
                      2, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("its days could not be read"), error,
                            "SELECT on tarnwick_domains");
    for (int row = 0; row < pq->ntuples(rows.get()); ++row)
        stamps->emplace_back(QString::fromUtf8(pq->getvalue(rows.get(), row, 0)),
                             std::string(pq->getvalue(rows.get(), row, 1)));
    // A role let in to the listing's names alone stamps them alone.
    if (!m_schema->mayReadZoneDays())
        return true;
    // A day's stamp is its listing's and its zones' days' together: what a
    // query of any kind read of it changes with either. A zone's day is
    // replaced whole when archived again, so its time of archiving tells.
    const Result zoneRows = m_db->execute(
        "SELECT day::text, string_agg(kind || count || '@' || at, ';' ORDER BY kind) FROM ("
        " SELECT 'a' AS kind, day, count(*) AS count, max(archived_at)::text AS at"
        " FROM tarnwick_zone_added WHERE day BETWEEN $1::date AND $2::date GROUP BY day"
        " UNION ALL SELECT 'r', day, count(*), max(archived_at)::text"
        " FROM tarnwick_zone_removed WHERE day BETWEEN $1::date AND $2::date GROUP BY day) z"
        " GROUP BY day",
        2, values);
    if (pq->resultStatus(zoneRows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(zoneRows.get(), QStringLiteral("its days could not be read"), error,
                            "SELECT on the zones' days");
    // Holds each day's zone part, such as a12@time;r3@time for 12 names gained and 3 lost. The
    // parts are ordered by kind on the server, so the same data gives the same text each time.
    std::map<QString, std::string> zoneStamps;
    for (int row = 0; row < pq->ntuples(zoneRows.get()); ++row)
        zoneStamps[QString::fromUtf8(pq->getvalue(zoneRows.get(), row, 0))] =
            pq->getvalue(zoneRows.get(), row, 1);
    // A day found in both gets the zones' part after a semicolon, as in 1200/3;a12@time, and is
    // taken out of the map. What stays in the map are days the listing doesn't have.
    for (auto &[day, stamp] : *stamps)
        if (const auto zone = zoneStamps.find(day); zone != zoneStamps.end()) {
            stamp += ';' + zone->second;
            zoneStamps.erase(zone);
        }
    // A day of zones alone is a day too, stamped by its zones.
    if (!zoneStamps.empty()) {
        // The leading semicolon stands where the listing's part would be missing, so the stamp
        // changes once the listing gains that day.
        for (auto &[day, stamp] : zoneStamps)
            stamps->emplace_back(day, ";" + stamp);
        // The zones' days were put at the end, so the order by day has to be made again. Each day
        // occurs once, so there are no ties to settle.
        std::sort(stamps->begin(), stamps->end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    return true;
}

// Appends what was told of a name at each check, oldest first, and leaves the list alone if the
// archive keeps no fates. The name is compared exactly, so it must be written as the archive keeps
// it.
bool PostgresArchive::history(const QString &name, std::vector<Told> *told, QString *error)
{
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasFates())
        return true;
    const LibPq *pq = m_db->pq();
    const QByteArray key = name.toUtf8();
    const char *values[] = {key.constData()};
    // The time is turned into UTC text on the server, so it doesn't depend on the session's time
    // zone. A missing drop day becomes an empty text, and libpq gives a null registrar as an empty
    // text too.
    const Result rows = m_db->execute(
        "SELECT to_char(checked_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
        " fate_text, COALESCE(drop_day::text, ''), registrar FROM tarnwick_fates"
        " WHERE name = $1 ORDER BY checked_at",
        1, values);
    if (pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return m_db->failed(rows.get(), QStringLiteral("the fates could not be read"), error,
                            "SELECT on tarnwick_fates");
    for (int row = 0; row < pq->ntuples(rows.get()); ++row)
        told->push_back({QString::fromUtf8(pq->getvalue(rows.get(), row, 0)),
                         QString::fromUtf8(pq->getvalue(rows.get(), row, 1)),
                         QString::fromUtf8(pq->getvalue(rows.get(), row, 2)),
                         QString::fromUtf8(pq->getvalue(rows.get(), row, 3))});
    return true;
}
