/*
 * Answers the desk's questions from one program folder, out of its day databases and its status
 * store. A search starts in cursor(), which picks files with filesOf(), gets their days from
 * open(), passes the query through withFates() and hands out a FolderCursor that walks the rows in
 * stretches; stream() is that walk in a single call. The open days are shared between requests:
 * m_mutex guards them together with the file list and stamps they belong to, and a cursor holds
 * its own share of them. history(), listedDays() and namesIn() go to the store or the files
 * directly, past the open days.
 */
#include "FolderDeskSource.h"

#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "days/OpenDays.h"
#include "rdap/StatusStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <limits>

FolderDeskSource::FolderDeskSource(QString programFolder) : m_folder(std::move(programFolder)) {}

// Asks for the listing and both zone kinds, where zoneDays() leaves the listing out. There is no
// failing path: the result is true and Failure stays untouched.
bool FolderDeskSource::days(QStringList *days, Failure *)
{
    using Kind = DayDatabaseNames::DayKind;
    *days = DayDatabaseNames::daysIn(m_folder, {Kind::Listed, Kind::ZoneAdded, Kind::ZoneRemoved});
    return true;
}

bool FolderDeskSource::zoneDays(QStringList *days, Failure *)
{
    using Kind = DayDatabaseNames::DayKind;
    *days = DayDatabaseNames::daysIn(m_folder, {Kind::ZoneAdded, Kind::ZoneRemoved});
    return true;
}

// Adds to stamps without clearing it, one entry for each day in the range.
bool FolderDeskSource::dayStamps(const QString &first, const QString &last,
                                 std::vector<DayStamp> *stamps, Failure *)
{
    // A day's stamp is its listing's and its zone days' together: what a
    // query of any kind read of it changes with either.
    using Kind = DayDatabaseNames::DayKind;
    // Both ends belong to the range. Days are compared as text, so their text order has to be
    // their date order.
    for (const QString &day :
         DayDatabaseNames::daysIn(m_folder, {Kind::Listed, Kind::ZoneAdded, Kind::ZoneRemoved}))
        if (day >= first && day <= last) {
            QString stamp;
            // The fixed order and the closing semicolon keep each kind in its place: parts A,
            // nothing and B join as "A;;B;", which differs from the "A;B;;" of the same parts
            // under other kinds.
            for (const Kind kind : {Kind::Listed, Kind::ZoneAdded, Kind::ZoneRemoved})
                stamp += DayDatabaseNames::stampOf(DayDatabaseNames::pathIn(
                             m_folder, DayDatabaseNames::fileName(day, kind))) +
                         QLatin1Char(';');
            stamps->push_back({day, stamp.toStdString()});
        }
    return true;
}

// Gives back the kept days only for the same files in the same order with the same stamps; a
// narrower range is opened anew. Replacing m_open does not disturb a running cursor, whose shared
// pointer keeps the earlier days alive.
std::shared_ptr<const OpenDays> FolderDeskSource::open(const QStringList &files, QString *error)
{
    // The stamps are taken before the files are read. If a file changes during the reading, the
    // kept stamp is the older one, so the next call sees a difference and reads again.
    QStringList stamps;
    for (const QString &file : files)
        stamps.append(DayDatabaseNames::stampOf(file));
    // Held through the reading as well, so a second request for the same files waits here and can
    // then use what the first one opened.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open && files == m_openFiles && stamps == m_openStamps)
        return m_open;
    QStringList errors;
    auto opened = std::make_shared<const OpenDays>(DayReader::open(files, &errors));
    // One file's error fails the whole range. The members are set only further down, so the days
    // kept before stay in use.
    if (!errors.isEmpty()) {
        *error = errors.join(QStringLiteral("; "));
        return nullptr;
    }
    m_open = std::move(opened);
    m_openFiles = files;
    m_openStamps = stamps;
    return m_open;
}

// The order of the list matters beyond reading: open() compares it as it stands, so equal
// arguments must give equal lists.
QStringList FolderDeskSource::filesOf(const QString &first, const QString &last,
                                      unsigned sources) const
{
    using Kind = DayDatabaseNames::DayKind;
    const std::pair<unsigned, Kind> kinds[] = {{NameQuery::Listed, Kind::Listed},
                                               {NameQuery::ZoneAdded, Kind::ZoneAdded},
                                               {NameQuery::ZoneRemoved, Kind::ZoneRemoved}};
    QStringList files;
    for (const auto &[source, kind] : kinds) {
        // sources is a set of bits: Listed | ZoneRemoved passes the first and third kinds and
        // skips the second. A day can so appear with up to three files.
        if (!(sources & source))
            continue;
        for (const QString &day : DayDatabaseNames::daysIn(m_folder, kind))
            if (day >= first && day <= last)
                files.append(
                    DayDatabaseNames::pathIn(m_folder, DayDatabaseNames::fileName(day, kind)));
    }
    return files;
}

