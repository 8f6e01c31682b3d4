#pragma once

// A throwaway PostgreSQL cluster for the tests and the figures: made with
// initdb in a temporary folder, password authentication only, listening on a
// Unix socket of its own folder and a free port, started with pg_ctl and
// stopped (and removed) with the object. Run as root, the server runs as
// the system's postgres user, as PostgreSQL demands.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Whether initdb and pg_ctl are installed (scripts/setup installs them).
    static bool available();

    // Makes and starts the cluster, with a database of name for the user
    // "tarnwick" of password. False with the reason.
    bool start(const QString &database, QString *error);
    // Stops the server at once, as a crash would; start() again brings it
    // back with its data.
    bool stop();
    bool restart(QString *error);

    // The connection string of the database, without the password.
    QString connection() const;
    QString password() const { return m_password; }
    QString socketFolder() const;
    int port() const { return m_port; }
    // Runs one SQL text as the cluster's owner in database; its output.
    QString psql(const QString &database, const QString &sql, bool *ok = nullptr) const;

private:
    bool run(const QString &program, const QStringList &arguments, QString *output) const;

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_database;
    QString m_password = QStringLiteral("Tw-secret-4711");
    int m_port = 0;
    bool m_running = false;
    bool m_asPostgres = false;
};
