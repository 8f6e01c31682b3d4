// The zone figures: a synthetic zone of the largest TLD's shape (sorted,
// registry form, two to four NS a name, DS for a few per cent, glue for a
// few names), made once per size into build/bench/zone, then read by
// `tarnwick-harvest zone import` beside what a person would run instead.

#include <isa-l/igzip_lib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Scrambles a number so that its remainders look random, yet the same input gives the same output
// on every run. Both days therefore agree on a name's records without storing anything. Zero stays
// zero.
quint64 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// gzip through ISA-L (level 2), streamed to a file.
class GzipFile
{
public:
    explicit GzipFile(const QString &path)
        : m_file(std::fopen(QFile::encodeName(path).constData(), "wb")),
          m_level(ISAL_DEF_LVL2_DEFAULT), m_out(1 << 20)
    {
        // The init call resets the stream, so the gzip flag, level and level buffer are set after
        // it.
        isal_deflate_init(&m_stream);
        m_stream.gzip_flag = IGZIP_GZIP;
        m_stream.level = 2;
        m_stream.level_buf = m_level.data();
        m_stream.level_buf_size = static_cast<uint32_t>(m_level.size());
    }
    // To be asked before the first write, which uses the file without a check of its own.
    bool ok() const { return m_file != nullptr; }
    // Compresses all of text and empties it for the caller to refill. The call with last set ends
    // the gzip stream and closes the file, so it comes once, after all others.
    void write(std::string &text, bool last)
    {
        m_stream.next_in = reinterpret_cast<uint8_t *>(&text[0]);
        m_stream.avail_in = static_cast<uint32_t>(text.size());
        m_stream.end_of_stream = last ? 1 : 0;
        // One pass may not be enough: input may remain, a completely filled output buffer may mean
        // more is waiting, and on the last call the stream must reach its end state so that the
        // gzip trailer is written.
        do {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = static_cast<uint32_t>(m_out.size());
            isal_deflate(&m_stream);
            std::fwrite(m_out.data(), 1, m_out.size() - m_stream.avail_out, m_file);
        } while (m_stream.avail_in > 0 || m_stream.avail_out == 0 ||
                 (last && m_stream.internal_state.state != ZSTATE_END));
        text.clear();
        if (last)
            std::fclose(m_file);
    }

private:
    std::FILE *m_file;
    isal_zstream m_stream{};
    std::vector<uint8_t> m_level;
    std::vector<uint8_t> m_out;
};

const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz"; // in byte order

// The i-th name's label: six characters that grow with i (so the zone is in
// order), then up to twelve more.
std::string labelOf(quint64 i, quint64 variant)
{
    // Six base-36 digits, the highest first and padded with zeros: 37 gives "000011". The fixed
    // width makes byte order equal number order, which holds for i below 36^6, about 2.18 billion.
    std::string label(6, 'a');
    quint64 rest = i;
    for (int at = 5; at >= 0; --at) {
        label[static_cast<std::size_t>(at)] = kAlphabet[rest % 36];
        rest /= 36;
    }
    // The variant changes only this tail, so both variants of one i share their first six
    // characters and sort between the same neighbours.
    const quint64 h = mix(i * 7 + variant);
    const int extra = static_cast<int>(h % 13);
    for (int k = 0; k < extra; ++k)
        label.push_back(kAlphabet[10 + (h >> (5 + 4 * (k % 12))) % 26]);
    return label;
}

// Everything but the label follows from h, so a name kept on both days must get the same h to have
// the same records. With h = 201 a name gets 2 NS lines, in-zone servers, a DS line, as 201 % 100
// is 1, and 2 address lines.
void writeName(std::string &out, const std::string &label, quint64 h)
{
    const int servers = 2 + static_cast<int>(h % 3);
    const bool glue = h % 200 == 1;
    for (int s = 0; s < servers; ++s) {
        out += label;
        out += ".com.\t172800\tin\tns\t";
        if (glue) {
            out += "ns" + std::to_string(s + 1) + '.' + label + ".com.\n";
        } else {
            out += "ns" + std::to_string(s + 1) + ".provider" + std::to_string((h >> 8) % 5000) +
                   ".net.\n";
        }
    }
    if (h % 100 < 3) {
        out += label + ".com.\t86400\tin\tds\t" + std::to_string(h % 65000) + " 13 2 ";
        // Four blocks of 16 digits make 64, the length of a SHA-256 digest in hex. The buffer's
        // 17th place is for the terminating null.
        for (int k = 0; k < 4; ++k) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llX",
                          static_cast<unsigned long long>(mix(h + static_cast<quint64>(k))));
            out += hex;
        }
        out += '\n';
    }
    if (glue)
        for (int s = 0; s < servers; ++s)
            out += "ns" + std::to_string(s + 1) + '.' + label + ".com.\t172800\tin\ta\t192.0.2." +
                   std::to_string(s + 1) + '\n';
}

