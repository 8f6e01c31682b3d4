#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names a request found, held for sorting and counting in one buffer
// (about 8 bytes a name beside its own), each with the index of its day.
class FoundNames
{
public:
    // Adds a name of day; names come day by day, so a day is kept once.
    void add(std::string_view name, std::string_view day)
    {
        if (m_days.isEmpty() || m_lastDay != day) {
            m_lastDay.assign(day);
            const QString text =
                QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()));
            qsizetype index = m_days.lastIndexOf(text);
            if (index < 0) {
                m_days.append(text);
                index = m_days.size() - 1;
            }
            m_dayIndex = static_cast<std::uint16_t>(index);
        }
        m_text.append(name);
        m_start.push_back(static_cast<std::uint32_t>(m_text.size()));
        m_dayOf.push_back(m_dayIndex);
    }
    std::size_t size() const { return m_dayOf.size(); }
    std::string_view name(std::size_t i) const
    {
        return std::string_view(m_text).substr(m_start[i], m_start[i + 1] - m_start[i]);
    }
    const QString &day(std::size_t i) const { return m_days.at(m_dayOf[i]); }
    std::uint16_t dayIndex(std::size_t i) const { return m_dayOf[i]; }

private:
    std::string m_text;
    std::vector<std::uint32_t> m_start{0};
    std::vector<std::uint16_t> m_dayOf;
    QStringList m_days;
    std::string m_lastDay;
    std::uint16_t m_dayIndex = 0;
};
