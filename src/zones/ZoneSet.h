#pragma once

// A zone's delegated names of one day, kept compact on disk: sorted
// (byte order), each once, each written as the length it shares with the
// name before and the rest (front coding), ended by a mark, the count and
// the CRC-32 of all before it. A set is written whole or not at all.
// ZoneSetBuilder takes names in any order: while they come sorted (as
// zones mostly do) they go straight to disk; once they do not, the rest
// is sorted in runs of bounded memory and the runs merged. Two days' sets
// are compared in one ordered pass (ZoneDiff).

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSaveFile;

class ZoneSet
{
public:
    // Sorts names, keeps each once, and writes them to path.
    static bool write(const QString &path, std::vector<std::string> names, qint64 *kept,
                      QString *error);

    // Writes names given in increasing order (a name equal to the one
    // before is passed over): under another name until commit.
    class Writer
    {
    public:
        Writer();
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        bool open(const QString &path, QString *error);
        void add(std::string_view name);
        // Whether name may come next (greater than the last, or equal).
        bool inOrder(std::string_view name) const { return m_count == 0 || name >= m_last; }
        bool commit(qint64 *kept, QString *error);
        qint64 count() const { return m_count; }

    private:
        void flush(bool last);
        std::unique_ptr<QSaveFile> m_file;
        QString m_path;
        std::string m_out;
        std::string m_last;
        quint32 m_crc = 0;
        qint64 m_count = 0;
        bool m_failed = false;
    };

    // Reads a set written so, a name at a time, in order.
    class Reader
    {
    public:
        Reader() = default;
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        bool open(const QString &path, QString *error);
        // The next name; false at the end or on a failure (failure() then
        // says why: a set cut short or whose check fails is no set). The
        // view lasts until the next call.
        bool next(std::string_view *name);
        bool next(std::string *name);
        const QString &failure() const { return m_failure; }
        // Names read so far.
        qint64 read() const { return m_read; }

    private:
        bool fill(std::size_t wanted);
        bool readNumber(quint64 *value);
        int m_descriptor = -1;
        QString m_path;
        QString m_failure;
        std::string m_buffer;
        std::size_t m_at = 0;
        std::size_t m_end = 0;
        std::size_t m_checked = 0; // the buffer's bytes before this are in m_crc
        bool m_fileEnded = false;
        qint64 m_read = 0;
        std::string m_last;
        quint32 m_crc = 0;
        bool m_done = false;
    };
};

// Names in any order, to a set at path; runs beside it while it is made.
class ZoneSetBuilder
{
public:
    // memoryBudget: the bytes of names and their index held before a run
    // goes to disk, all of it taken once the first name comes out of order.
    ZoneSetBuilder(const QString &path, std::size_t memoryBudget = std::size_t(512) << 20);
    ~ZoneSetBuilder();
    ZoneSetBuilder(const ZoneSetBuilder &) = delete;
    ZoneSetBuilder &operator=(const ZoneSetBuilder &) = delete;

    bool start(QString *error);
    void add(std::string_view name);
    // Writes the set; false with the reason (nothing then is at path that
    // was not there before).
    bool finish(qint64 *kept, QString *error);
    // Runs written to disk (0 while the names came in order).
    int runs() const { return static_cast<int>(m_runs.size()); }

private:
    bool spill();
    QString runPath(int number) const;
    QString m_path;
    std::size_t m_budget;
    ZoneSet::Writer m_inOrder; // run 0: the names while they came in order
    bool m_sorted = true;
    // A name held for the next run: its first eight bytes as one number
    // (big-endian, zero after its end) decide most comparisons without
    // reading the arena, which a sort over millions of names would read
    // at random.
    struct Entry {
        quint64 prefix;
        quint32 offset;
        quint32 length;
    };
    std::unique_ptr<char[]> m_arena; // untouched until written
    std::size_t m_arenaSize = 0;
    std::size_t m_arenaUsed = 0;
    std::vector<Entry> m_entries;
    QStringList m_runs;
    QString m_failure;
};

// The names one day's set has and the other lacks, in one ordered pass.
class ZoneDiff
{
public:
    using Name = std::function<void(std::string_view name)>;
    // False with the reason when either set cannot be read whole.
    static bool compare(ZoneSet::Reader &before, ZoneSet::Reader &after, const Name &added,
                        const Name &removed, QString *error);
};
