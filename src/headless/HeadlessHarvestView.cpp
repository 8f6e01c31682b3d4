#include "HeadlessHarvestView.h"

#include "connection/Timings.h"
#include "harvest/StartCharacters.h"

#include <QIODevice>

HeadlessHarvestView::HeadlessHarvestView(QIODevice &err, const MonotonicClock &clock,
                                         Settings settings)
    : m_err(err), m_clock(clock), m_settings(settings), m_prompts(err, settings.yes),
      m_startNs(clock.nowNs())
{
    m_prompts.beforeMessage = [this] { endProgress(); };
}

void HeadlessHarvestView::setRange(const QString &first, const QString &last,
                                   const QString &startCharacter)
{
    m_first = first;
    m_last = last;
    setStartCharacter(startCharacter);
}

void HeadlessHarvestView::setStartCharacter(const QString &character)
{
    // As the window's picker: only its own items, apart from letter case.
    for (const QString &item : startCharacters()) {
        if (item.compare(character, Qt::CaseInsensitive) == 0) {
            m_character = item;
            m_page = 0;
        }
    }
}

void HeadlessHarvestView::setFoundCount(qint64 records)
{
    // The count follows every page the run has taken apart.
    ++m_page;
    m_found = records;
    if (m_settings.quiet)
        return;
    const qint64 seconds = (m_clock.nowNs() - m_startNs) / 1000000000;
    const QString line = QStringLiteral("%1 %2 page %3: %4 names, %5:%6:%7")
                             .arg(m_first, m_character)
                             .arg(m_page)
                             .arg(records)
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (m_settings.terminal) {
        m_err.write((QLatin1Char('\r') + line + QStringLiteral("\033[K")).toUtf8());
        m_lineOpen = true;
    } else {
        m_err.write((line + QLatin1Char('\n')).toUtf8());
    }
}

void HeadlessHarvestView::endProgress()
{
    if (m_lineOpen)
        m_err.write("\n");
    m_lineOpen = false;
}
