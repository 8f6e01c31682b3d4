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
    bool start(QString *error);
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ssi;
    quint16 m_port = 0;
};
