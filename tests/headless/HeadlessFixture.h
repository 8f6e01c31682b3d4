#pragma once

// What the tests of tarnwick-harvest's commands share: command lines read as
// the program reads them, a headless run in the process against servers on
// 127.0.0.1, and day databases to export and watch.

#include "headless/ExportCommand.h"
#include "headless/HeadlessCommand.h"
#include "headless/HeadlessRun.h"
#include "headless/RunCommand.h"
#include "output/FolderLock.h"
#include "query/WordList.h"
#include "settings/Settings.h"
#include "support/HarvestFixture.h"

#include "SampleSite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

inline const QDate kDay(2026, 12, 12);
inline const QString kDayText = QStringLiteral("2026-12-12");

inline QStringList args(std::initializer_list<const char *> words)
{
    QStringList list{QStringLiteral("tarnwick-harvest")};
    for (const char *word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

// A command line read as the program reads it: the command that will run,
// or what is printed instead.
struct ReadLine {
    std::unique_ptr<HeadlessCommand> command;
    std::optional<Printed> printed;
};

inline ReadLine readLine(const QStringList &arguments, const HeadlessEnvironment &environment = {})
{
    ReadLine line;
    line.command = commandNamed(arguments.value(1), environment);
    line.printed = line.command ? line.command->parse(arguments) : programLevel(arguments);
    return line;
}

// A command line carried out in this process as the program carries it
// out: what it printed instead of running, or what the command wrote.
struct CommandRan {
    int status = -1;
    QByteArray out;
    QString err;
};

inline CommandRan runCommandLine(const QStringList &arguments,
                                 const HeadlessEnvironment &environment = {})
{
    ReadLine line = readLine(arguments, environment);
    CommandRan ran;
    if (!line.command || line.printed) {
        ran.status = line.printed ? line.printed->exitStatus : -1;
        ran.err = line.printed ? line.printed->text : QString();
        return ran;
    }
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ran.status = line.command->execute(out, err);
    ran.out = out.data();
    ran.err = QString::fromUtf8(err.data());
    return ran;
}

// A headless run in this process, against servers on 127.0.0.1.
class HeadlessRunTest : public ProgramFolderFixture
{
protected:
    int runHeadless(RunOptions options, quint16 port, bool terminal = false)
    {
        HeadlessEnvironment environment;
        environment.defaultFolder = programFolder();
        environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
        environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
        environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
        environment.endpoints.port = port;
        environment.endpoints.keycode = QStringLiteral("TEST-KEY");
        environment.timings = Timings{300, 15, 6};
        environment.terminal = terminal;
        err.close();
        err.setData(QByteArray());
        err.open(QIODevice::WriteOnly);
        HeadlessRun run(std::move(options), environment, err);
        return run.exec();
    }

    static RunOptions oneDay(const QString &start)
    {
        RunOptions options;
        options.firstDay = kDayText;
        options.lastDay = kDayText;
        options.startCharacter = start;
        return options;
    }

    QString errText() const { return QString::fromUtf8(err.data()); }

    QBuffer err;
};

// Export: day databases to CSV, JSON Lines or names.
class HeadlessExportTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A day database of the given names, as the harvest makes it.
    QString dayDatabase(const QString &fileName, const QStringList &names, const QString &day)
    {
        const QString path = dir.path() + QLatin1Char('/') + fileName;
        writeDayDatabase(path, names, day);
        return path;
    }

    int exportWith(const QStringList &arguments)
    {
        const ReadLine line = readLine(arguments);
        EXPECT_FALSE(line.printed) << line.printed->text.toStdString();
        emptyStreams();
        return line.command->execute(out, err);
    }

    // tarnwick-harvest watch with these arguments, without the user's
    // settings file.
    int watch(const QStringList &arguments)
    {
        HeadlessEnvironment environment;
        environment.settingsFile = dir.filePath(QStringLiteral("none.conf"));
        const ReadLine line = readLine(
            QStringList{QStringLiteral("tarnwick-harvest"), QStringLiteral("watch")} + arguments,
            environment);
        EXPECT_FALSE(line.printed) << line.printed->text.toStdString();
        emptyStreams();
        return line.command->execute(out, err);
    }

    void emptyStreams()
    {
        for (QBuffer *stream : {&out, &err}) {
            stream->close();
            stream->setData(QByteArray());
            stream->open(QIODevice::WriteOnly);
        }
    }

    QTemporaryDir dir;
    QBuffer out;
    QBuffer err;
};
