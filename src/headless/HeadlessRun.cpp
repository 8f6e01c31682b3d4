#include "HeadlessRun.h"

#include "HeadlessDateWindowView.h"
#include "HeadlessHarvestView.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "datewindow/DateWindowCommands.h"
#include "harvest/HarvestRun.h"
#include "harvest/StartCharacters.h"
#include "output/DayDatabase.h"
#include "output/DomainTextFiles.h"
#include "output/ProgramFolder.h"
#include "requests/DayText.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>

HeadlessRun::HeadlessRun(HeadlessRunOptions options, HeadlessEnvironment environment,
                         QIODevice &err)
    : m_options(std::move(options)), m_env(std::move(environment)), m_err(err)
{
    if (m_options.dateWindowHost)
        m_env.endpoints.dateWindowHost = *m_options.dateWindowHost;
    if (m_options.listingHost)
        m_env.endpoints.listingHost = *m_options.listingHost;
    if (m_options.port)
        m_env.endpoints.port = *m_options.port;
    if (m_options.keycode)
        m_env.endpoints.keycode = *m_options.keycode;
}

HeadlessRun::~HeadlessRun() = default;

void HeadlessRun::say(const QString &text)
{
    m_err.write((QStringLiteral("tarnwick-harvest: ") + text + QLatin1Char('\n')).toUtf8());
}

int HeadlessRun::exec()
{
    if (!prepareFolder() || !lockFolder())
        return 1;
    m_socket = std::make_unique<ClientSocket>();
    m_connection = std::make_unique<Connection>(*m_socket, m_env.timings, *m_env.clock);
    HeadlessHarvestView::Settings settings;
    settings.terminal = m_env.terminal;
    settings.quiet = m_options.quiet;
    settings.textOutput = m_options.text;
    settings.yes = m_options.yes;
    m_view = std::make_unique<HeadlessHarvestView>(m_err, *m_env.clock, settings);

    if (m_options.firstDay.isEmpty() && !readDateWindow())
        return 1;
    if (!m_options.yes && filesThatWouldBeAskedAbout())
        return 1;

    m_run = std::make_unique<HarvestRun>(*m_view, *m_connection, m_folder,
                                         m_env.endpoints.listingHost, m_env.endpoints.port);
    m_view->setRange(m_options.firstDay, m_options.lastDay, m_options.startCharacter);
    m_run->CommSend2_Click();
    m_view->endProgress();
    if (!m_run->lastRunCompleted())
        return 1;
    return m_run->lastRunCutShortSeries() > 0 ? 2 : 0;
}

bool HeadlessRun::prepareFolder()
{
    m_folder = m_options.folder.isEmpty() ? m_env.defaultFolder
                                          : QFileInfo(m_options.folder).absoluteFilePath();
    QString error;
    if (!layOutProgramFolder(m_folder, m_env.templatePath, &error)) {
        say(error);
        return false;
    }
    return true;
}

bool HeadlessRun::lockFolder()
{
    const QString path = m_folder + QLatin1Char('/') + QLatin1String(kLockFileName);
    m_lock = std::make_unique<QLockFile>(path);
    // A lock left by a run that was killed is taken over; its process is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    say(QStringLiteral("another harvest (process %1) is running in %2; two runs must not write "
                       "the same day databases. (Lock file: %3)")
            .arg(pid)
            .arg(QDir::toNativeSeparators(m_folder), QDir::toNativeSeparators(path)));
    m_lock.reset();
    return false;
}

bool HeadlessRun::readDateWindow()
{
    // Exactly as the window: the start-up fetch, then Initiate on its reply.
    HeadlessDateWindowView view(m_err);
    DateWindowCommands dateWindow(view, *m_connection,
                                  DateWindowService{m_env.endpoints.dateWindowHost,
                                                    m_env.endpoints.port, m_env.endpoints.keycode,
                                                    m_env.endpoints.webAddress});
    dateWindow.Timer1_Timer();
    dateWindow.Cmd_Initiate_Click();
    if (view.firstDay().isEmpty() || view.lastDay().isEmpty()) {
        say(QStringLiteral("the date window could not be had (%1).").arg(view.stateText()));
        return false;
    }
    m_options.firstDay = view.firstDay();
    m_options.lastDay = view.lastDay();
    return true;
}

bool HeadlessRun::filesThatWouldBeAskedAbout()
{
    // The window would ask before it adds to a day database or deletes a text
    // file; without --yes nothing is changed and the files are named.
    const QDate first = dayOf(m_options.firstDay);
    const QDate last = dayOf(m_options.lastDay);
    if (!first.isValid() || !last.isValid() || first > last || first.daysTo(last) > 254)
        return false; // the run refuses the range itself, with the window's message
    QStringList found;
    const QStringList &characters = startCharacters();
    const qsizetype start = characters.indexOf(m_options.startCharacter.toUpper());
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QString text = dayText(day);
        const QString db = DayDatabaseNames::pathIn(m_folder, DayDatabaseNames::fileName(text));
        if (QFileInfo::exists(db))
            found.append(db);
        for (qsizetype i = day == first ? qMax<qsizetype>(start, 0) : 0; i < characters.size();
             ++i) {
            for (const QString &name : {DomainTextFiles::domainFileName(characters.at(i), text),
                                        DomainTextFiles::logFileName(characters.at(i), text)}) {
                const QString path = DomainTextFiles::pathIn(m_folder, name);
                if (QFileInfo::exists(path))
                    found.append(path);
            }
        }
    }
    for (const QString &path : found)
        say(QStringLiteral("%1 already exists; the window would ask about it. Run with --yes "
                           "to add to day databases and delete text files.")
                .arg(QDir::toNativeSeparators(path)));
    return !found.isEmpty();
}

int HeadlessRun::stopForSignal(int signal)
{
    if (m_view)
        m_view->endProgress();
    if (m_run)
        m_run->dayDatabase().flushToFile();
    say(QStringLiteral("stopped by signal %1; every name stored so far is in the day database "
                       "and the text files.")
            .arg(signal));
    if (m_lock)
        m_lock->unlock();
    return 128 + signal;
}
