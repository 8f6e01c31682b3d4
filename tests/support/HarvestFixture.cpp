/*
 * The code sets up a temporary program folder, runs a harvest in it against a given port, and
 * builds the replies and expected rows that tests compare. Stored rows and sample rows share the
 * form name|day, so readRecords and sampleRecords can be compared directly as lists. The fixture's
 * socket, clock and view outlive each run, while the connection and the run are made afresh by
 * runAt.
 */
#include "HarvestFixture.h"

#include "DayDatabaseFill.h"

#include "SampleSite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <unistd.h>

// A failed ASSERT in SetUp keeps the test body from running, so tests can rely on both folders and
// on the template copy named DomainB.
void ProgramFolderFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("domain/db")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("domain/txt")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB),
                            m_dir.path() + QStringLiteral("/DomainB")));
}

HarvestRun &HarvestFixture::runAt(quint16 port)
{
    // The old run goes first, because it was built on the connection that the next line replaces
    // and destroys. The view is not reset, so its recorded texts add up over several calls.
    run.reset();
    connection = std::make_unique<Connection>(socket, Timings{300, 15, 6}, clock);
    run = std::make_unique<HarvestRun>(view, *connection, programFolder(),
                                       QStringLiteral("127.0.0.1"), port);
    return *run;
}

QString ProgramFolderFixture::txtPath(const QString &name) const
{
    return m_dir.path() + QStringLiteral("/domain/txt/") + name;
}

QString ProgramFolderFixture::dbPath(const QString &name) const
{
    return m_dir.path() + QStringLiteral("/domain/db/") + name;
}

QStringList ProgramFolderFixture::storedRecords(const QString &dbName) const
{
    return readRecords(dbPath(dbName));
}

// A database that cannot be opened gives an empty list and leaves integrity unset. For a sound
// file SQLite's check answers with the single text "ok".
QStringList readRecords(const QString &path, QString *integrity)
{
    QStringList rows;
    const QString connectionName = QStringLiteral("fixture-check");
    {
        // The block destroys the queries and the database handle before removeDatabase. Qt
        // requires this, as a connection that is still in use cannot be removed properly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (db.open()) {
            if (integrity) {
                QSqlQuery check(QStringLiteral("PRAGMA integrity_check"), db);
                *integrity = check.next() ? check.value(0).toString() : QString();
            }
            QSqlQuery query(
                QStringLiteral("SELECT DomainName, Expires FROM Domains ORDER BY DomainID"), db);
            while (query.next())
                rows.append(query.value(0).toString() + QLatin1Char('|') +
                            query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    return rows;
}

void duringFirstRequest(Connection &connection, const QString &marker, std::function<void()> work)
{
    // The flag is shared because it must outlive this function and keep its value from one signal
    // to the next.
    auto done = std::make_shared<bool>(false);
    QObject::connect(&connection, &Connection::requestShown, &connection,
                     [marker, work, done](const QString &request) {
                         if (*done || !request.contains(marker))
                             return;
                         *done = true;
                         // The zero timer puts work off until control is back in the event loop,
                         // so it does not run inside the signal's emission.
                         QTimer::singleShot(0, work);
                     });
}

// The head gives no length, so by HTTP rules the body ends when the sender closes the connection.
// Without nextUrl the word next stays on the page but has no anchor, which marks the last page.
QByteArray listingReply(const QStringList &names, const QString &nextUrl)
{
    QByteArray page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><TABLE>\n";
    for (const QString &name : names)
        page += "<TR><TD><A HREF='/pool.php?domain=" + name.toLatin1() + "&PHPSESSID=5f'>" +
                name.toLatin1() + "</A></TD></TR>\n";
    page += "</TABLE><TABLE><TR><TD>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</TD><TD>";
    if (nextUrl.isEmpty())
        page += "&gt;&gt;&nbsp;&nbsp;next";
    else
        page += "<A HREF='" + nextUrl.toLatin1() + "'>&gt;&gt;&nbsp;&nbsp;next</A>";
    page += "</TD></TR></TABLE></BODY></HTML>\n";
    return page;
}

// "GET /a?b=1 HTTP/1.1" gives "/a?b=1". A first line that does not split into exactly three words
// gives a null string.
QString requestPath(const QByteArray &request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() == 3 ? QString::fromLatin1(words.at(1)) : QString();
}

// Rows follow the order of characters, then the site's order within each one, so the order of the
// letters passed in matters when lists are compared.
QStringList sampleRecords(const QString &characters, const QString &day)
{
    QStringList rows;
    for (const QChar c : characters)
        for (const QString &name : SampleSite::allNames(c, day))
            rows.append(name + QLatin1Char('|') + day);
    return rows;
}

void writeDayDatabase(const QString &path, const QStringList &names, const QString &day)
{
    QString error;
    EXPECT_TRUE(fillDayDatabase(QStringLiteral(TARNWICK_TEMPLATE_DB), path, names, day, &error))
        << error.toStdString();
}

QByteArray dateWindowReply(const QString &first, const QString &last, const QString &status,
                           const QString &message)
{
    // Nothing separates the four values: first F and last L with the defaults give
    // "ExpiredDomainDate=FLOKHave Fun!!!".
    const QString body = QStringLiteral("<HTML><BODY>ExpiredDomainDate=") + first + last + status +
                         message + QStringLiteral("!!!</BODY></HTML>");
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n") +
           body.toLatin1();
}

bool setUnwritable(const QString &path, bool on)
{
    // Permission bits do not hold root back, so root needs the immutable flag instead. Call this
    // again with on set to false before the temporary folder is removed, since an immutable entry
    // cannot be deleted.
    if (geteuid() != 0)
        return QFile::setPermissions(path,
                                     on ? QFile::ReadOwner | QFile::ExeOwner
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // execute returns the exit code, or a negative value if chattr could not be run, so only real
    // success compares equal to 0.
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}
