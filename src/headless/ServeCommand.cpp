/*
 * Reads the options of the serve command, then either prints a new access token or runs a web
 * server over a folder's days or an archive until it is told to stop. parse() fills m_options and
 * refuses what can be judged from the command line alone; execute() turns the options into
 * settings, access, a watch list and a source, and hands these to the server. The server runs on a
 * thread of its own while the calling thread waits on the stop descriptor. readAccess() is shared
 * by the start and by the later rereading of changed files, so both follow the same rules. The
 * order in execute() matters: access is checked before the port is bound, and the server must be
 * running before a stop is passed on.
 */
#include "ServeCommand.h"

#include "CommandOptions.h"
#include "StopSignals.h"
#include "archive/PostgresArchive.h"
#include "desk/ArchiveDeskSource.h"
#include "desk/DeskAccess.h"
#include "desk/DeskServer.h"
#include "desk/FolderDeskSource.h"
#include "settings/Settings.h"
#include "text/VisibleText.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QIODevice>

#include <mutex>
#include <thread>

#include <cerrno>
#include <poll.h>

namespace
{
// HOST:PORT, [IPv6]:PORT or PORT alone (on 127.0.0.1); why not, when not.
QString readListen(const QString &text, ServeOptions &options)
{
    QString host = QStringLiteral("127.0.0.1");
    QString port = text;
    // The last colon is the one that splits, since an IPv6 address has colons of its own:
    // "[::1]:8750" gives the host "[::1]", then "::1" without its brackets, and the port "8750".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    // The port is read before the host, so that a bad port is refused without a name lookup, which
    // blocks until it is answered.
    const std::optional<int> number = wholeNumber(port, 1, 65535);
    // A host name is looked up: its first address is listened on.
    if (number && !options.address.setAddress(host) && !host.isEmpty() && host.size() <= 253) {
        const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
        if (!found.isEmpty())
            options.address = found.first();
    }
    // The address is null here when the host was neither an address nor a name that could be
    // looked up. The text is cut to 80 characters so that a long argument does not flood the
    // message.
    if (!number || options.address.isNull())
        return QStringLiteral("--listen takes HOST:PORT with an IP address and a port from 1 "
                              "to 65535, not \"%1\"")
            .arg(text.left(80));
    // The cast loses nothing, because the number was held to 1 to 65535 above.
    options.port = static_cast<quint16>(*number);
    return QString();
}
} // namespace