// Day 1 has every name; day 2 loses 3 in 1,000 and gains as many. Day 0
// is day 1's names out of order (the i-th line names the (i * P mod n)-th
// name, P a prime larger than any n: each name once), which a reader must
// sort on disk.
bool makeZone(const QString &path, quint64 names, int day)
{
    constexpr quint64 kStride = 2654435761ULL;
    GzipFile gzip(path + QStringLiteral(".part"));
    if (!gzip.ok())
        return false;
    std::string out = "com.\t900\tin\tsoa\ta.gtld-servers.net. nstld.verisign-grs.com. " +
                      std::to_string(1700000000 + day) +
                      " 1800 900 604800 86400\n"
                      "com.\t172800\tin\tns\ta.gtld-servers.net.\n";
    for (quint64 i = 0; i < names; ++i) {
        const quint64 h = mix(i);
        const bool gone = day == 2 && h % 1000 < 3;
        const bool gained = day == 2 && (h >> 20) % 1000 < 3;
        const std::string label = labelOf(day == 0 ? (i * kStride) % names : i, 0);
        std::string fresh;
        if (gained)
            fresh = labelOf(i, 1) + "new";
        // In order: of two names with one start, the lesser first.
        if (gained && fresh < label)
            writeName(out, fresh, mix(h));
        if (!gone)
            writeName(out, label, h);
        if (gained && !(fresh < label))
            writeName(out, fresh, mix(h));
        if (out.size() > (8u << 20))
            gzip.write(out, false);
    }
    gzip.write(out, true);
    return QFile::rename(path + QStringLiteral(".part"), path);
}

struct Timed {
    double seconds = 0;
    double peakMb = 0;
    // Stays -1 for a command that did not exit by itself, such as one killed by a signal.
    int status = -1;
};

// Runs a command (through the shell) and gives its time and peak memory.
Timed timed(const QString &command)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/bash", "bash", "-c", QFile::encodeName(command).constData(),
              static_cast<char *>(nullptr));
        // Reached only if bash could not be started. _exit skips the exit handlers and stdio
        // buffers copied from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, not of earlier commands. Linux counts ru_maxrss
    // in kB, so 512000 becomes 500 MB; for a pipeline it is the largest process, not the sum.
    wait4(child, &status, 0, &usage);
    Timed result;
    result.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    result.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep blanks and dollar signs from the shell. The path must hold no single quote
// itself, as that would end the quoting.
QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}
} // namespace