namespace
{
// Reads on through the open days, a stretch of rows at a time; the days
// stay as they were when the download began.
class FolderCursor : public DeskSource::Cursor
{
public:
    FolderCursor(std::shared_ptr<const OpenDays> days, NameQuery query)
        : m_days(std::move(days)), m_query(std::move(query))
    {
    }
    // Here most limits the rows looked at, not the records handed out, so a call may give no
    // record and still not be the end. With 2500 rows and most at 1000, the calls stop at rows
    // 1000, 2000 and 2500, and the third sets ended. Without days the first call ends at once.
    bool next(int most, const DeskSource::Record &record, bool *ended,
              DeskSource::Failure *) override
    {
        const qsizetype to = m_days ? std::min(m_days->size(), m_row + most) : 0;
        if (m_days) {
            const std::atomic_bool never{false};
            QByteArray day;
            // No row has index -1, so the first row found fetches its day. After that the text is
            // made again only when the index changes, and the view given to record points into it.
            int dayIndex = -1;
            for (const std::uint32_t row : m_days->search(m_query, never, m_row, to)) {
                if (m_days->dayIndex(row) != dayIndex) {
                    dayIndex = m_days->dayIndex(row);
                    day = m_days->day(row).toLatin1();
                }
                if (!record(m_days->bytes(row),
                            std::string_view(day.constData(), static_cast<size_t>(day.size())))) {
                    // A record callback that returns false ends the walk for good, but it is no
                    // failure: the result stays true.
                    m_row = m_days->size();
                    *ended = true;
                    return true;
                }
            }
        }
        m_row = to;
        *ended = !m_days || m_row >= m_days->size();
        return true;
    }

private:
    std::shared_ptr<const OpenDays> m_days;
    NameQuery m_query;
    qsizetype m_row = 0;
};
} // namespace

// A null pointer means failure. A range without files is not one: it gives a cursor that ends on
// its first call.
std::unique_ptr<DeskSource::Cursor> FolderDeskSource::cursor(const QString &first,
                                                             const QString &last,
                                                             const NameQuery &query,
                                                             Failure *failure)
{
    const QStringList files = filesOf(first, last, query.daySources());
    if (files.isEmpty())
        return std::make_unique<FolderCursor>(nullptr, query);
    std::shared_ptr<const OpenDays> days = open(files, &failure->message);
    if (!days)
        return nullptr;
    // The caller's query chose the files; the cursor searches with the one that withFates()
    // returns.
    std::optional<NameQuery> reading = withFates(query, failure);
    if (!reading)
        return nullptr;
    return std::make_unique<FolderCursor>(std::move(days), std::move(*reading));
}

bool FolderDeskSource::stream(const QString &first, const QString &last, const NameQuery &query,
                              const Record &record, Failure *failure)
{
    // All of the days in one slice.
    const std::unique_ptr<Cursor> reading = cursor(first, last, query, failure);
    bool ended = false;
    return reading && reading->next(std::numeric_limits<int>::max(), record, &ended, failure);
}

std::shared_ptr<const FateIndex> FolderDeskSource::fates(Failure *failure)
{
    // The outer optional tells whether the fates could be read; an empty one comes back as
    // nullptr.
    const std::optional<std::shared_ptr<const FateIndex>> known =
        StatusStore::fatesIn(m_folder, &failure->message);
    return known ? *known : nullptr;
}

bool FolderDeskSource::history(const QString &name, std::vector<Told> *told, QByteArray *record,
                               Failure *failure)
{
    const QString path = StatusStore::pathIn(m_folder);
    // A folder without a store has told no fates yet.
    if (!QFileInfo::exists(path))
        return true;
    StatusStore store;
    if (!store.open(path, &failure->message))
        return false;
    // The store keeps the name's drop day once, with its last answer.
    const QDate dropDay = store.keptOf(name).dropDay;
    // Each change carries the same drop day, or empty text when the store has no valid one. Times
    // are turned to UTC first, so the ISO text ends in Z whatever zone they were kept in.
    for (const StatusStore::Change &change : store.history(name))
        told->push_back({change.checkedAt.toUTC().toString(Qt::ISODate), change.fate,
                         dropDay.isValid() ? dropDay.toString(Qt::ISODate) : QString(),
                         change.registrar});
    *record = store.record(name);
    return true;
}

// Only the stored names go through lowerNameBytes(), so name has to arrive in lowered form
// already. When a day fails, the days found before it remain in the list.
bool FolderDeskSource::listedDays(const QString &name, QStringList *days, Failure *failure)
{
    // Each day is read through once, without an index: the work of a name's
    // page, on the desk's pool.
    const std::string wanted = name.toStdString();
    std::string lowered;
    for (const QString &day : DayDatabaseNames::daysIn(m_folder)) {
        bool listed = false;
        DayReader::Reading reading;
        reading.days = false;
        // Returning false stops the day at its first match, and read() has to count such a stop as
        // success. Comparing lengths first spares copying and lowering most names, and the shared
        // buffer is reused from day to day.
        const auto compare = [&](std::string_view each, std::string_view) {
            if (each.size() != wanted.size())
                return true;
            lowered = each;
            lowerNameBytes(lowered);
            listed = lowered == wanted;
            return !listed;
        };
        if (!DayReader::read(DayDatabaseNames::pathIn(m_folder, DayDatabaseNames::fileName(day)),
                             compare, &failure->message, reading))
            return false;
        if (listed)
            days->append(day);
    }
    return true;
}

// Counts listing files only, the default of filesOf(), so a name listed on two days counts twice.
// Files ending at 120 and 80 give 200, and a range without files gives 0.
qint64 FolderDeskSource::namesIn(const QString &first, const QString &last)
{
    // A day database's records are numbered from 1 and never taken away:
    // its last number is its count, read before any record is.
    qint64 count = 0;
    for (const QString &file : filesOf(first, last)) {
        // Stays -1 unless sized is called. One such file makes the whole answer -1 instead of a
        // sum that is too small.
        qint64 records = -1;
        DayReader::Reading reading;
        reading.days = false;
        reading.sized = [&records](qint64 most) { records = most; };
        QString error;
        DayReader::read(
            file, [](std::string_view, std::string_view) { return false; }, &error, reading);
        if (records < 0)
            return -1;
        count += records;
    }
    return count;
}
