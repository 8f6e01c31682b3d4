/*
 * Serves made-up web pages on the loopback address, with all content computed from hashes instead
 * of stored. serve() gathers a request's bytes, records its first line and writes what replyFor()
 * returns. replyFor() picks between the date window, a listing page and an error without touching
 * the network, so it can also be called directly. The static name functions feed listingPage() as
 * well, so a caller's expected names and the served ones agree.
 */
#include "SampleSite.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace
{

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// FNV-1a: stable from run to run, unlike qHash.
quint32 stableHash(const QString &text)
{
    // Hashes UTF-16 units, not bytes; for ASCII text both give the same result. The product wraps
    // at 32 bits, as the algorithm intends.
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return hash;
}

QByteArray httpReply(const QByteArray &status, const QByteArray &body)
{
    // Content-Length counts bytes, so the body must be encoded before it gets here.
    return QByteArrayLiteral("HTTP/1.1 ") + status +
           QByteArrayLiteral("\r\nServer: tarnwick-sample-site\r\nContent-Type: text/html\r\n"
                             "Connection: close\r\nContent-Length: ") +
           QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

} // namespace

// A day count below 1 becomes 1, so lastDay() never falls before firstDay().
SampleSite::SampleSite(QDate firstDay, int dayCount, QObject *parent)
    : QObject(parent), m_firstDay(firstDay), m_dayCount(qMax(1, dayCount)),
      m_message(QStringLiteral("Welcome to the Tarnwick sample site. Pick your days and press "
                               "Download."))
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

bool SampleSite::listen(quint16 port)
{
    // Port 0 lets the system choose; port() then tells which one it is.
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString SampleSite::firstDay() const
{
    return m_firstDay.toString(kDayFormat);
}

QString SampleSite::lastDay() const
{
    // The window includes both ends: three days from 2024-03-01 end on 2024-03-03.
    return m_firstDay.addDays(m_dayCount - 1).toString(kDayFormat);
}

int SampleSite::pageCount(QChar character, const QString &day)
{
    // The remainder is 0 to 2, giving 1 to 3 pages. Upper-casing makes 'a' and 'A' the same
    // listing.
    return 1 + static_cast<int>(stableHash(QString(character.toUpper()) + day) % 3);
}

QStringList SampleSite::namesOnPage(QChar character, const QString &day, int page)
{
    // The 26 syllables and 7 endings must match the divisors used below; a shorter table would be
    // read past its end.
    static const char *const syllables[] = {
        "ar",  "bel", "cor", "dan", "el",  "fin", "gro", "hal", "ix",  "jun", "kel", "lor", "mon",
        "nex", "ol",  "pra", "quo", "ron", "sil", "tor", "ux",  "vel", "wen", "xa",  "yor", "zen"};
    static const char *const endings[] = {".com", ".net", ".org", ".biz", ".us", ".ca", ".info"};
    const QString seed = QString(character.toUpper()) + day + QString::number(page);
    // Between 4 and 8 names, so the index i stays a single digit.
    const int count = 4 + static_cast<int>(stableHash(seed) % 5);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // The hash is used up digit by digit in base 26. With h = 1001, 1001 % 26 = 13 gives
        // "nex", 38 % 26 = 12 gives "mon", and the 1 left over gives ".net"; for 'a', page 2,
        // index 0 the name is anexmon20.net.
        quint32 h = stableHash(seed + QLatin1Char('#') + QString::number(i));
        QString name(character.toLower());
        for (int part = 0; part < 2; ++part) {
            name += QString::fromLatin1(syllables[h % 26]);
            h /= 26;
        }
        // Page and index keep names apart within one character and day, even where the syllables
        // repeat.
        name += QString::number(page) + QString::number(i) + QString::fromLatin1(endings[h % 7]);
        names.append(name);
    }
    return names;
}

QStringList SampleSite::allNames(QChar character, const QString &day)
{
    QStringList names;
    for (int page = 1; page <= pageCount(character, day); ++page)
        names += namesOnPage(character, day, page);
    return names;
}

QByteArray SampleSite::listingPage(QChar character, const QString &day, int page) const
{
    const int pages = pageCount(character, day);
    const QString base = QStringLiteral("/browse/pending-delete/total/%1/%2").arg(character, day);
    QString html = QStringLiteral("<HTML><HEAD><TITLE>Pending delete %1 %2, page %3 of %4</TITLE>"
                                  "</HEAD>\n<BODY>\n<p><a href='/'>Home</a> | <a href='/lists/"
                                  "overview?status=pending-delete'>Overview</a></p>\n"
                                  "<TABLE class='list'>\n")
                       .arg(character)
                       .arg(day)
                       .arg(page)
                       .arg(pages);
    // The session value follows from the listing's path, so it is the same on each of its pages
    // and from run to run.
    const QString session = QString::number(stableHash(base), 16);
    for (const QString &name : namesOnPage(character, day, page)) {
        // Each name stands in two links, the pool link with the name as its text and the whois
        // link, so a reader of the links meets it twice.
        html += QStringLiteral("<TR><TD><A HREF='/pool.php?domain=%1&PHPSESSID=%2'>%1</A></TD>"
                               "<TD>%3</TD><TD><a href='/whois.php?domain=%1&phpsessid=%2'>whois"
                               "</a></TD></TR>\n")
                    .arg(name, session, day);
    }
    html += QStringLiteral("</TABLE>\n<TABLE class='nav'><TR><TD>");
    const QString prevText = QStringLiteral("&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;");
    const QString nextText = QStringLiteral("&gt;&gt;&nbsp;&nbsp;next");
    // The first page has no link back and the last none forward, but the texts stay; a single page
    // shows both as plain text.
    if (page > 1)
        html += QStringLiteral("<a href='%1?page=%2'>%3</a>").arg(base).arg(page - 1).arg(prevText);
    else
        html += prevText;
    html += QStringLiteral("</TD><TD>");
    if (page < pages)
        html += QStringLiteral("<a href='%1?page=%2'>%3</a>").arg(base).arg(page + 1).arg(nextText);
    else
        html += nextText;
    html += QStringLiteral("</TD></TR></TABLE>\n</BODY></HTML>\n");
    return html.toLatin1();
}

QByteArray SampleSite::replyFor(const QByteArray &request) const
{
    // Only the first line decides the reply; text without a line end is taken whole.
    const int lineEnd = request.indexOf("\r\n");
    const QString line = QString::fromLatin1(request.left(lineEnd < 0 ? request.size() : lineEnd));
    static const QRegularExpression requestLine(QStringLiteral("^GET (\\S*) HTTP/1\\.1$"));
    const QRegularExpressionMatch match = requestLine.match(line);
    if (!match.hasMatch())
        return httpReply("400 Bad Request", "<html><body>bad request</body></html>");
    const QString path = match.captured(1);

    if (path.startsWith(QStringLiteral("/domain/order/"))) {
        // The two dates follow each other without a separator, as in
        // ExpiredDomainDate=2024-03-012024-03-03OK, then the message. Each date is ten characters
        // long, so the text can still be split.
        const QString body = QStringLiteral("<HTML><BODY><P>ExpiredDomainDate=%1%2OK%3!!!</P>"
                                            "</BODY></HTML>")
                                 .arg(firstDay(), lastDay(), m_message);
        return httpReply("200 OK", body.toLatin1());
    }
    static const QRegularExpression listing(
        QStringLiteral("^/browse/pending-delete/total/([a-z0-9])/(\\d{4}-\\d{2}-\\d{2})"
                       "(?:\\?page=(\\d{1,3}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch page = listing.match(path);
    if (page.hasMatch()) {
        const QChar character = page.captured(1).at(0).toUpper();
        const QString day = page.captured(2);
        const int number = page.captured(3).isEmpty() ? 1 : page.captured(3).toInt();
        // The pattern lets an impossible day such as 2024-02-31 through; it becomes an invalid
        // date, which sorts before a valid first day and so ends in the 404.
        const QDate date = QDate::fromString(day, kDayFormat);
        if (date >= m_firstDay && date < m_firstDay.addDays(m_dayCount) && number >= 1 &&
            number <= pageCount(character, day))
            return httpReply("200 OK", listingPage(character, day, number));
    }
    return httpReply("404 Not Found", "<html><body>no such page</body></html>");
}

void SampleSite::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A request may come in pieces, so the bytes are kept in a property of the socket until the
    // blank line that ends the headers. Beyond 64 KiB the connection is dropped without a reply.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (socket->property("answered").toBool())
            return;
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        if (request.size() > 64 * 1024) {
            socket->abort();
            return;
        }
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        // Set before replying, so bytes that arrive later cannot bring a second reply.
        socket->setProperty("answered", true);
        m_requestLines.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
        socket->write(replyFor(request));
        // Closes only after the written reply has gone out.
        socket->disconnectFromHost();
    });
}
