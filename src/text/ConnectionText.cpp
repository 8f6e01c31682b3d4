#include "ConnectionText.h"

#include <QList>

#include <utility>

namespace
{
// Where the password stands in a connection: in a URI's user information
// ("postgresql://user:secret@host") or as a keyword ("password=secret",
// perhaps quoted). Gives the start and length of each, in order.
QList<std::pair<qsizetype, qsizetype>> passwordsIn(const QString &connection)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    const QString trimmed = connection.trimmed();
    if (trimmed.startsWith(QStringLiteral("postgresql://")) ||
        trimmed.startsWith(QStringLiteral("postgres://"))) {
        const qsizetype start = connection.indexOf(QStringLiteral("://")) + 3;
        qsizetype end = connection.indexOf(QLatin1Char('/'), start);
        const qsizetype query = connection.indexOf(QLatin1Char('?'), start);
        if (end < 0 || (query >= 0 && query < end))
            end = query < 0 ? connection.size() : query;
        const qsizetype at = connection.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) {
            const qsizetype colon = connection.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < at)
                found.append({colon + 1, at - colon - 1});
        }
        // password=... among the URI's parameters
        qsizetype from = query;
        while (from >= 0) {
            const qsizetype key = connection.indexOf(QStringLiteral("password="), from);
            if (key < 0)
                break;
            if (key == query + 1 || connection.at(key - 1) == QLatin1Char('&')) {
                const qsizetype valueStart = key + 9;
                qsizetype valueEnd = connection.indexOf(QLatin1Char('&'), valueStart);
                if (valueEnd < 0)
                    valueEnd = connection.size();
                found.append({valueStart, valueEnd - valueStart});
            }
            from = key + 9;
        }
        return found;
    }
    // keyword = value pairs; a value may be quoted with '...' and hold \'
    qsizetype i = 0;
    const qsizetype n = connection.size();
    while (i < n) {
        while (i < n && connection.at(i).isSpace())
            ++i;
        const qsizetype keyStart = i;
        while (i < n && connection.at(i) != QLatin1Char('=') && !connection.at(i).isSpace())
            ++i;
        const QString key = connection.mid(keyStart, i - keyStart);
        while (i < n && connection.at(i).isSpace())
            ++i;
        if (i >= n || connection.at(i) != QLatin1Char('='))
            break;
        ++i;
        while (i < n && connection.at(i).isSpace())
            ++i;
        const qsizetype valueStart = i;
        if (i < n && connection.at(i) == QLatin1Char('\'')) {
            ++i;
            while (i < n && connection.at(i) != QLatin1Char('\'')) {
                if (connection.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            if (i < n)
                ++i;
        } else {
            while (i < n && !connection.at(i).isSpace())
                ++i;
        }
        if (key == QStringLiteral("password"))
            found.append({valueStart, i - valueStart});
    }
    return found;
}
} // namespace

bool holdsPassword(const QString &connection)
{
    for (const auto &[start, length] : passwordsIn(connection))
        if (length > 0)
            return true;
    return false;
}

QString maskedConnection(const QString &connection)
{
    QString masked = connection;
    const QList<std::pair<qsizetype, qsizetype>> found = passwordsIn(connection);
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if (it->second > 0)
            masked.replace(it->first, it->second, QStringLiteral("***"));
    return masked;
}