std::optional<Printed> ServeCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the desk: a read-only web page and JSON API over a program folder's day "
        "databases or an archive (the names of a range of days, found with the query language, "
        "sorted, "
        "paged, counted by TLD and length, and downloaded as CSV or JSON Lines). It runs "
        "until SIGINT, SIGTERM or SIGHUP and tells each request on standard error.\n"
        "Without access tokens (Desk/Tokens) it listens on a loopback address only; with them, "
        "a request shows its token in an Authorization: Bearer header or signs in once at "
        "/login.\n"
        "Exit status: 128 and the signal's number after a stop, 2 for a bad option, 1 for an "
        "address it cannot listen on (a port another program listens on)."));
    parser.addHelpOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The address and port to listen on (127.0.0.1:8750); an address other "
                       "than loopback needs access tokens."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("The program folder whose days are served (the program's own)."),
        QStringLiteral("DIR"));
    const QCommandLineOption database = databaseOption(
        QStringLiteral("The archive to serve instead of a folder (a role that may SELECT is "
                       "enough)."));
    const QCommandLineOption terms = termsOption(
        QStringLiteral("The watch list whose hits the desk shows, one term a line (otherwise "
                       "Watch/Terms of the settings file)."));
    const QCommandLineOption newToken(
        QStringLiteral("new-token"),
        QStringLiteral("Make an access token for PERSON: print it once, and the Desk/Tokens "
                       "entry (its hash) to add to the settings; serve nothing."),
        QStringLiteral("PERSON"));
    const QCommandLineOption mostSorted(
        QStringLiteral("most-sorted"),
        QStringLiteral("The most names the desk sorts and counts for a page itself (1000000, "
                       "at most that): more are sorted and paged by the archive's server where "
                       "it can say the query, else refused."),
        QStringLiteral("N"));
    parser.addOptions(
        {listen, folder, database, terms, newToken, mostSorted, settingsFileOption()});
    // parse() is used rather than process(), which would print and end the program itself; this
    // way errors and --help go back to the caller as a Printed. It also means that --help has to
    // be looked for by hand.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("[--listen HOST:PORT] [--folder DIR | --db URI] "
                                           "[--terms FILE] [--settings FILE]"));
    // The first is the command's own name.
    if (parser.positionalArguments().size() > 1)
        return usageError(QStringLiteral("serve takes no file names"));
    if (parser.isSet(listen))
        if (const QString error = readListen(parser.value(listen), m_options); !error.isEmpty())
            return usageError(error);
    m_options.folder = parser.value(folder);
    m_options.database = parser.value(database);
    m_options.termsFile = parser.value(terms);
    // Without the option the default in m_options stays. Text that is no number sets the flag to
    // false, so "abc" is refused by the same test as 0 or 1000001.
    if (parser.isSet(mostSorted)) {
        bool number = false;
        m_options.mostSorted = parser.value(mostSorted).toLongLong(&number);
        if (!number || m_options.mostSorted < 1 || m_options.mostSorted > 1000000)
            return usageError(QStringLiteral("--most-sorted takes a number from 1 to 1000000, "
                                             "not \"%1\"")
                                  .arg(parser.value(mostSorted).left(64)));
    }
    m_options.newTokenFor = parser.value(newToken);
    // The test asks whether the option was given, not whether the name is empty, so an empty name
    // is checked too. It matters because execute() takes an empty newTokenFor to mean that it
    // should serve.
    if (parser.isSet(newToken) && !Settings::isDeskPerson(m_options.newTokenFor))
        return usageError(QStringLiteral("--new-token takes a person's name of letters, digits "
                                         "and . - _ @, not \"%1\"")
                              .arg(m_options.newTokenFor.left(64)));
    m_options.settingsFile = parser.value(settingsFileOption());
    if (parser.isSet(folder) && parser.isSet(database))
        return usageError(QStringLiteral("serve reads a folder or an archive, not both"));
    // Only a folder that was named is checked here; the default one comes from the environment in
    // execute(). An empty --folder is refused as well, since an empty path is no directory.
    if (parser.isSet(folder) && !QFileInfo(m_options.folder).isDir())
        return usageError(QStringLiteral("--folder %1 is no folder").arg(m_options.folder));
    return std::nullopt;
}

// Fills access and watchList from the settings and gives false, with the reason in error, when
// either cannot be read. The access is replaced before the watch list is read, so after a false
// the two may not belong together and a caller must not use them.
bool ServeCommand::readAccess(const Settings &settings, DeskAccess *access,
                              std::optional<WatchList> *watchList, QString *error) const
{
    const std::optional<std::vector<Settings::DeskToken>> tokens =
        Settings::readDeskTokens(settings.value(Settings::deskTokens), error);
    if (!tokens)
        return false;
    *access = DeskAccess(*tokens);
    // The watch list: the file named, else the settings' terms; a desk
    // without terms shows no hits.
    const QString settingsTerms =
        m_options.termsFile.isEmpty() ? settings.value(Settings::watchTerms) : QString();
    // Cleared first, so that terms since taken out of the settings leave no old list behind in the
    // caller's variable.
    watchList->reset();
    // A named terms file wins: settingsTerms is then left empty. Settings terms of blanks alone
    // count as none and leave the list unset, which is no error.
    if (!m_options.termsFile.isEmpty() || !settingsTerms.trimmed().isEmpty()) {
        *watchList = WatchList::read(m_options.termsFile, settingsTerms, error);
        if (!*watchList)
            return false;
    }
    return true;
}

