#pragma once

// The command line of a run against a listing site on 127.0.0.1: the days
// of the character 9 from first to last into folder, then what a test adds.

#include <QString>
#include <QStringList>

inline QStringList localRunArguments(const QString &folder, const QString &firstDay,
                                     const QString &lastDay, quint16 port,
                                     const QStringList &more = {})
{
    return QStringList{QStringLiteral("run"),
                       QStringLiteral("--folder"),
                       folder,
                       QStringLiteral("--from"),
                       firstDay,
                       QStringLiteral("--to"),
                       lastDay,
                       QStringLiteral("--start"),
                       QStringLiteral("9"),
                       QStringLiteral("--listing-host"),
                       QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"),
                       QString::number(port)} +
           more;
}
