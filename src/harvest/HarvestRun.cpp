#include "HarvestRun.h"

#include "DayProgress.h"
#include "HarvestRange.h"
#include "HarvestView.h"
#include "NextAddress.h"
#include "StartCharacters.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "output/DomainTextFiles.h"
#include "text/DayText.h"

#include <QFile>
#include <QSet>

namespace
{

class ActiveFlag
{
public:
    explicit ActiveFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~ActiveFlag() { m_flag = false; }
    ActiveFlag(const ActiveFlag &) = delete;
    ActiveFlag &operator=(const ActiveFlag &) = delete;

private:
    bool &m_flag;
};

} // namespace

qint64 HarvestReport::names() const
{
    qint64 total = 0;
    for (const qint64 n : namesPerDay)
        total += n;
    return total;
}

HarvestRun::HarvestRun(HarvestView &view, Connection &connection, QString programFolder,
                       QString listingHost, int port)
    : m_view(view), m_connection(connection), m_programFolder(std::move(programFolder)),
      m_listingHost(std::move(listingHost)), m_port(port), m_requests(QString(), m_listingHost)
{
}

void HarvestRun::setListingTarget(const QString &host, int port)
{
    m_listingHost = host;
    m_port = port;
    m_requests = RequestTemplates(QString(), m_listingHost);
}

void HarvestRun::StopRun()
{
    m_connection.closeIfOpen();
    m_running = false;
    m_stopRequested = true;
    m_view.setStateText(QStringLiteral("Stop"));
}

void HarvestRun::requestStop()
{
    m_stopRequested = true;
    m_running = false;
}

void HarvestRun::download()
{
    const QStringList &characters = startCharacters();
    // Read into locals: a Download refused inside a running one must not
    // change the running one's days.
    const QString picked = m_view.startCharacter();
    const QString firstDay = m_view.firstDay().trimmed();
    const QString lastDay = m_view.lastDay().trimmed();

    if (firstDay.size() != 10 || lastDay.size() != 10) {
        m_view.critical(QStringLiteral("your Input is Invalid. Please Initiate first!"));
        return;
    }
    // A stopped run that is still finishing its character counts as busy:
    // two runs must never share the connection, the pickers and the database.
    if (m_running || m_active) {
        m_view.critical(QStringLiteral("it is runnig.Press the Stop Button to stop first."));
        return;
    }
    const std::optional<HarvestRange> range = HarvestRange::of(firstDay, lastDay, picked);
    if (!range) {
        m_view.critical(HarvestRange::refusal(firstDay, lastDay));
        return;
    }

    ActiveFlag active(m_active);
    m_day = firstDay;
    m_lastDay = lastDay;
    m_nextUrl.clear();
    m_report = HarvestReport();
    m_stopRequested = false;
    m_running = true;
    m_view.showConnectionTarget(m_listingHost, m_port);
    m_view.setStateText(QStringLiteral("Connect........."));
    m_connection.setTarget(m_listingHost, m_port);
    m_view.setStateText(QStringLiteral("Running .........wait some minutes"));

    int startIndex = range->startIndex();
    for (qint64 day = 0; day <= range->span(); ++day) {
        if (!prepareDay()) {
            StopRun();
            reportAtEnd();
            return;
        }

        for (int index = startIndex; index < characters.size(); ++index) {
            if (m_stopRequested) {
                reportAtEnd();
                return;
            }
            m_view.setStartCharacter(characters.at(index));
            const QString character = m_view.startCharacter().trimmed();
            m_logFileName = DomainTextFiles::logFileName(character, m_day);
            m_domainFileName = DomainTextFiles::domainFileName(character, m_day);
            SeriesRecord from = m_dayDatabase.seriesRecords().value(character);
            if (m_resume) {
                if (from.state == SeriesRecord::State::Complete)
                    continue;
                if (isLeftAlone(from)) {
                    m_report.cutShort.append(leftAloneNote(character, m_day, from));
                    continue;
                }
            } else {
                if (!offerToDelete(QStringLiteral("Has already exist the file:"),
                                   m_domainFileName) ||
                    !offerToDelete(QStringLiteral("has already exist the file:"), m_logFileName)) {
                    StopRun();
                    reportAtEnd();
                    return;
                }
                // A run from the start reads the series from its first page.
                from.nextAddress.clear();
            }
            m_listed = NameSet();
            QString readError;
            if (!DomainTextFiles::readNames(
                    DomainTextFiles::pathIn(m_programFolder, m_domainFileName), m_listed,
                    &readError)) {
                m_view.critical(readError);
                StopRun();
                reportAtEnd();
                return;
            }
            m_view.setProgressText(QStringLiteral("reading Comm...."));
            if (harvestPages(character, from) == Outcome::EndCommand) {
                reportAtEnd();
                return;
            }
        }

        if (m_dayFinished) {
            m_dayDatabase.flushToFile();
            m_dayFinished(m_day, m_dayDatabase.boundPath());
        }
        if (m_day != m_lastDay) {
            m_day = dayText(dayOf(m_day).addDays(1));
            m_view.setFirstDay(m_day);
            startIndex = 0;
        }
    }

    m_view.plain(QStringLiteral("Finshed. Thank you."));
    m_report.completed = true;
    m_running = false;
    m_view.setStateText(QStringLiteral("Finished!"));
    m_connection.close();
    reportAtEnd();
}

