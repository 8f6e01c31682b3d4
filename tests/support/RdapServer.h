#pragma once

#include "support/ScriptedServer.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

// A domain object as RDAP servers write it (RFC 9083): one status, the
// registration event and the registrar's vCard name.
inline QByteArray domainObject(const QByteArray &name, const QByteArray &status,
                               const QByteArray &registration, const QByteArray &registrar)
{
    return R"({"objectClassName": "domain", "ldhName": ")" + name.toUpper() + R"(", "status": [")" +
           status + R"("], "events": [{"eventAction": "registration", "eventDate": ")" +
           registration +
           R"("}], "entities": [{"objectClassName": "entity", "roles": ["registrar"],
             "vcardArray": ["vcard", [["version", {}, "text", "4.0"],
             ["fn", {}, "text", ")" +
           registrar + R"("]]]}]})";
}

// An RDAP server for com and net on 127.0.0.1: the names it holds answer
// their domain object, any other 404; it counts the requests per name.
class RdapServer
{
public:
    explicit RdapServer(QHash<QByteArray, QByteArray> objects) : m_objects(std::move(objects))
    {
        server.onRequest = [this](QTcpSocket *socket, const QByteArray &request) {
            const QByteArray path = request.split(' ').value(1);
            const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
            ++asked[name];
            if (silent)
                return;
            const auto found = m_objects.constFind(name);
            const QByteArray body = found == m_objects.cend() ? QByteArray("{}") : *found;
            ScriptedServer::replyAndClose(
                socket,
                (found == m_objects.cend() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                    QByteArray("Content-Type: application/rdap+json\r\nContent-Length: ") +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        };
    }
    bool start() { return server.listen(); }
    // The bootstrap file naming this server for com and net.
    QString bootstrapIn(const QTemporaryDir &dir) const
    {
        const QString path = dir.filePath(QStringLiteral("dns.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QStringLiteral(R"({"version": "1.0", "services": [[["com", "net"],
                   ["http://127.0.0.1:%1/rdap/"]]]})")
                       .arg(server.port())
                       .toUtf8());
        return path;
    }

    ScriptedServer server;
    QHash<QByteArray, int> asked;
    bool silent = false; // takes requests and never answers

private:
    QHash<QByteArray, QByteArray> m_objects;
};