int ServeCommand::execute(QIODevice &out, QIODevice &err)
{
    // Done before the settings are read, so a token can be made while there is no usable settings
    // file yet. The token goes to the output in the clear, and nothing here stores it.
    if (!m_options.newTokenFor.isEmpty()) {
        const QByteArray token = DeskAccess::newToken();
        out.write("token: " + token + "\nDesk/Tokens entry: " +
                  DeskAccess::entryOf(m_options.newTokenFor, token).toUtf8() + '\n');
        return ExitStatus::ok;
    }
    const std::optional<Settings> settings = readSettings(m_options.settingsFile, err);
    if (!settings)
        return ExitStatus::usage;
    DeskAccess access;
    std::optional<WatchList> watchList;
    QString unreadable;
    if (!readAccess(*settings, &access, &watchList, &unreadable)) {
        say(err, unreadable);
        return ExitStatus::usage;
    }
    // Without tokens the desk answers this machine only; a team reaches it
    // through a reverse proxy that lets in whom it should, or by tokens.
    if (!m_options.address.isLoopback() && access.isOpen()) {
        say(err, QStringLiteral("the desk listens on %1 only with access tokens (Desk/Tokens; "
                                "serve --new-token PERSON makes one), or on a loopback address "
                                "behind a reverse proxy")
                     .arg(m_options.address.toString()));
        return ExitStatus::usage;
    }
    const QString folder = m_options.folder.isEmpty() ? m_env.defaultFolder : m_options.folder;
    // The source and the log's lock are declared before the server, which works with references to
    // them; locals are destroyed in reverse order, so both outlive it. Keep that order.
    std::unique_ptr<DeskSource> source;
    QString served;
    if (m_options.database.isEmpty()) {
        source = std::make_unique<FolderDeskSource>(folder);
        served = QDir::toNativeSeparators(folder);
    } else {
        source = std::make_unique<ArchiveDeskSource>(m_options.database);
        served = PostgresArchive(m_options.database).server();
    }
    // The server's threads tell their requests; one line at a time.
    std::mutex logLock;
    // The access and the watch list are moved into the server and must not be read here
    // afterwards; a reread fills fresh ones through the callback's pointers.
    DeskServer server(*source, std::move(watchList), std::move(access), m_options.mostSorted,
                      [&err, &logLock](const QString &line) {
                          const std::lock_guard<std::mutex> lock(logLock);
                          say(err, line);
                      });
    // The tokens and the watch list are read again when their files change:
    // a person removed is out, a term added is searched, without a restart.
    const QString settingsFile =
        m_options.settingsFile.isEmpty() ? m_env.settingsFile : m_options.settingsFile;
    // Only real paths are watched: an empty name and "-" name no file that could change.
    QStringList watched;
    for (const QString &file : {settingsFile, m_options.termsFile})
        if (!file.isEmpty() && file != QStringLiteral("-"))
            watched.append(file);
    server.rereadWhenChanged(
        watched, [this](DeskAccess *given, std::optional<WatchList> *list, QString *error) {
            QStringList errors;
            QStringList warnings;
            const Settings again =
                loadSettings(m_env, m_options.settingsFile, true, &errors, &warnings);
            // Settings with errors are turned down before readAccess() sees them, since tokens
            // that could not be read might otherwise pass for no tokens at all. Warnings are
            // collected but not told.
            if (!errors.isEmpty()) {
                *error = errors.join(QStringLiteral("; "));
                return false;
            }
            return readAccess(again, given, list, error);
        });
    QString error;
    // The port is taken before anything is announced, so a port already in use ends with the
    // failed status and no "serving" line.
    if (!server.bind(m_options.address, m_options.port, &error)) {
        say(err, error);
        return ExitStatus::failed;
    }
    const QString host = m_options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(m_options.address.toString())
                             : m_options.address.toString();
    // An archive that cannot be reached now is said at once; the desk serves
    // anyway and answers 503 until it can be.
    QString reachable;
    // Listing the days serves only as a trial of the connection: the list is dropped, and a
    // failure changes the opening line but not the course of the run.
    if (!m_options.database.isEmpty()) {
        QStringList days;
        DeskSource::Failure failure;
        if (!source->days(&days, &failure))
            reachable = QStringLiteral(", but the archive cannot be reached now (%1); requests "
                                       "are answered 503 until it can be")
                            .arg(visibleText(failure.message.trimmed()));
    }
    say(err, QStringLiteral("serving %1 on http://%2:%3/%4")
                 .arg(served, host)
                 .arg(server.port())
                 .arg(reachable));
    // serve() holds its thread until the server ends, so it gets its own and this one is free to
    // wait for the stop. From here every path must reach join(): destroying a thread that is still
    // joinable ends the program.
    std::thread serving([&server] { server.serve(); });
    // A stop counts only once the server runs: before, there is nothing
    // for it to end, and the server would start after it.
    server.waitUntilRunning();
    const int stopDescriptor = m_env.stopDescriptor();
    // A negative descriptor means there is nothing to wait on; join() then waits until the server
    // ends by itself.
    if (stopDescriptor >= 0) {
        pollfd stop{stopDescriptor, POLLIN, 0};
        // The wait has no time limit. A signal handled meanwhile can break it off with EINTR,
        // which is no stop by itself, so poll starts again; any other error leaves the loop and
        // stops the server.
        while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
        server.stop();
    }
    // The thread uses the server, the source and the lock on this function's stack, so it has to
    // be over before they go.
    serving.join();
    return ExitStatus::ok;
}
