#pragma once

#include <QString>

// The day table: one row a stored name, in the order the pages gave them.
// Every statement that reads or writes a day database takes its names from
// here.
namespace DaySchema
{
inline constexpr char table[] = "Domains";
inline constexpr char id[] = "DomainID";
inline constexpr char name[] = "DomainName";
inline constexpr char expires[] = "Expires";

// The statement that makes the table of the template day database.
inline QString createTable()
{
    return QStringLiteral("CREATE TABLE %1 (\n    %2 INTEGER PRIMARY KEY,\n    %3 TEXT,\n"
                          "    %4 TEXT\n)")
        .arg(QLatin1String(table), QLatin1String(id), QLatin1String(name), QLatin1String(expires));
}
// The records after a DomainID (bound), in record order: name, DomainID
// and, when asked for, the expiry day.
inline QString selectRecordsAfter(bool withDay)
{
    return QStringLiteral("SELECT %1, %2%3 FROM %4 WHERE %2 > ? ORDER BY %2")
        .arg(QLatin1String(name), QLatin1String(id),
             withDay ? QStringLiteral(", ") + QLatin1String(expires) : QString(),
             QLatin1String(table));
}
// The last DomainID, which no row's goes past.
inline QString selectLastId()
{
    return QStringLiteral("SELECT MAX(%1) FROM %2").arg(QLatin1String(id), QLatin1String(table));
}
} // namespace DaySchema
