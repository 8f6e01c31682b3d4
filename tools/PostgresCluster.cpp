/*
 * Drives PostgreSQL's own command-line programs to run a private server in a temporary folder.
 * start() prepares the folder, runs initdb, appends the settings, starts the server through
 * restart() and creates the database through psql(). The port chosen in start() is what psql() and
 * connection() use afterwards, so both need start() first. Server programs go through run(), which
 * changes user when the caller is root; psql() runs as the caller and logs in with the password.
 */
#include "PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace
{
QString binFolder()
{
    // pg_config can be installed without the server programs, so its folder counts only if initdb
    // is in it.
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(5000) && config.exitCode() == 0) {
        const QString bin = QString::fromUtf8(config.readAllStandardOutput()).trimmed();
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // entryList() sorts by name, so walking from the back tries 16 before 15.
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

int freePort()
{
    // Port 0 lets the system pick a free port, and the probe gives it up again on return. The
    // server opens no TCP port; the number becomes part of its socket file's name.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

PostgresCluster::PostgresCluster() : m_bin(binFolder())
{
    m_asPostgres = geteuid() == 0;
}

PostgresCluster::~PostgresCluster()
{
    // The destructor's body runs before the members are destroyed, so the server is down before
    // m_dir removes the folder with its data.
    stop();
}

bool PostgresCluster::available()
{
    return !binFolder().isEmpty();
}

bool PostgresCluster::run(const QString &program, const QStringList &arguments,
                          QString *output) const
{
    QProcess process;
    // Error text arrives in the same output, so callers can put it in their messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    // Root needs no password for runuser, and the "--" keeps options such as -D for the program
    // instead of runuser. The program is named by its full path, as its folder need not be on the
    // PATH.
    if (m_asPostgres)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), m_bin + QLatin1Char('/') + program} +
                          arguments);
    else
        process.start(m_bin + QLatin1Char('/') + program, arguments);
    const bool finished = process.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // A timeout, a crash and a nonzero exit code all count as failure.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString PostgresCluster::socketFolder() const
{
    return m_dir.path() + QStringLiteral("/socket");
}

bool PostgresCluster::start(const QString &database, QString *error)
{
    if (m_bin.isEmpty()) {
        *error = QStringLiteral("initdb is not installed (the package postgresql)");
        return false;
    }
    m_database = database;
    const QString data = m_dir.path() + QStringLiteral("/data");
    // The server does not create its socket folder, so it has to exist before the start.
    QDir(m_dir.path()).mkpath(QStringLiteral("socket"));
    // initdb takes the password from the first line of this file, which keeps it off the command
    // line.
    QFile secret(m_dir.path() + QStringLiteral("/password"));
    secret.open(QIODevice::WriteOnly);
    secret.write(m_password.toUtf8() + '\n');
    secret.close();
    if (m_asPostgres) {
        const passwd *postgres = getpwnam("postgres");
        if (!postgres) {
            *error = QStringLiteral("there is no postgres user to run the server as");
            return false;
        }
        // The temporary folder is open to its owner alone, so postgres must own it before initdb
        // can create the data folder inside. The socket folder and the password file already exist
        // as root's and are handed over one by one.
        for (const QString &path : {m_dir.path(), socketFolder(), secret.fileName()})
            if (chown(QFile::encodeName(path).constData(), postgres->pw_uid, postgres->pw_gid) !=
                0) {
                *error = QStringLiteral("%1 cannot be handed to postgres").arg(path);
                return false;
            }
    }
    QString output;
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("tarnwick"),
              QStringLiteral("--pwfile=") + secret.fileName(), QStringLiteral("-A"),
              QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &output)) {
        *error = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    m_port = freePort();
    // initdb has written this file already; the last entry for a setting wins, so appended lines
    // override its defaults. An empty listen_addresses turns TCP off, and the settings switched
    // off trade durability for speed.
    QFile config(data + QStringLiteral("/postgresql.conf"));
    config.open(QIODevice::Append);
    config.write(QStringLiteral("listen_addresses = ''\nport = %1\nunix_socket_directories = '%2'\n"
                                "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                                "max_wal_size = 4GB\n")
                     .arg(m_port)
                     .arg(socketFolder())
                     .toUtf8());
    config.close();
    if (!restart(error))
        return false;
    bool ok = false;
    // The new database does not exist yet, so the statement runs in "postgres", which initdb
    // makes. The name goes in unquoted and PostgreSQL folds it to lower case: Days would be
    // created as days while connection() asks for Days, so pass a plain lower-case name.
    const QString created =
        psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(database), &ok);
    if (!ok) {
        *error = QStringLiteral("the database could not be made: ") + created;
        return false;
    }
    return true;
}

bool PostgresCluster::restart(QString *error)
{
    QString output;
    // With -w, pg_ctl returns once the server is ready or 60 seconds have passed. The -l log file
    // keeps the server from writing to the pipe that run() reads.
    m_running =
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.path() + QStringLiteral("/data"), QStringLiteral("-l"),
             m_dir.path() + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("60"), QStringLiteral("start")},
            &output);
    if (!m_running && error)
        *error = QStringLiteral("pg_ctl start failed: ") + output;
    return m_running;
}

bool PostgresCluster::stop()
{
    if (!m_running)
        return true;
    // Immediate mode skips the closing checkpoint, so the next start goes through recovery. If
    // pg_ctl fails, m_running stays true and a later stop(), or the destructor, tries again.
    m_running =
        !run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir.path() + QStringLiteral("/data"), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
             nullptr);
    return !m_running;
}

QString PostgresCluster::connection() const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=tarnwick")
        .arg(socketFolder())
        .arg(m_port)
        .arg(m_database);
}

QString PostgresCluster::psql(const QString &database, const QString &sql, bool *ok) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // psql reads the password from the environment; without it, it would ask for one.
    environment.insert(QStringLiteral("PGPASSWORD"), m_password);
    process.setProcessEnvironment(environment);
    // -X ignores the user's psqlrc, -q, -t and -A leave bare values without headings or padding,
    // and ON_ERROR_STOP makes an SQL error show in the exit code. A host that is a folder path
    // means a Unix socket.
    process.start(m_bin + QStringLiteral("/psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"),
                   QStringLiteral("-A"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-h"), socketFolder(), QStringLiteral("-p"),
                   QString::number(m_port), QStringLiteral("-U"), QStringLiteral("tarnwick"),
                   QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    const bool finished = process.waitForFinished(120000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAll()).trimmed();
}
