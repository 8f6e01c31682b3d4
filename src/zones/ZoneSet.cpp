/*
 * Writes, reads, merges and compares front-coded files of sorted names, each closed by a count and
 * a checksum. The builder passes names straight to a writer until one comes out of order; from
 * then on it gathers them in an arena, spills sorted runs through further writers and merges the
 * runs by way of readers. A writer needs open, then add, then commit, and without commit its path
 * is left as it was. A reader's names count as verified only once next has returned false with
 * failure() empty, so code that uses them on the way must be ready to discard the result.
 */
#include "ZoneSet.h"

#include "text/VisibleText.h"

#include <QFile>
#include <QSaveFile>

#include <isa-l/crc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr char kMagic[] = "tarnwick zone set 2\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::size_t kLongestName = 4096;

// Seven bits a byte, lowest first, with the top bit set on each byte but the last: 300 becomes
// 0xAC 0x02.
void putNumber(std::string &out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

quint32 crcOf(quint32 crc, const char *data, std::size_t size)
{
    // ISA-L's CRC (the same as zlib's and gzip's) folds with PCLMUL.
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(data),
                           static_cast<uint64_t>(size));
}
} // namespace

// The writer

ZoneSet::Writer::Writer() = default;
ZoneSet::Writer::~Writer() = default;

bool ZoneSet::Writer::open(const QString &path, QString *error)
{
    m_path = path;
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(visibleText(path), m_file->errorString());
        m_file.reset();
        return false;
    }
    // The magic goes through m_out like the names, so the checksum covers it. Count, checksum and
    // last name are not reset here: one Writer makes one set.
    m_out.assign(kMagic, kMagicSize);
    return true;
}

// The checksum is taken over the same bytes, in the same order, as they go to the file. A short
// write only sets m_failed, as add() has no way to report it; commit() does.
void ZoneSet::Writer::flush(bool last)
{
    if ((!last && m_out.size() < (std::size_t(1) << 20)) || m_failed)
        return;
    m_crc = crcOf(m_crc, m_out.data(), m_out.size());
    if (m_file->write(m_out.data(), static_cast<qint64>(m_out.size())) !=
        static_cast<qint64>(m_out.size()))
        m_failed = true;
    m_out.clear();
}

void ZoneSet::Writer::add(std::string_view name)
{
    // An empty name would be coded as 0 and 0, the end mark, and one over the limit would be
    // refused by the reader. Equal names are noticed only next to each other.
    if (name.empty() || name.size() > kLongestName || (m_count > 0 && name == m_last))
        return;
    // After "exam", the name "example" shares 4 bytes and is stored as 4, 3 and "ple".
    std::size_t shared = 0;
    const std::size_t most = std::min(name.size(), m_last.size());
    while (shared < most && m_last[shared] == name[shared])
        ++shared;
    putNumber(m_out, shared);
    putNumber(m_out, name.size() - shared);
    m_out.append(name.data() + shared, name.size() - shared);
    m_last.assign(name.data(), name.size());
    ++m_count;
    flush(false);
}

bool ZoneSet::Writer::commit(qint64 *kept, QString *error)
{
    if (!m_file)
        return false;
    // The end mark (no name is empty), the count, then the check of it all.
    putNumber(m_out, 0);
    putNumber(m_out, 0);
    putNumber(m_out, static_cast<quint64>(m_count));
    // Everything the checksum covers must be flushed before the trailer is made from it. The
    // trailer itself bypasses m_out and stays out of the checksum, lowest byte first, as
    // Reader::next() puts it together.
    flush(true);
    const char trailer[4] = {static_cast<char>(m_crc), static_cast<char>(m_crc >> 8),
                             static_cast<char>(m_crc >> 16), static_cast<char>(m_crc >> 24)};
    const bool written = !m_failed && m_file->write(trailer, 4) == 4 && m_file->commit();
    if (!written) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(visibleText(m_path), m_file->errorString());
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    m_file.reset();
    if (kept)
        *kept = m_count;
    return true;
}

bool ZoneSet::write(const QString &path, std::vector<std::string> names, qint64 *kept,
                    QString *error)
{
    // Sorting also brings equal names side by side, which is what lets add() drop them.
    std::sort(names.begin(), names.end());
    Writer writer;
    if (!writer.open(path, error))
        return false;
    for (const std::string &name : names)
        writer.add(name);
    return writer.commit(kept, error);
}

