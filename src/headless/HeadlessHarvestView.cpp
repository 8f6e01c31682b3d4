/*
 * Stands in for the harvest window when a run has no display, turning the run's calls into
 * progress lines on one device. setRange must come first, since it plans the series, one for each
 * day and character, and starts the clock for the pace. After that setFoundCount drives
 * everything: each call counts a page, notices a new series and writes the line.
 */
#include "HeadlessHarvestView.h"

#include "connection/Timings.h"
#include "harvest/StartCharacters.h"
#include "text/DayText.h"
#include "text/VisibleText.h"

#include <QIODevice>

HeadlessHarvestView::HeadlessHarvestView(QIODevice &err, const MonotonicClock &clock,
                                         Settings settings)
    : m_err(err), m_clock(clock), m_settings(settings), m_prompts(err, settings.yes),
      m_startNs(clock.nowNs())
{
    // A message would otherwise continue on the progress line that a terminal keeps open.
    m_prompts.beforeMessage = [this] { endProgress(); };
}

void HeadlessHarvestView::setRange(const QString &first, const QString &last,
                                   const QString &startCharacter)
{
    m_first = first;
    m_last = last;
    const qsizetype characters = startCharacters().size();
    // An unknown character gives -1 from indexOf and counts as the first one.
    const qsizetype startIndex =
        std::max<qsizetype>(0, startCharacters().indexOf(startCharacter.toUpper()));
    // With 36 characters, three days begun at index 2 give 3 * 36 - 2 = 106 series: only the first
    // day is shortened.
    m_seriesPlanned =
        static_cast<int>((dayOf(first).daysTo(dayOf(last)) + 1) * characters - startIndex);
    m_seriesBegun = 0;
    m_series.clear();
    m_rangeStartNs = m_clock.nowNs();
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
    if (m_settings.quiet)
        return;
    const auto clockText = [](qint64 seconds) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    const qint64 now = m_clock.nowNs();
    // A series begins with its first page read.
    const QString series = m_first + QLatin1Char(' ') + m_character;
    if (series != m_series) {
        m_series = series;
        ++m_seriesBegun;
    }
    QString line =
        QStringLiteral("%1 %2 (%3 of %4) page %5: %6 names, %7%8")
            .arg(m_first, m_character)
            .arg(startCharacters().indexOf(m_character) + 1)
            .arg(startCharacters().size())
            .arg(m_page)
            .arg(records)
            .arg(clockText((now - m_startNs) / 1000000000),
                 m_wentOnFrom > 0    ? QStringLiteral(", went on from page %1").arg(m_wentOnFrom)
                 : m_wentOnFrom == 0 ? QStringLiteral(", went on from where the last run stopped")
                                     : QString());
    m_wentOnFrom = -1;
    // The series done so far set the pace for the ones still to come.
    const int done = m_seriesBegun - 1;
    // The series now running is not counted as done. With 5 begun of 36 after 40 minutes, 4 are
    // done at 10 minutes each, and 32 * 10 minutes shows as 05:20:00.
    if (done > 0 && m_seriesPlanned > done) {
        const qint64 perSeriesNs = (now - m_rangeStartNs) / done;
        line += QStringLiteral(", about %1 left")
                    .arg(clockText(perSeriesNs * (m_seriesPlanned - done) / 1000000000));
    }
    if (m_settings.terminal) {
        // The carriage return goes back to the line's start, and the escape sequence clears what a
        // longer earlier line left behind.
        m_err.write((QLatin1Char('\r') + visibleText(line) + QStringLiteral("\033[K")).toUtf8());
        m_lineOpen = true;
    } else {
        m_err.write((visibleText(line) + QLatin1Char('\n')).toUtf8());
    }
}

void HeadlessHarvestView::seriesGoesOnFrom(int page)
{
    // Pages are counted as the listing counts them; without a number the
    // line says where the series went on from.
    if (page > 0)
        m_page = page - 1;
    // Zero means resumed without a known page; -1 means nothing to tell.
    m_wentOnFrom = std::max(0, page);
}

void HeadlessHarvestView::endProgress()
{
    if (m_lineOpen)
        m_err.write("\n");
    m_lineOpen = false;
}
