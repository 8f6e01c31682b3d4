#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real nginx on a free loopback port, serving the files of its own root
// folder, with a configuration written into a temporary folder. With
// serverSideIncludes on, every page goes through nginx's SSI filter, which
// makes it answer chunked. Stopped when it goes.
class NginxServer
{
public:
    explicit NginxServer(bool serverSideIncludes);
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    static bool available();
    // Writes a file below the root, making its folders.
    bool put(const QString &path, const QByteArray &content);
    // Lines added to the server block as they are (locations, redirects),
    // before start.
    void addServerLines(const QString &lines) { m_serverLines += lines; }
    // Serves TLS too, on tlsPort(), with this certificate and key.
    void useTls(const QString &certificate, const QString &key)
    {
        m_certificate = certificate;
        m_key = key;
    }
    bool start(QString *error);
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // Each request served so far: the time it came (seconds since the epoch,
    // to the millisecond), the path asked and the status answered.
    struct Served {
        double at;
        QString path;
        int status;
    };
    QList<Served> served() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ssi;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_serverLines;
    QString m_certificate;
    QString m_key;
};
