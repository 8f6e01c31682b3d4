/*
 * Keeps one row per name in SQLite's answers table and appends to the changes table whenever a
 * fate's text changes. Writers turn structured values into text, numbers or packed bytes, and
 * readers turn them back through the same few helpers, so both sides must agree on the format.
 * open() has to succeed before the other non-static methods are used, since they find the database
 * by m_connection alone. RDAP answers replace a whole row, while zone evidence updates just its
 * fate columns. Each write method runs in one transaction, so the row and its history line stand
 * or fall together.
 */
#include "StatusStore.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace
{
// Stores times as UTC text in whole seconds: 10:00 at +02:00 becomes 08:00:00Z. An invalid time
// becomes a null string, which timeOf() reads back as an invalid time.
QString timeText(const QDateTime &when)
{
    return when.isValid() ? when.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime timeOf(const QVariant &text)
{
    QDateTime when = QDateTime::fromString(text.toString(), Qt::ISODate);
    return when.isValid() ? when.toUTC() : QDateTime();
}
} // namespace

// The random suffix gives each object a connection of its own. Qt replaces a connection when one
// is added under a name already in use, so a fixed name would let the short-lived store in
// fatesIn() break one that is open elsewhere in the process.
StatusStore::StatusStore()
    : m_connection(QStringLiteral("rdap-status-") +
                   QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

StatusStore::~StatusStore()
{
    // The prepared query goes first, because Qt wants no query left on a connection when
    // removeDatabase() runs.
    m_recent.reset();
    {
        // The false keeps this lookup from opening the database just to close it. The handle is
        // invalid when open() was never called. The inner block ends its life before
        // removeDatabase(), which warns while a handle still exists.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString StatusStore::pathIn(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(kFileName));
}

bool StatusStore::open(const QString &path, QString *error, int busyTimeoutMs)
{
    // Qt ties a connection to the thread that made it, so the store is to be used from the thread
    // that called open().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Connect options are read when the database opens, so this has to come before db.open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        *error = QStringLiteral("the status store %1 cannot be opened: %2")
                     .arg(path, db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    // Each statement can run again on an existing store: the journal mode is simply confirmed and
    // the others make what is absent. Write-ahead logging lets other connections read while one
    // writes.
    for (const char *sql :
         {"PRAGMA journal_mode=WAL",
          "CREATE TABLE IF NOT EXISTS answers (name TEXT PRIMARY KEY, checked_at TEXT, server TEXT,"
          " http_status INTEGER, kind INTEGER, reason TEXT, statuses TEXT, registration TEXT,"
          " expiration TEXT, last_changed TEXT, deletion TEXT, registrar TEXT, registrar_id TEXT,"
          " nameservers TEXT, fate TEXT, drop_day TEXT, open INTEGER, fate_kind INTEGER)",
          "CREATE TABLE IF NOT EXISTS changes (name TEXT NOT NULL, checked_at TEXT, fate TEXT,"
          " statuses TEXT, registrar TEXT)",
          "CREATE INDEX IF NOT EXISTS changes_name ON changes (name)"}) {
        if (!query.exec(QString::fromLatin1(sql))) {
            *error = QStringLiteral("the status store %1 cannot be made: %2")
                         .arg(path, query.lastError().text());
            return false;
        }
    }
    // Columns that came later: the domain object as sent (the window shows
    // it) and when the name was last seen on its way out or gone. A store
    // made before has them added.
    QStringList columns;
    // Field 1 of a table_info row is the column's name.
    if (query.exec(QStringLiteral("PRAGMA table_info(answers)")))
        while (query.next())
            columns.append(query.value(1).toString());
    for (const char *column : {"record BLOB", "seen_leaving TEXT"}) {
        const QString definition = QLatin1String(column);
        // The first word of the definition is the column name, so "record BLOB" is looked up as
        // "record". The check is needed because SQLite refuses to add a column that exists, which
        // would make every later open fail. Rows already there get NULL in the new column.
        if (columns.contains(definition.section(QLatin1Char(' '), 0, 0)))
            continue;
        if (!query.exec(QStringLiteral("ALTER TABLE answers ADD COLUMN ") + definition)) {
            *error = QStringLiteral("the status store %1 cannot be made: %2")
                         .arg(path, query.lastError().text());
            return false;
        }
    }
    return true;
}

std::optional<std::shared_ptr<const FateIndex>> StatusStore::fatesIn(const QString &folder,
                                                                     QString *error)
{
    const QString path = pathIn(folder);
    // Checked before opening, because open() would create the file: merely asking for fates must
    // not leave a new store in the folder.
    if (!QFileInfo::exists(path))
        return std::make_shared<const FateIndex>();
    StatusStore store;
    if (!store.open(path, error))
        return std::nullopt;
    // The index holds copies of what was read, so it outlives the local store and its connection.
    return store.fateIndex();
}

// Fills the answer from the stored columns. Two fields keep their defaults: statusesNotKept, which
// has no column, and record, which is left out of the SELECT and is had through record() instead.
std::optional<RdapAnswer> StatusStore::recent(const QString &name, const QDateTime &notBefore)
{
    if (!m_recent) {
        m_recent = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection));
        m_recent->setForwardOnly(true);
        m_recent->prepare(
            QStringLiteral("SELECT checked_at, server, http_status, kind, reason, statuses,"
                           " registration, expiration, last_changed, deletion, registrar,"
                           " registrar_id, nameservers FROM answers WHERE name = ?"));
    }
    QSqlQuery &query = *m_recent;
    query.bindValue(0, name);
    const bool found = query.exec() && query.next();
    // The statement lives on in m_recent, so it is reset on each way out. Left on its row, it
    // would hold a read open on the database, and with it an old view of the data. The values are
    // copied into answer before the guard runs.
    const auto done = qScopeGuard([&query] { query.finish(); });
    if (!found)
        return std::nullopt;
    RdapAnswer answer;
    answer.checkedAt = timeOf(query.value(0));
    // Kinds are stored as their enum numbers, Registered as 0 up to Unknown as 3. Reordering the
    // enum would change the meaning of rows already written.
    answer.kind = static_cast<RdapAnswer::Kind>(query.value(3).toInt());
    // An answer read exactly at notBefore still counts. The rows that keepZoneFates() inserts have
    // kind Unknown and so stop here.
    if (!answer.checkedAt.isValid() || answer.checkedAt < notBefore ||
        answer.kind == RdapAnswer::Kind::Unknown)
        return std::nullopt;
    answer.server = query.value(1).toString();
    answer.httpStatus = query.value(2).toInt();
    answer.reason = query.value(4).toString();
    // Lists are stored one entry a line. Skipping empty parts makes an empty column an empty list
    // instead of a list with one empty status.
    answer.statuses = query.value(5).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    answer.registration = timeOf(query.value(6));
    answer.expiration = timeOf(query.value(7));
    answer.lastChanged = timeOf(query.value(8));
    answer.deletion = timeOf(query.value(9));
    answer.registrar = query.value(10).toString();
    answer.registrarId = query.value(11).toString();
    answer.nameservers = query.value(12).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return answer;
}

// Reads the old row first, because the replace below discards it, then writes the new row and, if
// needed, a history line. fateChanged is set before anything is written, so it has a value even
// when false is returned.
bool StatusStore::keep(const QString &name, const RdapAnswer &answer, const Fate &fateOfName,
                       QString *error, bool *fateChanged)
{
    const QString fate = fateOfName.text();
    const bool open = fateOfName.open();
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fate, seen_leaving FROM answers WHERE name = ?"));
    query.addBindValue(name);
    const bool known = query.exec() && query.next();
    // The comparison is of the fate's text, not its kind: the same kind with a different text also
    // adds a history line.
    const bool changed = !known || query.value(0).toString() != fate;
    // Pending delete, redemption, pending restore or gone: a registration
    // after this is a new one, whatever the later answers say.
    const bool leaving = open || fateOfName.kind == Fate::Kind::Dropped;
    // Carries the old time forward unless this answer shows the name leaving again. A name seen in
    // pending delete on Monday and registered on Friday keeps Monday here. Without the carry,
    // INSERT OR REPLACE would lose it.
    const QString seenLeaving = leaving ? timeText(answer.checkedAt)
                                : known ? query.value(1).toString()
                                        : QString();
    if (fateChanged)
        *fateChanged = changed;
    db.transaction();
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO answers (name, checked_at, server, http_status, kind, reason,"
        " statuses, registration, expiration, last_changed, deletion, registrar, registrar_id,"
        " nameservers, fate, drop_day, open, fate_kind, record, seen_leaving) VALUES (?, ?, ?, ?, "
        "?,"
        " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values are bound by position, so these twenty must stay in the order of the column list
    // above. An answer without a record stores NULL, which also clears the record of the answer
    // before it.
    for (const QVariant &value :
         {QVariant(name), QVariant(timeText(answer.checkedAt)), QVariant(answer.server),
          QVariant(answer.httpStatus), QVariant(static_cast<int>(answer.kind)),
          QVariant(answer.reason), QVariant(answer.statuses.join(QLatin1Char('\n'))),
          QVariant(timeText(answer.registration)), QVariant(timeText(answer.expiration)),
          QVariant(timeText(answer.lastChanged)), QVariant(timeText(answer.deletion)),
          QVariant(answer.registrar), QVariant(answer.registrarId),
          QVariant(answer.nameservers.join(QLatin1Char('\n'))), QVariant(fate),
          QVariant(fateOfName.dropDay.toString(Qt::ISODate)), QVariant(open ? 1 : 0),
          QVariant(static_cast<int>(fateOfName.kind)),
          // Records are JSON, which packs to a fifth or less.
          answer.record.isEmpty() ? QVariant() : QVariant(qCompress(answer.record)),
          QVariant(seenLeaving)})
        query.addBindValue(value);
    bool kept = query.exec();
    // Taken right after the statement, so that it tells of this statement's failure.
    QString why = query.lastError().text();
    if (kept && changed) {
        QSqlQuery change(db);
        change.prepare(QStringLiteral("INSERT INTO changes (name, checked_at, fate, statuses, "
                                      "registrar) VALUES (?, ?, ?, ?, ?)"));
        change.addBindValue(name);
        change.addBindValue(timeText(answer.checkedAt));
        change.addBindValue(fate);
        change.addBindValue(answer.statuses.join(QLatin1Char('\n')));
        change.addBindValue(answer.registrar);
        kept = change.exec();
        why = change.lastError().text();
    }
    // A failed statement skips the commit and is reported through why. If kept is still true here,
    // the commit itself failed and the database has the reason. The message is built before the
    // rollback, which could change the last error.
    if (!kept || !db.commit()) {
        *error = QStringLiteral("the status store %1 cannot keep %2: %3")
                     .arg(db.databaseName(), name, kept ? db.lastError().text() : why);
        db.rollback();
        return false;
    }
    return true;
}

// Takes the pairs in order within one transaction, so a name listed twice is judged the second
// time against the fate just written for it. One failure undoes them all, and the number in kept
// then stands for nothing stored.
bool StatusStore::keepZoneFates(const std::vector<std::pair<QString, Fate>> &fates,
                                const QDateTime &seenAt, QString *error, qint64 *kept)
{
    if (kept)
        *kept = 0;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    db.transaction();
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT fate, fate_kind FROM answers WHERE name = ?"));
    QSqlQuery update(db);
    // Clearing open takes the name out of the first test in due(). A name with the fate BackInZone
    // is still found there by its fate_kind.
    update.prepare(QStringLiteral("UPDATE answers SET fate = ?, fate_kind = ?, open = 0,"
                                  " drop_day = ? WHERE name = ?"));
    // No RDAP answer yet: a row that is never served as one (kind unknown),
    // so the name is still asked when it is due.
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO answers (name, checked_at, server, http_status, kind, fate, drop_day,"
        " open, fate_kind) VALUES (?, ?, 'zone', 0, ?, ?, ?, 0, ?)"));
    QSqlQuery change(db);
    change.prepare(QStringLiteral("INSERT INTO changes (name, checked_at, fate, statuses, "
                                  "registrar) VALUES (?, ?, ?, '', '')"));
    const QString at = timeText(seenAt);
    QString why;
    bool done = true;
    for (const auto &[name, fate] : fates) {
        read.bindValue(0, name);
        const bool known = read.exec() && read.next();
        const QString text = fate.text();
        if (known) {
            const FateKind before = fateOfNumber(read.value(1).toInt());
            // These fates stay whatever the zone shows.
            const bool rdapClosed = before == FateKind::Renewed || before == FateKind::Dropped ||
                                    before == FateKind::Caught || before == FateKind::Registered;
            // Back in the zone outweighs a zone's later "not back".
            const bool weaker =
                fate.kind == FateKind::NotBackInZone &&
                (before == FateKind::BackInZone || before == FateKind::RestoredInZone);
            // An unchanged text is skipped, so giving the same zone evidence twice neither grows
            // the history nor raises kept.
            const bool same = read.value(0).toString() == text;
            // Ends the read before the same row is written. The old fate and kind are taken above
            // because the query gives no values after finish().
            read.finish();
            if (rdapClosed || weaker || same)
                continue;
            // The columns of the RDAP answer, checked_at among them, are not touched, so recent()
            // still judges that answer by its own age.
            update.bindValue(0, text);
            update.bindValue(1, static_cast<int>(fate.kind));
            update.bindValue(2, fate.dropDay.toString(Qt::ISODate));
            update.bindValue(3, name);
            done = update.exec();
            why = update.lastError().text();
        } else {
            read.finish();
            insert.bindValue(0, name);
            insert.bindValue(1, at);
            insert.bindValue(2, static_cast<int>(RdapAnswer::Kind::Unknown));
            insert.bindValue(3, text);
            insert.bindValue(4, fate.dropDay.toString(Qt::ISODate));
            insert.bindValue(5, static_cast<int>(fate.kind));
            done = insert.exec();
            why = insert.lastError().text();
        }
        // The history line follows only a row that was written, and kept goes up only once both
        // are in.
        if (done) {
            change.bindValue(0, name);
            change.bindValue(1, at);
            change.bindValue(2, text);
            done = change.exec();
            why = change.lastError().text();
        }
        if (!done)
            break;
        if (kept)
            ++*kept;
    }
    if (!done || !db.commit()) {
        *error = QStringLiteral("the status store %1 cannot keep the zone's fates: %2")
                     .arg(db.databaseName(), done ? db.lastError().text() : why);
        db.rollback();
        return false;
    }
    return true;
}

// Writes to changes alone and does not look the name up, so a line can be added for a name that
// has no row in answers. Either all lines are kept or none.
bool StatusStore::keepHistory(const std::vector<std::pair<QString, QString>> &lines,
                              const QDateTime &at, QString *error)
{
    if (lines.empty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    db.transaction();
    QSqlQuery change(db);
    change.prepare(QStringLiteral("INSERT INTO changes (name, checked_at, fate, statuses, "
                                  "registrar) VALUES (?, ?, ?, '', '')"));
    const QString when = timeText(at);
    bool done = true;
    for (const auto &[name, text] : lines) {
        change.bindValue(0, name);
        change.bindValue(1, when);
        change.bindValue(2, text);
        done = change.exec();
        if (!done)
            break;
    }
    // The loop stops at the first failure, so change still holds the error of the line that
    // failed.
    if (!done || !db.commit()) {
        *error =
            QStringLiteral("the status store %1 cannot keep the names' histories: %2")
                .arg(db.databaseName(), done ? db.lastError().text() : change.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

QList<std::pair<QString, QDate>> StatusStore::due(const QDate &today) const
{
    QList<std::pair<QString, QDate>> names;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // ISO days are zero-padded with the year first, so comparing them as text orders them by date.
    // The comparison is strict: a name whose drop day is today is not due until tomorrow.
    // BackInZone needs its own test because keepZoneFates() stores it with open at 0.
    query.prepare(
        QStringLiteral("SELECT name, drop_day FROM answers WHERE (open = 1 OR fate_kind = ?)"
                       " AND drop_day <> '' AND drop_day < ? ORDER BY drop_day, name"));
    query.addBindValue(static_cast<int>(FateKind::BackInZone));
    query.addBindValue(today.toString(Qt::ISODate));
    if (query.exec())
        while (query.next())
            names.append({query.value(0).toString(),
                          QDate::fromString(query.value(1).toString(), Qt::ISODate)});
    return names;
}

std::shared_ptr<const FateIndex> StatusStore::fateIndex() const
{
    auto index = std::make_shared<FateIndex>();
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // Forward-only reading spares Qt from caching each row of what may be a large table.
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT name, fate_kind, drop_day, fate FROM answers")))
        while (query.next())
            index->byName[query.value(0).toString().toStdString()] = {
                fateOfNumber(query.value(1).toInt()),
                QDate::fromString(query.value(2).toString(), Qt::ISODate),
                query.value(3).toString()};
    return index;
}

// Rows come in name order, with times and days passed on as the stored text. Stopping early is no
// error: true is returned when the callback ends the loop too.
bool StatusStore::forEachFate(const std::function<bool(const KeptFate &)> &fate,
                              QString *error) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT name, checked_at, fate_kind, fate, drop_day, registrar,"
                                   " statuses, server FROM answers ORDER BY name"))) {
        *error = QStringLiteral("the status store cannot be read: ") + query.lastError().text();
        return false;
    }
    while (query.next()) {
        // The fields are filled by position, so the SELECT, these values and the members of
        // KeptFate must keep one order.
        const KeptFate kept{query.value(0).toString(),
                            query.value(1).toString(),
                            fateOfNumber(query.value(2).toInt()),
                            query.value(3).toString(),
                            query.value(4).toString(),
                            query.value(5).toString(),
                            query.value(6).toString(),
                            query.value(7).toString()};
        if (!fate(kept))
            break;
    }
    return true;
}

StatusStore::Kept StatusStore::keptOf(const QString &name) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(
        QStringLiteral("SELECT drop_day, seen_leaving, registration FROM answers WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return {};
    // The inner braces take the time last seen leaving first and the registration second. Either
    // is invalid when its column is NULL, as both are for a name known just from a zone.
    return {QDate::fromString(query.value(0).toString(), Qt::ISODate),
            {timeOf(query.value(1)), timeOf(query.value(2))}};
}

QByteArray StatusStore::record(const QString &name) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT record FROM answers WHERE name = ?"));
    query.addBindValue(name);
    // NULL stands for no record, as in a row that came from a zone or from an answer without one.
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return {};
    // qCompress() puts a four-byte length before the zlib data, so the column has to be unpacked
    // with qUncompress(), not as a bare zlib stream.
    return qUncompress(query.value(0).toByteArray());
}

QList<StatusStore::Change> StatusStore::history(const QString &name) const
{
    QList<Change> changes;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // Ordered by rowid, which is the order the lines were added, so lines with the same time keep
    // their sequence.
    query.prepare(
        QStringLiteral("SELECT checked_at, fate, registrar FROM changes WHERE name = ? ORDER BY "
                       "rowid"));
    query.addBindValue(name);
    if (query.exec())
        while (query.next())
            changes.append(
                {timeOf(query.value(0)), query.value(1).toString(), query.value(2).toString()});
    return changes;
}