// The reader

ZoneSet::Reader::~Reader()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ZoneSet::Reader::open(const QString &path, QString *error)
{
    m_path = path;
    m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0) {
        *error = QStringLiteral("%1 cannot be opened: %2")
                     .arg(visibleText(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The buffer must stay larger than the most fill() is asked for: a full one would leave room
    // for a read of 0 bytes, whose answer 0 counts as the end of the file.
    m_buffer.resize(std::size_t(1) << 20);
    if (!fill(kMagicSize) || std::memcmp(m_buffer.data(), kMagic, kMagicSize) != 0) {
        *error = QStringLiteral("%1 is no zone set").arg(visibleText(path));
        return false;
    }
    m_at = kMagicSize; // the magic goes into the check with the first refill
    return true;
}

// At least wanted bytes from m_at on, unless the file ends first.
bool ZoneSet::Reader::fill(std::size_t wanted)
{
    if (m_end - m_at >= wanted)
        return true;
    // What was read goes into the check before it leaves the buffer: one
    // CRC a refill, not one a name.
    m_crc = crcOf(m_crc, m_buffer.data() + m_checked, m_at - m_checked);
    m_checked = 0;
    // The unread rest moves to the front, so pointers into the buffer do not outlive a call that
    // refills.
    if (m_at > 0) {
        std::memmove(&m_buffer[0], m_buffer.data() + m_at, m_end - m_at);
        m_end -= m_at;
        m_at = 0;
    }
    while (m_end - m_at < wanted && !m_fileEnded) {
        ssize_t got = 0;
        do
            got = ::read(m_descriptor, &m_buffer[m_end], m_buffer.size() - m_end);
        while (got < 0 && errno == EINTR);
        // A read error ends the file just as 0 does; if bytes are then missing, next() reports the
        // set as cut short.
        if (got <= 0)
            m_fileEnded = true;
        else
            m_end += static_cast<std::size_t>(got);
    }
    return m_end - m_at >= wanted;
}

// Undoes putNumber(): 0xAC 0x02 gives 44 + (2 << 7) = 300. False when the bytes run out or the
// tenth still has its top bit set.
bool ZoneSet::Reader::readNumber(quint64 *value)
{
    *value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (m_at == m_end) // next() read ahead all a record can take
            return false;
        const unsigned char byte = static_cast<unsigned char>(m_buffer[m_at++]);
        *value |= static_cast<quint64>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool ZoneSet::Reader::next(std::string_view *name)
{
    if (m_descriptor < 0 || !m_failure.isEmpty() || m_done)
        return false;
    const auto cut = [this]() {
        return QStringLiteral("%1 is cut short or corrupt").arg(visibleText(m_path));
    };
    // The check covers every byte before the trailer; bytes are added to it
    // as they leave the buffer, so a refill must not drop any unchecked.
    // Everything before m_at is in the check already, so the buffer may
    // move now; a record and the trailer are read ahead in one go.
    fill(16 + kLongestName);
    // Near the end of the file fewer bytes are there than were asked for, so that alone is no
    // failure. The 16 on top of a name cover the longest ending: two zeros, a count of up to ten
    // bytes and the four of the trailer.
    quint64 shared = 0;
    quint64 rest = 0;
    // Both parts are bounded before they are added, so the sum cannot overflow, and shared cannot
    // reach past the name before.
    if (!readNumber(&shared) || !readNumber(&rest) || shared > m_last.size() ||
        rest > kLongestName || shared + rest > kLongestName) {
        m_failure = cut();
        return false;
    }
    if (shared == 0 && rest == 0) {
        quint64 count = 0;
        if (!readNumber(&count)) {
            m_failure = cut();
            return false;
        }
        // The checksum stops here, before the trailer. Moving m_checked keeps these bytes from
        // being added twice if fill(4) refills; the comparison must come before fill(1), which may
        // add the trailer to m_crc.
        m_crc = crcOf(m_crc, m_buffer.data() + m_checked, m_at - m_checked);
        m_checked = m_at;
        m_done = true;
        bool whole = fill(4);
        if (whole) {
            const auto byte = [&](int i) {
                return static_cast<quint32>(static_cast<unsigned char>(m_buffer[m_at + i]));
            };
            whole = (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24) == m_crc &&
                    count == static_cast<quint64>(m_read);
            m_at += 4;
            whole = whole && !fill(1); // nothing may follow
        }
        if (!whole)
            m_failure = cut();
        return false;
    }
    if (m_end - m_at < rest) {
        m_failure = cut();
        return false;
    }
    // Keeps the shared start and replaces the rest: "exam" with 4, 3 and "ple" becomes "example".
    // The view handed out points into m_last, which the next call changes.
    m_last.resize(static_cast<std::size_t>(shared));
    m_last.append(m_buffer.data() + m_at, static_cast<std::size_t>(rest));
    m_at += static_cast<std::size_t>(rest);
    ++m_read;
    *name = m_last;
    return true;
}

bool ZoneSet::Reader::next(std::string *name)
{
    std::string_view view;
    if (!next(&view))
        return false;
    name->assign(view.data(), view.size());
    return true;
}

// The builder

ZoneSetBuilder::ZoneSetBuilder(const QString &path, std::size_t memoryBudget)
    : m_path(path), m_budget(memoryBudget)
{
}

ZoneSetBuilder::~ZoneSetBuilder()
{
    // Run 0 is not in m_runs and is removed by its name; after a finish() that renamed it there is
    // nothing left to remove.
    for (const QString &run : m_runs)
        QFile::remove(run);
    QFile::remove(runPath(0));
}

QString ZoneSetBuilder::runPath(int number) const
{
    return m_path + QStringLiteral(".run%1").arg(number);
}

bool ZoneSetBuilder::start(QString *error)
{
    return m_inOrder.open(runPath(0), error);
}

// start() must have succeeded first. Once a name is smaller than the one before, m_sorted stays
// false, and later names go to the arena even if they are in order again.
void ZoneSetBuilder::add(std::string_view name)
{
    if (m_sorted) {
        if (m_inOrder.inOrder(name)) {
            m_inOrder.add(name);
            return;
        }
        m_sorted = false;
    }
    if (name.empty() || name.size() > kLongestName || !m_failure.isEmpty())
        return;
    if (!m_arena) {
        // Taken whole once: growing by doubling would hold twice as much a
        // moment. Names are about a dozen bytes, an entry sixteen.
        m_arenaSize = std::max<std::size_t>(m_budget * 2 / 5, kLongestName);
        // With the default budget the arena takes about 215 million bytes and the index has room
        // for about 20 million entries. The arena is never smaller than kLongestName, so an
        // accepted name fits once it is empty.
        m_arena.reset(new char[m_arenaSize]);
        m_entries.reserve(std::max<std::size_t>(m_budget * 3 / 5 / sizeof(Entry), 1));
    }
    // A name's records come together (two to four NS, a DS): one entry.
    if (!m_entries.empty()) {
        const Entry &last = m_entries.back();
        if (last.length == name.size() &&
            std::memcmp(m_arena.get() + last.offset, name.data(), name.size()) == 0)
            return;
    }
    // Spilling at full capacity keeps push_back from growing the index beyond its share.
    if (m_arenaUsed + name.size() > m_arenaSize || m_entries.size() == m_entries.capacity())
        if (!spill())
            return;
    // "ab" becomes 0x6162000000000000, so comparing the numbers agrees with comparing the bytes.
    // Without the cast, bytes from 0x80 up could be negative and set the bits above them.
    quint64 prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    m_entries.push_back(
        {prefix, static_cast<quint32>(m_arenaUsed), static_cast<quint32>(name.size())});
    std::memcpy(m_arena.get() + m_arenaUsed, name.data(), name.size());
    m_arenaUsed += name.size();
}

bool ZoneSetBuilder::spill()
{
    const char *arena = m_arena.get();
    const auto view = [arena](const Entry &entry) {
        return std::string_view(arena + entry.offset, entry.length);
    };
    // Names alike in their first eight bytes are told apart by the rest
    // (the zero after a shorter name's end sorts it first, as its end does).
    std::sort(m_entries.begin(), m_entries.end(), [&](const Entry &a, const Entry &b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : view(a) < view(b);
    });
    const QString path = runPath(static_cast<int>(m_runs.size()) + 1);
    // Listed before it is opened, so that the destructor removes the run however this ends.
    m_runs.append(path);
    ZoneSet::Writer run;
    QString error;
    if (!run.open(path, &error)) {
        m_failure = error;
        return false;
    }
    // Equal names are now neighbours and the writer drops them; those in different runs meet only
    // in the merge.
    for (const Entry &entry : m_entries)
        run.add(view(entry));
    if (!run.commit(nullptr, &error))
        m_failure = error;
    m_entries.clear();
    m_arenaUsed = 0;
    return m_failure.isEmpty();
}

bool ZoneSetBuilder::finish(qint64 *kept, QString *error)
{
    qint64 inOrder = 0;
    // Run 0 has its final name only after commit, and both ways below need it there: one renames
    // it, the other reads it.
    if (!m_inOrder.commit(&inOrder, error))
        return false;
    if (m_sorted) {
        // Every name came in order: the run is the set.
        QFile::remove(m_path);
        // QFile::rename does not overwrite, hence the removal before it.
        if (!QFile::rename(runPath(0), m_path)) {
            *error = QStringLiteral("%1 cannot be written").arg(visibleText(m_path));
            return false;
        }
        *kept = inOrder;
        return true;
    }
    // The result can be ignored because m_failure, tested next, holds this failure as well as an
    // earlier one.
    if (!m_entries.empty())
        spill();
    if (!m_failure.isEmpty()) {
        *error = m_failure;
        return false;
    }
    // Merged: the smallest name of every run, one at a time.
    QStringList paths = m_runs;
    paths.prepend(runPath(0));
    std::vector<std::unique_ptr<ZoneSet::Reader>> readers;
    std::vector<std::string_view> heads;
    for (const QString &path : paths) {
        readers.push_back(std::make_unique<ZoneSet::Reader>());
        if (!readers.back()->open(path, error))
            return false;
        heads.emplace_back();
    }
    // The queue puts its largest on top, so the comparison is turned round. It looks names up in
    // heads, so a head may change only while its index is out of the queue: pop, then next, then
    // push.
    const auto later = [&](std::size_t a, std::size_t b) { return heads[a] > heads[b]; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i]->next(&heads[i]))
            queue.push(i);
    ZoneSet::Writer writer;
    if (!writer.open(m_path, error))
        return false;
    while (!queue.empty()) {
        const std::size_t smallest = queue.top();
        queue.pop();
        // Has to come before next(), which overwrites the bytes this view points to. A name held
        // by several runs arrives several times in a row and is kept once.
        writer.add(heads[smallest]);
        if (readers[smallest]->next(&heads[smallest]))
            queue.push(smallest);
    }
    // A reader that failed left the queue just like one that ended. Asking before commit keeps a
    // merge that lacks names from becoming the set.
    for (const auto &reader : readers)
        if (!reader->failure().isEmpty()) {
            *error = reader->failure();
            return false;
        }
    return writer.commit(kept, error);
}

// The comparison

bool ZoneDiff::compare(ZoneSet::Reader &before, ZoneSet::Reader &after, const Name &added,
                       const Name &removed, QString *error)
{
    std::string_view old;
    std::string_view now;
    bool hasOld = before.next(&old);
    bool hasNow = after.next(&now);
    // Both sides ascend, so the smaller head is missing from the other side: a, b, d before and b,
    // c, d after give a removed and c added. A callback that keeps a name must copy it, as the
    // view ends with the following next().
    while (hasOld || hasNow) {
        if (hasOld && (!hasNow || old < now)) {
            removed(old);
            hasOld = before.next(&old);
        } else if (hasNow && (!hasOld || now < old)) {
            added(now);
            hasNow = after.next(&now);
        } else {
            hasOld = before.next(&old);
            hasNow = after.next(&now);
        }
    }
    // A set that breaks off looks merely shorter to the loop, which may have reported the other's
    // remaining names as changes. On false the caller must drop what the callbacks gathered.
    for (const ZoneSet::Reader *reader : {&before, &after})
        if (!reader->failure().isEmpty()) {
            *error = reader->failure();
            return false;
        }
    return true;
}
