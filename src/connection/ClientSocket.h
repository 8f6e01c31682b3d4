#pragma once

#include <QObject>
#include <QString>

class QSslSocket;

// The program's one TCP client socket, reduced to the facilities the rest of
// the program relies on: a target that persists across close and connect,
// a state number, text sent as one byte per character, received bytes, and a
// notification when received bytes are waiting.
class ClientSocket : public QObject
{
    Q_OBJECT

public:
    enum State { Closed = 0, Connecting = 6, Connected = 7, Closing = 8, Error = 9 };

    explicit ClientSocket(QObject *parent = nullptr);

    QString remoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host) { m_remoteHost = host; }
    qint32 remotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }

    // Connect with TLS from the next connect on: the same bytes, encrypted,
    // and connected only once the peer's certificate has been verified
    // against the system's store.
    void setTls(bool on) { m_tls = on; }

    int state() const;
    void connectToRemote();
    void close();
    // Queues text on a connected socket; gives false and sends nothing when
    // no connection stands.
    bool sendData(const QString &text);
    // Received bytes waiting to be taken, and taking up to max of them.
    qint64 bytesAvailable() const;
    qint64 read(char *data, qint64 max);

    // Why the last connect attempt failed, as the platform says it.
    QString lastError() const { return m_lastError; }

    // How often close() has been called; lets callers see that a closed
    // socket was left alone.
    int closeCount() const { return m_closeCount; }

Q_SIGNALS:
    void dataArrival(qint64 bytesTotal);

private:
    QSslSocket *m_socket;
    bool m_tls = false;
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    bool m_failed = false;
    QString m_lastError;
    int m_closeCount = 0;
};
