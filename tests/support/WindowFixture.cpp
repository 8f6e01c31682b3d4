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
    duringFirstRequest(window.connection(), marker, std::move(work));
}

std::unique_ptr<form1> WindowFixture::makeWindow(quint16 port, bool startupFetch)
{
    WindowEnvironment env = testEnvironment(m_dir.path(), port, timings, prompts, shell);
    env.endProgram = [this] { ++programEnds; };
    auto window = std::make_unique<form1>(std::move(env));
    if (!startupFetch)
        child<QTimer>(*window, "Timer1")->stop();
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
    return readRecords(dbPath(dbName));
}
