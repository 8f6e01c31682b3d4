#include "ClientSocket.h"

#include <QTcpSocket>

ClientSocket::ClientSocket(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { Q_EMIT dataArrival(m_socket->bytesAvailable()); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes after its reply is the normal end of an exchange.
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_failed = true;
    });
}

int ClientSocket::state() const
{
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return m_failed ? Error : Closed;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::ClosingState:
        return Closing;
    default:
        return Connecting;
    }
}

void ClientSocket::connectToRemote()
{
    m_failed = false;
    if (m_remotePort <= 0 || m_remotePort > 65535) {
        m_failed = true;
        return;
    }
    m_socket->connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
}

void ClientSocket::close()
{
    ++m_closeCount;
    m_failed = false;
    m_socket->abort();
}

bool ClientSocket::sendData(const QString &text)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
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
