#include "ClientSocket.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

ClientSocket::ClientSocket(QObject *parent) : QObject(parent), m_socket(new QSslSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { Q_EMIT dataArrival(m_socket->bytesAvailable()); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes after its reply is the normal end of an exchange.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            m_failed = true;
            if (m_lastError.isEmpty())
                m_lastError = m_socket->errorString();
        }
    });
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        // A certificate that fails verification ends the attempt like a
        // failed connection; the reasons are what the user gets to read.
        QStringList reasons;
        for (const QSslError &error : errors)
            reasons.append(error.errorString());
        m_lastError = QStringLiteral("TLS: ") + reasons.join(QStringLiteral("; "));
    });
}

int ClientSocket::state() const
{
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return m_failed ? Error : Closed;
    case QAbstractSocket::ConnectedState:
        // Over TLS nothing may be sent before the handshake is done.
        return !m_tls || m_socket->isEncrypted() ? Connected : Connecting;
    case QAbstractSocket::ClosingState:
        return Closing;
    default:
        return Connecting;
    }
}

void ClientSocket::connectToRemote()
{
    m_failed = false;
    m_lastError.clear();
    if (m_remotePort <= 0 || m_remotePort > 65535) {
        m_failed = true;
        m_lastError = QStringLiteral("port %1 is not a port").arg(m_remotePort);
        return;
    }
    if (m_tls) {
        // The system's store as it stands now, for every connection.
        m_socket->setSslConfiguration(QSslConfiguration::defaultConfiguration());
        m_socket->connectToHostEncrypted(m_remoteHost, static_cast<quint16>(m_remotePort));
    } else {
        m_socket->connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
    }
}

void ClientSocket::close()
{
    ++m_closeCount;
    m_failed = false;
    m_socket->abort();
}

bool ClientSocket::sendData(const QString &text)
{
    if (state() != Connected)
        return false;
    return m_socket->write(text.toLatin1()) >= 0;
}

qint64 ClientSocket::bytesAvailable() const
{
    return m_socket->bytesAvailable();
}

qint64 ClientSocket::read(char *data, qint64 max)
{
    return m_socket->read(data, max);
}
