#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QSslServer>
#include <QTemporaryDir>

#include <functional>

// A certificate authority of the test's own, made with openssl: a server
// certificate for 127.0.0.1 signed by it, and one signed by nobody the
// client trusts.
class ThrowawayCertificates
{
public:
    ThrowawayCertificates();
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString certificatePath(bool trusted) const;
    QString keyPath(bool trusted) const;

private:
    bool run(const QStringList &arguments);

    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error;
};

// Trusts a CA in this process's default TLS configuration for as long as it
// lives, as if the system's store held it.
class TrustedCa
{
public:
    explicit TrustedCa(const QString &caPath);
    ~TrustedCa();

private:
    QSslConfiguration m_before;
};

// A TLS server on 127.0.0.1 that answers each whole request with the bytes
// respond gives, then closes.
class TlsServer : public QObject
{
public:
    TlsServer(const QString &certificate, const QString &key);
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    std::function<QByteArray(const QByteArray &request)> respond;
    QByteArrayList requests;

private:
    QSslServer m_server;
};
