#include "DayDatabase.h"

#include "DaySchema.h"

#include "DayTableModel.h"
#include "output/NameSet.h"
#include "text/DayText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>

QString DayDatabaseNames::pathIn(const QString &programFolder, const QString &fileName)
{
    return programFolder + QLatin1Char('/') + dbFolder + QLatin1Char('/') + fileName;
}

QString DayDatabaseNames::fileName(const QString &day)
{
    return QStringLiteral("D-") + day + QStringLiteral(".mdb");
}

QString DayDatabaseNames::fileName(const QString &day, DayKind kind)
{
    if (kind == DayKind::Listed)
        return fileName(day);
    return QStringLiteral("Z-") + day + QLatin1Char('-') + QLatin1String(kindWord(kind)) +
           QStringLiteral(".mdb");
}

const char *DayDatabaseNames::kindWord(DayKind kind)
{
    switch (kind) {
    case DayKind::ZoneAdded:
        return "added";
    case DayKind::ZoneRemoved:
        return "removed";
    case DayKind::Listed:
        break;
    }
    return "listed";
}

DayDatabaseNames::DayKind DayDatabaseNames::kindOfFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    for (const DayKind kind : {DayKind::ZoneAdded, DayKind::ZoneRemoved})
        if (name.startsWith(QStringLiteral("Z-")) &&
            name.endsWith(QLatin1Char('-') + QLatin1String(kindWord(kind)) +
                          QStringLiteral(".mdb")))
            return kind;
    return DayKind::Listed;
}

QString DayDatabaseNames::dayOfFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString day = name.mid(2, 10);
    return (name.startsWith(QStringLiteral("D-")) || name.startsWith(QStringLiteral("Z-"))) &&
                   isDayText(day)
               ? day
               : QString();
}

QStringList DayDatabaseNames::daysIn(const QString &programFolder, DayKind kind)
{
    return daysIn(programFolder, {kind});
}

