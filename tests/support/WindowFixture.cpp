#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

void WindowFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("domain/db")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("domain/txt")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB),
                            m_dir.path() + QStringLiteral("/DomainB")));
}

std::unique_ptr<form1> WindowFixture::makeWindow(quint16 port, bool startupFetch)
{
    WindowEnvironment env;
    env.programFolder = m_dir.path();
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.listingHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = port;
    env.endpoints.keycode = QStringLiteral("TEST-KEY");
    env.endpoints.webAddress = QStringLiteral("http://www.tarnwick.example/");
    env.timings = timings;
    env.prompts = prompts;
    env.shell = shell;
    env.clock = std::make_shared<MonotonicClock>();
    env.endProgram = [this] { ++programEnds; };
    auto window = std::make_unique<form1>(std::move(env));
    if (!startupFetch)
        window->Timer1->stop();
    return window;
}

QString WindowFixture::txtPath(const QString &name) const
{
    return m_dir.path() + QStringLiteral("/domain/txt/") + name;
}

QString WindowFixture::dbPath(const QString &name) const
{
    return m_dir.path() + QStringLiteral("/domain/db/") + name;
}

QStringList WindowFixture::storedRecords(const QString &dbName) const
{
    QStringList rows;
    const QString connection = QStringLiteral("fixture-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath(dbName));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT DomainName, Expires FROM Domains ORDER BY DomainID"),
                            db);
            while (query.next())
                rows.append(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

QByteArray dateWindowReply(const QString &first, const QString &last, const QString &status,
                           const QString &message)
{
    const QString body = QStringLiteral("<HTML><BODY>ExpiredDomainDate=") + first + last + status +
                         message + QStringLiteral("!!!</BODY></HTML>");
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n") + body.toLatin1();
}
