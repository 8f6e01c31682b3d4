#pragma once

// A small stand-in for both remote parties, for the demo and the tests: it
// answers the date-window request with a window of days, and the listing
// requests with pages of domain anchors whose names follow from character,
// day and page alone. Each connection gets one reply and is then closed.

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class SampleSite : public QObject
{
    Q_OBJECT

public:
    SampleSite(QDate firstDay, int dayCount, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

    QString firstDay() const;
    QString lastDay() const;
    QString message() const { return m_message; }

    // What the site serves, so callers can know every name in advance.
    static int pageCount(QChar character, const QString &day);
    static QStringList namesOnPage(QChar character, const QString &day, int page);
    static QStringList allNames(QChar character, const QString &day);

    // The reply for one request text, as sent on the wire.
    QByteArray replyFor(const QByteArray &request) const;

    // Request lines received so far, in order.
    QStringList requestLines() const { return m_requestLines; }

private:
    void serve(class QTcpSocket *socket);
    QByteArray listingPage(QChar character, const QString &day, int page) const;

    QTcpServer m_server;
    QDate m_firstDay;
    int m_dayCount;
    QString m_message;
    QStringList m_requestLines;
};