QStringList DayDatabaseNames::daysIn(const QString &programFolder,
                                     std::initializer_list<DayKind> kinds)
{
    // One listing of the folder for every kind asked.
    QStringList days;
    const QDir db(QDir(programFolder).filePath(dbFolder));
    for (const QString &name : db.entryList({QStringLiteral("D-*.mdb"), QStringLiteral("Z-*.mdb")},
                                            QDir::Files, QDir::Name)) {
        const QString day = dayOfFile(name);
        const DayKind kind = kindOfFile(name);
        if (!day.isEmpty() && name == fileName(day, kind) &&
            std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
            days.append(day);
    }
    days.sort();
    days.removeDuplicates();
    return days;
}

QString DayDatabaseNames::stampOf(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo log(path + QStringLiteral("-wal"));
    return QString::number(file.size()) + QLatin1Char(' ') +
           file.lastModified().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
           QString::number(log.size()) + QLatin1Char(' ') +
           log.lastModified().toString(Qt::ISODateWithMs);
}

QStringList DayDatabaseNames::daysIn(const QString &programFolder)
{
    return daysIn(programFolder, {DayKind::Listed});
}

// One bound day database: a writer connection that commits each record on
// its own, and a reader connection for the grid's view. The view holds no
// statement open between its reads, so the writer can fold the log back into
// the file whenever a page is done.
struct DayDatabase::Binding {
    QString path;
    QString writerName;
    QString readerName;
    std::unique_ptr<QSqlQuery> insert;
    std::unique_ptr<QSqlQuery> checkpoint;
    std::unique_ptr<QSqlQuery> recordSeries;
    std::unique_ptr<DayTableModel> model;
    qint64 rows = 0; // counted once at binding, then one more per stored record
    // Every name the day holds, as its bytes: read once, before the first
    // record is added (a day that is only shown never needs them), so a
    // name is looked for without a query (the table has no index on names,
    // and readers rely on it as it is).
    NameSet names;
    bool namesRead = false;
    SeriesRecords series;

    ~Binding()
    {
        model.reset();
        insert.reset();
        checkpoint.reset();
        recordSeries.reset();
        // Closing the last connection folds the log back and removes it.
        for (const QString &name : {readerName, writerName}) {
            if (name.isEmpty())
                continue;
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

namespace
{

// Opens an existing file only: the driver must never create a day database.
QSqlDatabase openExisting(const QString &connectionName, const QString &path, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    if (!db.open()) {
        *error = db.lastError().text();
        return db;
    }
    // Both connections touch a few pages at a time (the end of the table
    // for the writer, one block of rows for the grid); the default cache
    // would keep 2 MB of a day that was counted or scanned once.
    QSqlQuery(QStringLiteral("PRAGMA cache_size=-256"), db);
    return db;
}

bool execAll(QSqlDatabase &db, std::initializer_list<QString> statements, QString *error)
{
    for (const QString &sql : statements) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Names are kept as the table holds them: one byte a character, which is
// how the connection reads the pages.
std::string_view nameBytes(const QString &name, QByteArray &buffer)
{
    buffer = name.toLatin1();
    return std::string_view(buffer.constData(), static_cast<size_t>(buffer.size()));
}

bool loadNames(QSqlDatabase &db, NameSet &names, qint64 rows, QString *error)
{
    QSqlQuery select(db);
    select.setForwardOnly(true);
    if (!select.exec(QStringLiteral("SELECT %1 FROM %2")
                         .arg(QLatin1String(DaySchema::name), QLatin1String(DaySchema::table)))) {
        *error = select.lastError().text();
        return false;
    }
    names.reserve(static_cast<size_t>(rows), static_cast<size_t>(rows) * 16);
    QByteArray buffer;
    while (select.next())
        names.insert(nameBytes(select.value(0).toString(), buffer));
    if (select.lastError().isValid()) {
        *error = select.lastError().text();
        return false;
    }
    return true;
}

} // namespace

DayDatabase::DayDatabase() = default;

DayDatabase::~DayDatabase() = default;

std::unique_ptr<DayDatabase::Binding> DayDatabase::openBinding(const QString &path, QString *error)
{
    auto binding = std::make_unique<Binding>();
    binding->path = path;
    const QString id = QString::number(reinterpret_cast<quintptr>(binding.get()), 16);
    binding->writerName = QStringLiteral("tarnwick-day-writer-") + id;
    binding->readerName = QStringLiteral("tarnwick-day-reader-") + id;

    QSqlDatabase writer = openExisting(binding->writerName, path, error);
    if (!writer.isOpen())
        return nullptr;
    // WAL with NORMAL sync: every commit is in the log before the insert
    // returns, so a killed process loses nothing, without an fsync per
    // record. The log is folded back into the file after every page (and
    // here, after a killed run), so the file holds every record on its own.
    if (!execAll(writer,
                 {// Checked first: a file that is no day database is not written to.
                  QStringLiteral("SELECT %1, %2, %3 FROM %4 LIMIT 0")
                      .arg(QLatin1String(DaySchema::id), QLatin1String(DaySchema::name),
                           QLatin1String(DaySchema::expires), QLatin1String(DaySchema::table)),
                  QStringLiteral("PRAGMA journal_mode=WAL"),
                  QStringLiteral("PRAGMA synchronous=NORMAL"),
                  QStringLiteral("PRAGMA journal_size_limit=4194304"),
                  QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), SeriesSchema::createTable()},
                 error))
        return nullptr;
    binding->insert = std::make_unique<QSqlQuery>(writer);
    if (!binding->insert->prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                                      .arg(QLatin1String(DaySchema::table),
                                           QLatin1String(DaySchema::name),
                                           QLatin1String(DaySchema::expires)))) {
        *error = binding->insert->lastError().text();
        return nullptr;
    }
    binding->recordSeries = std::make_unique<QSqlQuery>(writer);
    if (!binding->recordSeries->prepare(SeriesSchema::upsert())) {
        *error = binding->recordSeries->lastError().text();
        return nullptr;
    }
    binding->checkpoint = std::make_unique<QSqlQuery>(writer);
    binding->checkpoint->setForwardOnly(true);
    if (!binding->checkpoint->prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
        *error = binding->checkpoint->lastError().text();
        return nullptr;
    }
    {
        QSqlQuery count(writer);
        count.setForwardOnly(true);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM ") +
                        QLatin1String(DaySchema::table)) ||
            !count.next()) {
            *error = count.lastError().text();
            return nullptr;
        }
        binding->rows = count.value(0).toLongLong();
    }
    // The table was made (and committed) above, so the one reader of it sees it.
    if (!readSeriesRecords(path, &binding->series, error))
        return nullptr;

    QSqlDatabase reader = openExisting(binding->readerName, path, error);
    if (!reader.isOpen())
        return nullptr;
    binding->model = std::make_unique<DayTableModel>(reader);
    if (!binding->model->prepare(error))
        return nullptr;
    return binding;
}

bool DayDatabase::Fun_PrepareDayDatabase(const QString &programFolder, const QString &fileName,
                                         const ReuseQuestion &mayReuse, QString *error)
{
    const QString folder = programFolder + QLatin1Char('/') + DayDatabaseNames::dbFolder;
    const QString target = DayDatabaseNames::pathIn(programFolder, fileName);
    if (!QFileInfo::exists(target)) {
        const QString templatePath =
            programFolder + QLatin1Char('/') + DayDatabaseNames::templateName;
        if (!QFileInfo(templatePath).isFile()) {
            *error = QStringLiteral("The template database %1 is missing, so the day database %2 "
                                    "cannot be made.")
                         .arg(QDir::toNativeSeparators(templatePath), fileName);
            return false;
        }
        if (!QFileInfo(folder).isDir()) {
            *error = QStringLiteral("The folder %1 is missing, so the day database %2 cannot be "
                                    "made.")
                         .arg(QDir::toNativeSeparators(folder), fileName);
            return false;
        }
        QFile source(templatePath);
        if (!source.copy(target)) {
            *error = QStringLiteral("The day database %1 could not be made from the template: %2")
                         .arg(QDir::toNativeSeparators(target), source.errorString());
            return false;
        }
        QFile::setPermissions(target,
                              QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    } else if (!mayReuse(fileName)) {
        error->clear();
        return false;
    }

    const QString path = DayDatabaseNames::pathIn(programFolder, fileName.trimmed());
    QString reason;
    std::unique_ptr<Binding> binding = openBinding(path, &reason);
    if (!binding) {
        *error = QStringLiteral("The day database %1 could not be opened: %2")
                     .arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    m_binding = std::move(binding);
    refresh();
    return true;
}

DayDatabase::StoreResult DayDatabase::AddDomainRecord(const QString &name, const QString &day,
                                                      QString *error)
{
    if (!m_binding) {
        *error =
            QStringLiteral("The domain %1 could not be saved: no day database is open.").arg(name);
        return StoreResult::Failed;
    }
    if (!m_binding->namesRead) {
        QSqlDatabase writer = QSqlDatabase::database(m_binding->writerName, false);
        QString reason;
        if (!loadNames(writer, m_binding->names, m_binding->rows, &reason)) {
            *error = QStringLiteral("The names of the day database %1 could not be read: %2")
                         .arg(QDir::toNativeSeparators(m_binding->path), reason);
            return StoreResult::Failed;
        }
        m_binding->namesRead = true;
    }
    QByteArray bytes;
    if (!m_binding->names.insert(nameBytes(name, bytes)))
        return StoreResult::AlreadyHeld;
    QSqlQuery &insert = *m_binding->insert;
    insert.bindValue(0, name);
    insert.bindValue(1, day);
    if (!insert.exec()) {
        *error =
            QStringLiteral("The domain %1 could not be saved to the day database %2: %3")
                .arg(name, QDir::toNativeSeparators(m_binding->path), insert.lastError().text());
        return StoreResult::Failed;
    }
    insert.finish();
    ++m_binding->rows;
    return StoreResult::Stored;
}

const SeriesRecords &DayDatabase::seriesRecords() const
{
    static const SeriesRecords none;
    return m_binding ? m_binding->series : none;
}

bool DayDatabase::recordSeries(const QString &character, const SeriesRecord &record, QString *error)
{
    if (!m_binding) {
        *error = QStringLiteral("no day database is open");
        return false;
    }
    QSqlQuery &upsert = *m_binding->recordSeries;
    upsert.bindValue(0, character);
    upsert.bindValue(1, SeriesSchema::stateText(record.state));
    upsert.bindValue(2,
                     record.nextAddress.isNull() ? QString(QLatin1String("")) : record.nextAddress);
    upsert.bindValue(3, record.attempts);
    upsert.bindValue(4, record.reason.isNull() ? QString(QLatin1String("")) : record.reason);
    if (!upsert.exec()) {
        *error = QStringLiteral("The progress of series %1 could not be kept in the day database "
                                "%2: %3")
                     .arg(character, QDir::toNativeSeparators(m_binding->path),
                          upsert.lastError().text());
        return false;
    }
    upsert.finish();
    m_binding->series.insert(character, record);
    return true;
}

void DayDatabase::refresh()
{
    if (m_binding)
        m_binding->model->reload(m_binding->rows);
}

qint64 DayDatabase::recordCount() const
{
    return m_binding ? m_binding->rows : 0;
}

bool DayDatabase::flushToFile()
{
    if (!m_binding)
        return true;
    QSqlQuery &checkpoint = *m_binding->checkpoint;
    // The pragma answers (busy, log frames, frames folded back).
    const bool whole = checkpoint.exec() && checkpoint.next() && checkpoint.value(0).toInt() == 0;
    checkpoint.finish();
    return whole;
}

bool DayDatabase::isBound() const
{
    return m_binding != nullptr;
}

QString DayDatabase::boundPath() const
{
    return m_binding ? m_binding->path : QString();
}

QAbstractItemModel *DayDatabase::model() const
{
    return m_binding ? m_binding->model.get() : nullptr;
}

void DayDatabase::close()
{
    m_binding.reset();
}
