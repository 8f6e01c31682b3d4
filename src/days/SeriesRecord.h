#pragma once

#include <QMap>
#include <QString>

// How far a day's harvest got with one starting character: a row of the
// day database's Series table, beside Domains, so the record travels with
// the .mdb. A series is open from its first request until its last page has
// been read (complete) or the run ended it early (cut short); an open or cut
// short series names the address of the next page still to read (empty:
// the first page).
struct SeriesRecord {
    enum class State { Open, Complete, CutShort };

    State state = State::Open;
    QString nextAddress;
    // Runs in a row that cut this series short at the same place.
    int attempts = 0;
    QString reason; // why it was cut short

    bool operator==(const SeriesRecord &other) const
    {
        return state == other.state && nextAddress == other.nextAddress &&
               attempts == other.attempts && reason == other.reason;
    }
};

// The records of one day, by character as the run writes it ("A" .. "9").
using SeriesRecords = QMap<QString, SeriesRecord>;

namespace SeriesSchema
{
inline constexpr char table[] = "Series";
// Made when missing; an older day database gets it at its next binding.
QString createTable();
QString upsert();
QString selectAll();
QString stateText(SeriesRecord::State state);
SeriesRecord::State stateOf(const QString &text);
} // namespace SeriesSchema

// The records kept in the day database at path, opened read-only; an empty
// map for a day database without a Series table (one written before
// records were kept, or one whose run never reached a series). Gives false
// with the reason when the file cannot be read.
bool readSeriesRecords(const QString &path, SeriesRecords *records, QString *error);
