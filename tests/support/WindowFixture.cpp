#include "WindowFixture.h"

#include "SampleSite.h"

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

WindowEnvironment testEnvironment(const QString &programFolder, quint16 port, Timings timings,
                                  std::shared_ptr<UserPrompts> prompts,
                                  std::shared_ptr<DesktopShell> shell)
{
    WindowEnvironment env;
    env.programFolder = programFolder;
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.listingHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = port;
    env.endpoints.keycode = QStringLiteral("TEST-KEY");
    env.endpoints.webAddress = QStringLiteral("http://www.tarnwick.example/");
    env.timings = timings;
    env.prompts = std::move(prompts);
    env.shell = std::move(shell);
    env.clock = std::make_shared<MonotonicClock>();
    env.endProgram = [] {};
    return env;
}

void duringFirstRequest(form1 &window, const QString &marker, std::function<void()> work)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(&window.connection(), &Connection::requestShown, &window,
                     [marker, work, done](const QString &request) {
                         if (*done || !request.contains(marker))
                             return;
                         *done = true;
                         QTimer::singleShot(0, work);
                     });
}

QStringList sampleRecords(const QString &characters, const QString &day)
{
    QStringList rows;
    for (const QChar c : characters)
        for (const QString &name : SampleSite::allNames(c, day))
            rows.append(name + QLatin1Char('|') + day);
    return rows;
}

std::unique_ptr<form1> WindowFixture::makeWindow(quint16 port, bool startupFetch)
{
    WindowEnvironment env = testEnvironment(m_dir.path(), port, timings, prompts, shell);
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
            QSqlQuery query(
                QStringLiteral("SELECT DomainName, Expires FROM Domains ORDER BY DomainID"), db);
            while (query.next())
                rows.append(query.value(0).toString() + QLatin1Char('|') +
                            query.value(1).toString());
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
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n") +
           body.toLatin1();
}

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

QString requestPath(const QByteArray &request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() == 3 ? QString::fromLatin1(words.at(1)) : QString();
}
