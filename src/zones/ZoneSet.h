#pragma once

// A zone's delegated names of one day, kept compact on disk: sorted
// (byte order), each once, each written as the length it shares with the
// name before and the rest (front coding), the whole closed by its CRC-32.
// Two days' sets are compared in one ordered pass (ZoneDiff).

#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class ZoneSet
{
public:
    // Sorts names, keeps each once, and writes them to path: whole (under
    // another name, renamed at the end) or not at all.
    static bool write(const QString &path, std::vector<std::string> names, qint64 *kept,
                      QString *error);

    // Reads a set written so, a name at a time, in order.
    class Reader
    {
    public:
        Reader() = default;
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        bool open(const QString &path, QString *error);
        // The next name; false at the end or on a failure (failed() then
        // says why: a set cut short or whose check fails is no set).
        bool next(std::string *name);
        const QString &failure() const { return m_failure; }
        qint64 count() const { return m_count; }

    private:
        bool readNumber(quint64 *value);
        std::FILE *m_file = nullptr;
        QString m_path;
        QString m_failure;
        qint64 m_count = 0;
        qint64 m_read = 0;
        std::string m_last;
        quint32 m_crc = 0;
    };
};

// The names one day's set has and the other lacks, in one ordered pass.
class ZoneDiff
{
public:
    using Name = std::function<void(const std::string &name)>;
    // False with the reason when either set cannot be read whole.
    static bool compare(ZoneSet::Reader &before, ZoneSet::Reader &after, const Name &added,
                        const Name &removed, QString *error);
};
