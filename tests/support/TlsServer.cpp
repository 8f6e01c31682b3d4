/*
 * Sets up TLS between a test's client and a local server. The openssl tool writes a CA and two
 * certificates into a temporary folder, TrustedCa adds that CA to the process's default
 * configuration, and the server presents whichever certificate it is given. The files must exist
 * before the other two classes read them, and a client that takes the default configuration while
 * TrustedCa lives gets the CA with it.
 */
#include "TlsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

ThrowawayCertificates::ThrowawayCertificates()
{
    const QString d = m_dir.path() + QLatin1Char('/');
    // The -nodes option leaves the keys unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(d + QStringLiteral("ext.cnf"));
    m_ok = ext.open(QIODevice::WriteOnly) &&
           ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n") > 0;
    ext.close();
    // The chain stops at the first failure, and its order matters: signing server.csr needs the CA
    // files and the request made by the two commands before it. The rogue certificate is
    // self-signed but names the same address, so a client turns it down for its issuer and not for
    // a wrong host.
    m_ok = m_ok &&
           run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
               QStringList{QStringLiteral("-keyout"), d + QStringLiteral("ca.key"),
                           QStringLiteral("-out"), d + QStringLiteral("ca.crt"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Tarnwick Test CA")}) &&
           run(QStringList{QStringLiteral("req")} + ec +
               QStringList{QStringLiteral("-keyout"), d + QStringLiteral("server.key"),
                           QStringLiteral("-out"), d + QStringLiteral("server.csr"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                d + QStringLiteral("server.csr"), QStringLiteral("-CA"),
                d + QStringLiteral("ca.crt"), QStringLiteral("-CAkey"),
                d + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), d + QStringLiteral("server.crt"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("ext.cnf")}) &&
           run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
               QStringList{QStringLiteral("-keyout"), d + QStringLiteral("rogue.key"),
                           QStringLiteral("-out"), d + QStringLiteral("rogue.crt"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=IP:127.0.0.1")});
}

bool ThrowawayCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when openssl cannot be started; there is no output then, so
    // errorString supplies the reason.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) +
                  QStringLiteral(": ") + QString::fromUtf8(openssl.readAll()) +
                  openssl.errorString();
        return false;
    }
    return true;
}

// Pass the same flag to keyPath, since a certificate works only with its own key.
QString ThrowawayCertificates::certificatePath(bool trusted) const
{
    return m_dir.filePath(trusted ? QStringLiteral("server.crt") : QStringLiteral("rogue.crt"));
}

QString ThrowawayCertificates::keyPath(bool trusted) const
{
    return m_dir.filePath(trusted ? QStringLiteral("server.key") : QStringLiteral("rogue.key"));
}

TrustedCa::TrustedCa(const QString &caPath) : m_before(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration configuration = m_before;
    configuration.addCaCertificates(caPath);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TrustedCa::~TrustedCa()
{
    // Puts back the whole saved configuration, so other changes made to the default in between are
    // lost too, and nested instances must end in reverse order.
    QSslConfiguration::setDefaultConfiguration(m_before);
}

TlsServer::TlsServer(const QString &certificate, const QString &key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile certificateFile(certificate);
    certificateFile.open(QIODevice::ReadOnly);
    configuration.setLocalCertificate(QSslCertificate(&certificateFile, QSsl::Pem));
    QFile keyFile(key);
    keyFile.open(QIODevice::ReadOnly);
    // The key type is fixed to match the prime256v1 keys made above; a key of another kind would
    // load as null.
    configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // This signal comes once the socket is queued after its TLS handshake, whereas newConnection
    // can come before there is a socket to take.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The buffer lives as long as its socket: disconnected leads to deleteLater, and
            // destroyed then frees it.
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray request = buffer->left(end + 4);
                buffer->remove(0, end + 4);
                requests.append(request);
                socket->write(respond ? respond(request) : QByteArray());
                // A long reply can go out in several pieces, so the connection closes at the one
                // that leaves nothing to write.
                connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                    if (socket->bytesToWrite() == 0)
                        socket->disconnectFromHost();
                });
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool TlsServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}
