#pragma once

// Request flow: a caller asks Fun_ReadComm for a template by key, copies the
// text into the request being built and fills its placeholders one after the
// other with replaceAll; the result goes out unchanged on the connection.

#include <QString>

class RequestTemplates
{
public:
    // Host names that the templates carry in their Host and Referer lines;
    // each must be the host that the caller connects to.
    RequestTemplates(QString dateWindowHost, QString listingHost);

    // Returns the template for "[0]-[1]", "[1]-[2]" or "[2]-[3]" with its
    // placeholders unreplaced; any other key returns the last template built.
    QString Fun_ReadComm(const QString &key);

private:
    QString m_dateWindowHost;
    QString m_listingHost;
    QString m_lastTemplate;
};

// Replaces every occurrence of placeholder in text, searching from the start
// and matching letter case exactly; the value is inserted verbatim.
void replaceAll(QString &text, const QString &placeholder, const QString &value);

namespace Placeholders
{
inline const QString keycode = QStringLiteral("{[keycode]}");
inline const QString version = QStringLiteral("{[version]}");
inline const QString fromChar = QStringLiteral("{[fromchar]}");
inline const QString expiredDate = QStringLiteral("{[expireddate]}");
inline const QString nextUrl = QStringLiteral("{[nexturl]}");
} // namespace Placeholders

namespace TemplateKeys
{
inline const QString dateWindow = QStringLiteral("[0]-[1]");
inline const QString firstPage = QStringLiteral("[1]-[2]");
inline const QString nextPage = QStringLiteral("[2]-[3]");
} // namespace TemplateKeys
