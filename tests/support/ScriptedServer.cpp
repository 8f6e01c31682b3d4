/*
 * Accepts connections on the loopback address, cuts each socket's bytes into requests that end at
 * a blank line, and hands them to the handlers a test has set. All of it runs from Qt signals, so
 * nothing happens until the event loop turns; waitUntil turns it while a test waits.
 */
#include "ScriptedServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

ScriptedServer::ScriptedServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++accepted;
            sockets.append(socket);
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // One read may bring half a request or several at once, so the unfinished rest is
                // kept in the socket's own property and the loop runs until no blank line is left.
                QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
                int end;
                while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
                    const QByteArray request = pending.left(end + 4);
                    pending.remove(0, end + 4);
                    requests.append(request);
                    if (onRequest)
                        onRequest(socket, request);
                }
                socket->setProperty("pending", pending);
            });
            if (onAccept)
                onAccept(socket);
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    for (const QPointer<QTcpSocket> &socket : sockets)
        if (socket)
            socket->abort();
}

bool ScriptedServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 ScriptedServer::refusingPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close, since a closed server reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void ScriptedServer::replyAndClose(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    socket->disconnectFromHost();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
