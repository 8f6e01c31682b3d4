/*
 * Builds the text of three HTTP GET requests, with the hosts given to the constructor already in
 * place and the other variable parts left as {[...]} placeholders. replaceAll() then fills one
 * placeholder per call. Nothing is sent from here.
 */
#include "RequestTemplates.h"

#include <QStringList>

namespace
{

// HTTP ends each header line with this pair, not with a bare line feed.
const QString kLineEnd = QStringLiteral("\r\n");

const QString kDateWindowAccept = QStringLiteral(
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, */*");
const QString kListingAccept = QStringLiteral(
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
    "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*");
const QString kLanguage = QStringLiteral("Accept -Language: zh -cn");
const QString kEncoding = QStringLiteral("Accept -Encoding: gzip , deflate");
const QString kConnection = QStringLiteral("Connection: Keep -Alive");
const QString kListingAgent =
    QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)");

// The extra line end makes the empty line that closes an HTTP header block: A and B become
// "A\r\nB\r\n\r\n".
QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + kLineEnd;
    return text + kLineEnd;
}

} // namespace

RequestTemplates::RequestTemplates(QString dateWindowHost, QString listingHost)
    : m_dateWindowHost(std::move(dateWindowHost)), m_listingHost(std::move(listingHost))
{
}

// Rebuilds the template on each call, so placeholders filled in an earlier copy are back. A key
// that matches none of the three leaves m_lastTemplate alone and returns it as it was.
QString RequestTemplates::Fun_ReadComm(const QString &key)
{
    if (key == TemplateKeys::dateWindow) {
        m_lastTemplate = joinLines({
            QStringLiteral("GET /domain/order/?keycode={[keycode]}&version={[version]} HTTP/1.1"),
            kDateWindowAccept,
            kLanguage,
            kEncoding,
            QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET "
                           "CLR 1.1.4322)"),
            QStringLiteral("Host: ") + m_dateWindowHost,
            kConnection,
        });
    } else if (key == TemplateKeys::firstPage) {
        // {[expireddate]} stands in both the request line and the Referer. One replaceAll() call
        // fills the two alike.
        m_lastTemplate = joinLines({
            QStringLiteral(
                "GET /browse/pending-delete/total/{[fromchar]}/{[expireddate]} HTTP/1.1"),
            kListingAccept,
            QStringLiteral("Referer: http://") + m_listingHost +
                QStringLiteral("/lists/overview?status=pending-delete&restrict={[expireddate]}"),
            kLanguage,
            kEncoding,
            kListingAgent,
            QStringLiteral("Host: ") + m_listingHost + QLatin1Char(' '),
            kConnection,
        });
    } else if (key == TemplateKeys::nextPage) {
        m_lastTemplate = joinLines({
            QStringLiteral("GET {[nexturl]} HTTP/1.1"),
            kListingAccept,
            kLanguage,
            kEncoding,
            kListingAgent,
            QStringLiteral("Host: ") + m_listingHost,
            kConnection,
        });
    }
    return m_lastTemplate;
}

// Changes text in place, at every occurrence. An inserted value is not searched again in the same
// call.
void replaceAll(QString &text, const QString &placeholder, const QString &value)
{
    // QString::replace() with an empty search text would insert the value around every character.
    if (placeholder.isEmpty())
        return;
    text.replace(placeholder, value, Qt::CaseSensitive);
}