bool HarvestRun::prepareDay()
{
    QString error;
    const bool prepared = m_dayDatabase.Fun_PrepareDayDatabase(
        m_programFolder, DayDatabaseNames::fileName(m_day),
        [this](const QString &fileName) {
            if (m_resume)
                return true;
            return m_view.askYesNo(QStringLiteral("The file ") + fileName +
                                   QStringLiteral(" has already exist. If continue , it will add "
                                                  "the records to this database. Continue?"));
        },
        &error);
    if (!prepared) {
        if (!error.isEmpty())
            m_view.critical(error);
        return false;
    }
    m_report.namesPerDay.insert(m_day, m_report.namesPerDay.value(m_day));
    m_report.namesInDay.insert(m_day, m_dayDatabase.recordCount());
    m_view.showDayRecords(m_dayDatabase.model());
    return true;
}

QString HarvestRun::pendingWarning() const
{
    QStringList parts = m_report.notes;
    if (!m_report.cutShort.isEmpty())
        parts.append(QStringLiteral("Some series of pages ended before their last page, so the "
                                    "names of their later pages are missing:\n") +
                     m_report.cutShort.join(QLatin1Char('\n')));
    return parts.join(QStringLiteral("\n\n"));
}

void HarvestRun::reportAtEnd()
{
    const QString text = pendingWarning();
    if (!text.isEmpty())
        m_view.warning(text);
}