void benchZone(const QString &harvest, void (*report)(const char *, double, const char *))
{
    const quint64 names = qEnvironmentVariableIsSet("TARNWICK_ZONE_NAMES")
                              ? qEnvironmentVariable("TARNWICK_ZONE_NAMES").toULongLong()
                              : 150000000ULL;
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("build/bench/zone"));
    QDir().mkpath(folder);
    const QString day1 = folder + QStringLiteral("/com-%1-1.zone.gz").arg(names);
    const QString day2 = folder + QStringLiteral("/com-%1-2.zone.gz").arg(names);
    const QString unsorted = folder + QStringLiteral("/com-%1-0.zone.gz").arg(names);
    for (const auto &[path, day] : {std::pair<QString, int>{day1, 1}, {day2, 2}, {unsorted, 0}})
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "zone: making %s (once)\n", qPrintable(path));
            if (!makeZone(path, names, day)) {
                std::fprintf(stderr, "zone: %s cannot be made\n", qPrintable(path));
                return;
            }
        }
    const QString program = folder + QStringLiteral("/program");
    QDir(program).removeRecursively();
    // Read once so that every reader below finds the file in the page cache.
    timed(QStringLiteral("cat %1 %2 > /dev/null").arg(quoted(day1), quoted(day2)));

    const Timed zcat = timed(QStringLiteral("zcat %1 > /dev/null").arg(quoted(day2)));
    const QString settings = folder + QStringLiteral("/settings.conf");
    QFile(settings).open(QIODevice::WriteOnly); // the program's own values
    const auto import = [&](const QString &path, const char *day) {
        return timed(QStringLiteral("%1 zone import %2 --tld com --day %3 --folder %4 "
                                    "--settings %5 >/dev/null")
                         .arg(quoted(harvest), quoted(path), QLatin1String(day), quoted(program),
                              quoted(settings)));
    };
    // Out of order, into a folder of its own: sorted in runs on disk.
    const QString programOfUnsorted = program + QStringLiteral("-unsorted");
    QDir(programOfUnsorted).removeRecursively();
    const Timed shuffled = timed(
        QStringLiteral("%1 zone import %2 --tld com --day 2026-12-13 --folder %3 "
                       "--settings %4 >/dev/null")
            .arg(quoted(harvest), quoted(unsorted), quoted(programOfUnsorted), quoted(settings)));
    const QString shuffledSet = programOfUnsorted + QStringLiteral("/zones/com/2026-12-13.zset");
    const Timed first = import(day1, "2026-12-13");
    const Timed second = import(day2, "2026-12-14");
    if (first.status != 0 || second.status != 0 || shuffled.status != 0) {
        std::fprintf(stderr, "zone: the import failed (%d, %d, %d)\n", first.status, second.status,
                     shuffled.status);
        return;
    }
    // The same names, however they came: the same set, byte for byte.
    QFile inOrder(program + QStringLiteral("/zones/com/2026-12-13.zset"));
    QFile outOfOrder(shuffledSet);
    bool same = inOrder.open(QIODevice::ReadOnly) && outOfOrder.open(QIODevice::ReadOnly) &&
                inOrder.size() == outOfOrder.size();
    while (same && !inOrder.atEnd())
        same = inOrder.read(1 << 20) == outOfOrder.read(1 << 20);
    if (!same)
        std::fprintf(stderr, "zone: the names out of order were kept otherwise than in order\n");
    QDir(programOfUnsorted).removeRecursively();
    // What a person would run: each day's NS owners sorted, then comm.
    const auto sorted = [&](const QString &path, const QString &out) {
        return timed(QStringLiteral("zcat %1 | awk '$4==\"ns\"' | cut -f1 | LC_ALL=C sort -u "
                                    "--parallel=2 -S 2G -T %2 > %3")
                         .arg(quoted(path), quoted(folder), quoted(out)));
    };
    const QString sorted1 = folder + QStringLiteral("/day1.sorted");
    const QString sorted2 = folder + QStringLiteral("/day2.sorted");
    const Timed pipe1 = sorted(day1, sorted1);
    const Timed pipe2 = sorted(day2, sorted2);
    const Timed comm = timed(
        QStringLiteral("LC_ALL=C comm -3 %1 %2 > /dev/null").arg(quoted(sorted1), quoted(sorted2)));
    const qint64 setBytes =
        QFileInfo(program + QStringLiteral("/zones/com/2026-12-14.zset")).size();

    report("zone_names", static_cast<double>(names), "names");
    report("zone_zcat_s", zcat.seconds, "s");
    report("zone_import_s", second.seconds, "s");
    report("zone_import_first_day_s", first.seconds, "s");
    report("zone_diff_s", second.seconds, "s");
    report("zone_pipeline_one_day_s", pipe2.seconds + comm.seconds, "s");
    report("zone_pipeline_two_days_s", pipe1.seconds + pipe2.seconds + comm.seconds, "s");
    // Beside the pipeline as a person writes it for two days (each sorted,
    // then comm), and beside the stricter one that kept yesterday's sorted.
    report("zone_diff_to_pipeline_ratio", second.seconds / (pipe2.seconds + comm.seconds), "x");
    report("zone_diff_to_two_day_pipeline_ratio",
           second.seconds / (pipe1.seconds + pipe2.seconds + comm.seconds), "x");
    report("zone_peak_rss_mb", std::max(first.peakMb, second.peakMb), "MB");
    report("zone_unsorted_import_s", shuffled.seconds, "s");
    report("zone_unsorted_peak_rss_mb", shuffled.peakMb, "MB");
    report("zone_unsorted_set_equal", same ? 1 : 0, "bool");
    report("zone_bytes_per_name", static_cast<double>(setBytes) / static_cast<double>(names),
           "bytes");
    QFile::remove(sorted1);
    QFile::remove(sorted2);
}
