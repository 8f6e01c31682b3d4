#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A TCP server on 127.0.0.1 whose behaviour each test scripts: what happens
// on accept and what is answered once a whole request (up to its blank line)
// has arrived. It records the connections and the requests.
class ScriptedServer : public QObject
{
public:
    using AcceptHandler = std::function<void(QTcpSocket *)>;
    using RequestHandler = std::function<void(QTcpSocket *, const QByteArray &request)>;

    ScriptedServer();
    ~ScriptedServer() override;

    bool listen(quint16 port = 0);
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }

    // A port on which nothing listens: connecting to it is refused.
    static quint16 refusingPort();

    AcceptHandler onAccept;
    RequestHandler onRequest;

    int accepted = 0;
    QByteArrayList requests;
    QList<QPointer<QTcpSocket>> sockets;

    // Replies with the bytes and closes the connection once they are out.
    static void replyAndClose(QTcpSocket *socket, const QByteArray &bytes);

private:
    QTcpServer m_server;
};

// Delivers events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