bool HarvestRun::offerToDelete(const QString &question, const QString &fileName)
{
    const QString path = DomainTextFiles::pathIn(m_programFolder, fileName);
    if (!QFile::exists(path))
        return true;
    if (!m_view.askOkCancel(question + fileName + QStringLiteral(",Do you want to delete it?")))
        return false;
    QFile file(path);
    if (!file.remove()) {
        m_view.critical(
            QStringLiteral("The file %1 could not be deleted: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

HarvestRun::Fetch HarvestRun::fetchPage(const QString &character, const QString &request, int page)
{
    const auto giveUp = [&] {
        m_report.gaveUp = true;
        m_report.gaveUpTarget = m_listingHost + QLatin1Char(':') + QString::number(m_port);
        m_report.gaveUpDay = m_day;
        m_report.gaveUpCharacter = character;
        m_report.gaveUpPage = page;
        return Fetch::GaveUp;
    };
    int broken = 0;
    for (;;) {
        if (!m_connection.Fun_KeepReconnecting())
            return giveUp();
        m_view.setProgressText(QStringLiteral("Sending:") + character + QStringLiteral(" -> ") +
                               m_nextUrl + QStringLiteral(" (Max time waiting:") +
                               m_view.waitTimeText() + QStringLiteral("秒)"));
        m_connection.Fun_SendCommand(request);
        if (!m_connection.Fun_WaitPageEnd()) {
            m_connection.noteTrouble();
            if (m_connection.shouldGiveUp())
                return giveUp();
            continue;
        }
        switch (m_connection.replyVerdict()) {
        case ReplyVerdict::Page:
            m_connection.noteSuccess();
            return Fetch::Page;
        case ReplyVerdict::RetryStandardForm:
            m_report.notes.append(
                requestFormSwitchedText(QStringLiteral("listing site"), m_listingHost, m_port));
            continue;
        case ReplyVerdict::RetryLater:
            m_connection.noteTrouble();
            if (const std::optional<qint64> waitMs = m_connection.retryAfterMs()) {
                // The site says when to ask again. A wait that would pass
                // the give-up time ends the run now rather than at its end.
                if (m_connection.waitPassesGiveUp(*waitMs)) {
                    m_report.gaveUpReason =
                        QStringLiteral("asked to wait %1 s (Retry-After), past the "
                                       "give-up time")
                            .arg(*waitMs / 1000);
                    return giveUp();
                }
                waitFor(*waitMs);
                if (m_stopRequested)
                    return Fetch::Stopped;
            }
            if (m_connection.shouldGiveUp())
                return giveUp();
            continue;
        case ReplyVerdict::Refused:
            return Fetch::Refused;
        case ReplyVerdict::Broken:
            // Nothing of it is scanned. It is asked for again within the
            // give-up time (three times in all where nothing gives up), then
            // the series is cut short.
            m_connection.noteTrouble();
            ++broken;
            if (m_connection.givesUp() ? m_connection.shouldGiveUp() : broken >= 3)
                return Fetch::Broken;
            continue;
        }
    }
}

void HarvestRun::waitFor(qint64 ms)
{
    const qint64 sliceMs = 500;
    for (qint64 left = ms; left > 0 && !m_stopRequested; left -= sliceMs)
        m_connection.WaitSeconds(static_cast<double>(std::min(left, sliceMs)) / 1000.0);
}

bool HarvestRun::keepSeries(const QString &character, const SeriesRecord &record)
{
    QString error;
    if (m_dayDatabase.recordSeries(character, record, &error))
        return true;
    m_view.critical(error);
    StopRun();
    return false;
}

NameTaken HarvestRun::takeName(const QString &name, const QString &day, qint64 &stored)
{
    QString storeError;
    switch (m_dayDatabase.AddDomainRecord(name, day, &storeError)) {
    case DayDatabase::StoreResult::Failed:
        m_view.critical(storeError);
        return NameTaken::Failed;
    case DayDatabase::StoreResult::Stored:
        ++stored;
        if (m_storedName)
            m_storedName(name, day);
        break;
    case DayDatabase::StoreResult::AlreadyHeld:
        break;
    }
    const QByteArray bytes = name.toLatin1();
    return m_listed.insert(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))
               ? NameTaken::Listed
               : NameTaken::AlreadyListed;
}

HarvestRun::Outcome HarvestRun::harvestPages(const QString &character, const SeriesRecord &from)
{
    QString request = m_requests.Fun_ReadComm(TemplateKeys::firstPage);
    replaceAll(request, Placeholders::fromChar, character);
    replaceAll(request, Placeholders::expiredDate, m_day);
    const QString series = character + QLatin1Char(' ') + m_day;

    // The addresses asked for in this series, the first page's included (as
    // a page would link to it, lower-cased): a page that links back to one
    // of them would make the series go round for ever.
    QSet<QString> requested;
    requested.insert(request.section(QLatin1Char(' '), 1, 1).toLower());
    // The record of the series as it stands: the next page still to read.
    SeriesRecord record = from;
    record.state = SeriesRecord::State::Open;
    QString address = from.nextAddress; // of the page asked for; empty for the first
    // A kept address passes the check an address read from a page passes:
    // a day database is a file anyone with the folder may change. One that
    // fails starts the series again from its first page; the day keeps each
    // name once, so nothing is stored twice.
    if (const QString why = nextAddressRefusal(address, m_listingHost);
        !address.isEmpty() && !why.isEmpty()) {
        m_report.notes.append(QStringLiteral("The series %1 was to go on from %2, which is not "
                                             "sent: %3. It starts again from its first page.")
                                  .arg(series, shownAddress(address), why));
        address.clear();
    }
    if (!address.isEmpty()) {
        m_view.seriesGoesOnFrom(pageNumberOf(address).value_or(0));
        m_nextUrl = address;
        requested.insert(m_nextUrl.toLower());
        request = m_requests.Fun_ReadComm(TemplateKeys::nextPage);
        replaceAll(request, Placeholders::nextUrl, m_nextUrl);
    }
    if (!keepSeries(character, record))
        return Outcome::EndCommand;
    // Ends the series early: the record keeps the page still to read, and
    // how many runs in a row ended it early; only a run that reads it to
    // its end starts the count again.
    const auto cutShort = [&](const QString &why) {
        m_report.cutShort.append(series + QStringLiteral(": ") + why);
        record.state = SeriesRecord::State::CutShort;
        record.attempts = from.attempts + 1;
        record.reason = why;
        return keepSeries(character, record) ? Outcome::NextCharacter : Outcome::EndCommand;
    };
    for (int page = 1;; ++page) {
        const Fetch fetched = fetchPage(character, request, page);
        if (fetched == Fetch::Stopped)
            return Outcome::EndCommand;
        if (fetched == Fetch::GaveUp) {
            m_running = false;
            m_view.setStateText(QStringLiteral("Stop"));
            return Outcome::EndCommand;
        }
        if (fetched == Fetch::Broken) {
            const QString why = m_connection.reply().brokenReason();
            // The next series starts with a clean slate.
            m_connection.noteSuccess();
            return cutShort(
                QStringLiteral("the reply to page %1 broke its framing (%2).").arg(page).arg(why));
        }
        if (fetched == Fetch::Refused)
            return cutShort(QStringLiteral("page %1 was refused (HTTP status %2).")
                                .arg(page)
                                .arg(m_connection.reply().status()));

        const QString day = m_day;
        qint64 stored = 0;
        const PageScan scan = ScanPageDomains(
            m_connection.received(), day, m_view.textOutputWanted(), m_pageLines,
            [this, &day, &stored](const QString &name) { return takeName(name, day, stored); });
        // The address is read before the scanned part is let go, from the
        // rest of the page as both the scan and the server left it.
        QString refused;
        std::optional<QString> next;
        if (scan.stored) {
            m_connection.discardReceived(scan.consumed);
            next = Fun_GetNextUrl(m_connection.received(), m_connection.receivedAsSent(), &refused);
            // An address that leads away from the listing site is refused
            // like one that could not be sent at all.
            if (next && !nextAddressRefusal(*next, m_listingHost).isEmpty()) {
                refused = *next;
                next.reset();
            }
        }
        ++m_report.pages;
        m_report.namesPerDay[day] += stored;
        m_report.namesInDay[day] = m_dayDatabase.recordCount();
        // The page is read: the series goes on from the next one, or is done.
        record.nextAddress = next.value_or(QString());
        if (!next && refused.isNull()) {
            record.state = SeriesRecord::State::Complete;
            record.attempts = 0;
            record.reason.clear();
        }
        if (scan.stored && !keepSeries(character, record))
            return Outcome::EndCommand;
        // Each page's records are in the .mdb itself before the next wait.
        m_dayDatabase.flushToFile();
        if (m_view.displayWanted())
            m_dayDatabase.refresh();
        m_view.setFoundCount(m_dayDatabase.recordCount());
        // The lines of the names that were stored go to the text file even
        // when a later name of the page could not be stored; a failure to
        // write them is told only when it is the page's first fault.
        bool written = true;
        if (m_view.textOutputWanted()) {
            QString writeError;
            written = DomainTextFiles::SaveLog(m_programFolder,
                                               QStringLiteral("/") + DomainTextFiles::txtFolder +
                                                   QStringLiteral("/") + m_domainFileName,
                                               m_pageLines, &writeError);
            if (!written && scan.stored)
                m_view.critical(writeError);
        }
        m_view.setProgressText(scan.names == 0 ? QStringLiteral("Not found Expired Domains")
                                               : QString());
        m_pageLines.clear();
        if (!scan.stored || !written) {
            StopRun();
            return Outcome::EndCommand;
        }

        if (!next) {
            if (!refused.isNull()) {
                // Never kept as an address to ask for: the page that gave
                // it is read again instead.
                record.nextAddress = address;
                return cutShort(
                    QStringLiteral("the next page's address %1 is not sent: %2.")
                        .arg(shownAddress(refused), nextAddressRefusal(refused, m_listingHost)));
            }
            return Outcome::NextCharacter;
        }
        // Paths are compared without case: a link back to a page already
        // read may differ from it in case only.
        const QString seenAs = next->toLower();
        if (requested.contains(seenAs))
            return cutShort(QStringLiteral("the next page ") + *next +
                            QStringLiteral(" was already read in this series."));
        if (page >= m_longestSeries)
            return cutShort(QStringLiteral("the series went on past %1 pages, more than any "
                                           "listing holds.")
                                .arg(m_longestSeries));
        requested.insert(seenAs);
        address = *next;
        m_nextUrl = *next;
        request = m_requests.Fun_ReadComm(TemplateKeys::nextPage);
        replaceAll(request, Placeholders::nextUrl, m_nextUrl);
    }
}
