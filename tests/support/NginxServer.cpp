/*
 * The code runs nginx as a child process inside a temporary folder and reads its access log back
 * as a list of requests. The constructor makes the folders, start picks the ports, writes the
 * configuration and waits until the server accepts a connection, and the destructor stops the
 * process. Server lines and TLS settings go into the configuration text, so they must be given
 * before start, while put may be called before or after it. The log format written by start and
 * the parsing in served depend on each other.
 */
#include "NginxServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace
{
const QString kProgram = QStringLiteral("/usr/sbin/nginx");
}

NginxServer::NginxServer(bool serverSideIncludes) : m_ssi(serverSideIncludes)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
}

// The process is asked to end first, which lets nginx stop its worker, and is killed only after
// five seconds. All this happens before the members are destroyed, so the folder is not removed
// under a running server.
NginxServer::~NginxServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool NginxServer::available()
{
    return QFileInfo(kProgram).isExecutable();
}

bool NginxServer::put(const QString &path, const QByteArray &content)
{
    // The path is appended as it is and must begin with a slash: "/a/b.html" lands in
    // root/a/b.html. A short write counts as failure.
    const QString full = m_dir.path() + QStringLiteral("/root") + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool NginxServer::start(QString *error)
{
    for (quint16 *port : {&m_port, &m_tlsPort}) {
        // Listening on port 0 lets the system choose a free port. The probe is destroyed at the
        // end of each round, which frees the port for nginx.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            *error = probe.errorString();
            return false;
        }
        *port = probe.serverPort();
    }
    // Without a certificate this stays empty and nginx opens no TLS listener, although a number
    // has been chosen for tlsPort.
    const QString tls = m_certificate.isEmpty() ? QString()
                                                : QStringLiteral("    listen 127.0.0.1:%1 ssl;\n"
                                                                 "    ssl_certificate %2;\n"
                                                                 "    ssl_certificate_key %3;\n")
                                                      .arg(m_tlsPort)
                                                      .arg(m_certificate, m_key);
    const QString run = m_dir.path() + QStringLiteral("/run");
    // Each arg call fills the lowest markers left, so the arguments follow the numbers and not the
    // places in the text. "daemon off" keeps nginx as the direct child that m_process can watch
    // and stop. The temp paths point into the run folder so that an ordinary user can start it.
    // Under root the worker stays root, as it could not otherwise read the private temporary
    // folder.
    const QString conf =
        QStringLiteral("%1worker_processes 1;\n"
                       "daemon off;\n"
                       "error_log %2/error.log;\n"
                       "pid %2/nginx.pid;\n"
                       "events { worker_connections 64; }\n"
                       "http {\n"
                       "  log_format stamped '$msec $request_uri $status';\n"
                       "  access_log %2/access.log stamped;\n"
                       "  default_type text/html;\n"
                       "  client_body_temp_path %2/body;\n"
                       "  proxy_temp_path %2/proxy;\n"
                       "  fastcgi_temp_path %2/fastcgi;\n"
                       "  uwsgi_temp_path %2/uwsgi;\n"
                       "  scgi_temp_path %2/scgi;\n"
                       "  server {\n"
                       "    listen 127.0.0.1:%3;\n"
                       "%6"
                       "    root %4/root;\n"
                       "%7"
                       "    location / { %5 }\n"
                       "  }\n"
                       "}\n")
            .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), run)
            .arg(m_port)
            .arg(m_dir.path(), m_ssi ? QStringLiteral("ssi on; ssi_types *;") : QStringLiteral(""),
                 tls, m_serverLines);
    QFile file(run + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
        *error = file.errorString();
        return false;
    }
    // Closing writes out the buffered text before nginx opens the file.
    file.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kProgram, {QStringLiteral("-c"), run + QStringLiteral("/nginx.conf"),
                               QStringLiteral("-p"), run});
    if (!m_process.waitForStarted(5000)) {
        *error = m_process.errorString();
        return false;
    }
    // A started process is not yet a listening one, so the port is tried up to 100 times. With at
    // most 100 ms of waiting and a 50 ms pause per round, this gives up after about 15 seconds, or
    // at once if nginx has exited.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(100))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    QFile log(run + QStringLiteral("/error.log"));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("nginx did not start: ") + QString::fromUtf8(m_process.readAll()) +
             QString::fromUtf8(log.readAll());
    return false;
}

// nginx logs a request when it is finished, so one still being answered is not in the list. A log
// that cannot be opened gives an empty list.
QList<NginxServer::Served> NginxServer::served() const
{
    QList<Served> requests;
    QFile log(m_dir.path() + QStringLiteral("/run/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // "1700000000.123 /a 200" yields three fields. The empty piece after the last newline
        // yields one and is skipped.
        if (fields.size() == 3)
            requests.append(
                {fields.at(0).toDouble(), QString::fromUtf8(fields.at(1)), fields.at(2).toInt()});
    }
    return requests;
}
