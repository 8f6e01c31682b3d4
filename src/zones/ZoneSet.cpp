#include "ZoneSet.h"

#include "text/VisibleText.h"

#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>

namespace
{
constexpr char kMagic[] = "tarnwick zone set 1\n";

void putNumber(std::string &out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}
} // namespace

bool ZoneSet::write(const QString &path, std::vector<std::string> names, qint64 *kept,
                    QString *error)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error =
            QStringLiteral("%1 cannot be written: %2").arg(visibleText(path), file.errorString());
        return false;
    }
    std::string out(kMagic);
    putNumber(out, names.size());
    quint32 crc = 0;
    const auto flush = [&](bool last) {
        if (!last && out.size() < (1 << 20))
            return true;
        crc = static_cast<quint32>(
            crc32(crc, reinterpret_cast<const Bytef *>(out.data()), static_cast<uInt>(out.size())));
        const bool written = file.write(out.data(), static_cast<qint64>(out.size())) ==
                             static_cast<qint64>(out.size());
        out.clear();
        return written;
    };
    const std::string *before = nullptr;
    for (const std::string &name : names) {
        std::size_t shared = 0;
        if (before)
            while (shared < before->size() && shared < name.size() &&
                   (*before)[shared] == name[shared])
                ++shared;
        putNumber(out, shared);
        putNumber(out, name.size() - shared);
        out.append(name, shared, std::string::npos);
        before = &name;
        if (!flush(false))
            break;
    }
    bool written = flush(true);
    const char trailer[4] = {static_cast<char>(crc), static_cast<char>(crc >> 8),
                             static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)};
    written = written && file.write(trailer, 4) == 4;
    if (!written || !file.commit()) {
        *error =
            QStringLiteral("%1 cannot be written: %2").arg(visibleText(path), file.errorString());
        return false;
    }
    *kept = static_cast<qint64>(names.size());
    return true;
}

ZoneSet::Reader::~Reader()
{
    if (m_file)
        std::fclose(m_file);
}

bool ZoneSet::Reader::open(const QString &path, QString *error)
{
    m_path = path;
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    char magic[sizeof kMagic - 1];
    quint64 count = 0;
    if (!m_file || std::fread(magic, 1, sizeof magic, m_file) != sizeof magic ||
        std::string(magic, sizeof magic) != kMagic) {
        *error = QStringLiteral("%1 is no zone set").arg(visibleText(path));
        return false;
    }
    m_crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef *>(kMagic), sizeof magic));
    if (!readNumber(&count) || count > (quint64(1) << 40)) {
        *error = QStringLiteral("%1 is no zone set").arg(visibleText(path));
        return false;
    }
    m_count = static_cast<qint64>(count);
    return true;
}

bool ZoneSet::Reader::readNumber(quint64 *value)
{
    *value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int c = std::fgetc(m_file);
        if (c == EOF)
            return false;
        const unsigned char byte = static_cast<unsigned char>(c);
        m_crc = static_cast<quint32>(crc32(m_crc, &byte, 1));
        *value |= static_cast<quint64>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool ZoneSet::Reader::next(std::string *name)
{
    if (!m_file || !m_failure.isEmpty())
        return false;
    const QString cut = QStringLiteral("%1 is cut short or corrupt").arg(visibleText(m_path));
    if (m_read == m_count) {
        unsigned char trailer[4];
        if (std::fread(trailer, 1, 4, m_file) != 4 ||
            (static_cast<quint32>(trailer[0]) | static_cast<quint32>(trailer[1]) << 8 |
             static_cast<quint32>(trailer[2]) << 16 | static_cast<quint32>(trailer[3]) << 24) !=
                m_crc ||
            std::fgetc(m_file) != EOF)
            m_failure = cut;
        return false;
    }
    quint64 shared = 0;
    quint64 rest = 0;
    if (!readNumber(&shared) || !readNumber(&rest) || shared > m_last.size() || rest > 4096) {
        m_failure = cut;
        return false;
    }
    m_last.resize(static_cast<std::size_t>(shared + rest));
    if (rest > 0 &&
        std::fread(&m_last[static_cast<std::size_t>(shared)], 1, rest, m_file) != rest) {
        m_failure = cut;
        return false;
    }
    m_crc = static_cast<quint32>(crc32(
        m_crc, reinterpret_cast<const Bytef *>(m_last.data() + shared), static_cast<uInt>(rest)));
    ++m_read;
    *name = m_last;
    return true;
}

bool ZoneDiff::compare(ZoneSet::Reader &before, ZoneSet::Reader &after, const Name &added,
                       const Name &removed, QString *error)
{
    std::string old;
    std::string now;
    bool hasOld = before.next(&old);
    bool hasNow = after.next(&now);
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
    for (const ZoneSet::Reader *reader : {&before, &after})
        if (!reader->failure().isEmpty()) {
            *error = reader->failure();
            return false;
        }
    return true;
}
