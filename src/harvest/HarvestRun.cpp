#include "HarvestRun.h"

#include "PageScanner.h"
#include "datewindow/DateWindowReply.h"
#include "output/DayDatabase.h"
#include "output/DomainTextFiles.h"
#include "shell/PickList.h"
#include "shell/form1.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace
{

constexpr int kLongestSpanDays = 254;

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

void HarvestRun::CommSend2_Click()
{
    const QStringList VcArray =
        QStringLiteral("A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z,0,1,2,3,4,5,6,7,8,9")
            .toLower()
            .split(QLatin1Char(','));
    int startIndex = 0;
    const QString picked = m_window.Combo_Char->text().trimmed().toLower();
    for (int i = 0; i < VcArray.size(); ++i) {
        if (picked == VcArray.at(i))
            startIndex = i;
    }
    str_ExpiredDate = m_window.Combo_ExpDate1->text().trimmed();
    str_LastExpDate = m_window.Combo_ExpDate2->text().trimmed();

    UserPrompts &prompts = m_window.prompts();
    if (str_ExpiredDate.size() != 10 || str_LastExpDate.size() != 10) {
        prompts.critical(QStringLiteral("your Input is Invalid. Please Initiate first!"));
        return;
    }
    // A stopped run that is still finishing its character counts as busy:
    // two runs must never share the buffer, the pickers and the database.
    if (m_window.ble_Run || m_active) {
        prompts.critical(QStringLiteral("it is runnig.Press the Stop Button to stop first."));
        return;
    }
    const QDate first = dayOf(str_ExpiredDate);
    const QDate last = dayOf(str_LastExpDate);
    const qint64 lng_DiffDate = first.daysTo(last);
    if (!first.isValid() || !last.isValid() || lng_DiffDate < 0 ||
        lng_DiffDate > kLongestSpanDays) {
        prompts.critical(QStringLiteral("The range %1 to %2 cannot be harvested: the last day "
                                        "must not come before the first, and a run covers at "
                                        "most %3 days.")
                             .arg(str_ExpiredDate, str_LastExpDate)
                             .arg(kLongestSpanDays + 1));
        return;
    }

    ActiveFlag active(m_active);
    str_NextUrl.clear();
    m_cutShort.clear();
    m_window.ble_Stop = false;
    m_window.ble_Run = true;
    const ServiceEndpoints &endpoints = m_window.environment().endpoints;
    m_window.TextHost->setText(endpoints.listingHost);
    m_window.TextPort->setText(QString::number(endpoints.port));
    m_window.Lbl_State->setText(QStringLiteral("Connect........."));
    m_window.CommConnect_Click();
    m_window.Lbl_State->setText(QStringLiteral("Running .........wait some minutes"));

    for (qint64 day = 0; day <= lng_DiffDate; ++day) {
        if (!m_window.data1().Fun_PrepareDayDatabase(m_window.environment().programFolder,
                                                     DayDatabaseNames::fileName(str_ExpiredDate))) {
            m_window.StopRun();
            return;
        }
        m_window.bindGrid();

        for (int index = startIndex; index < VcArray.size(); ++index) {
            if (m_window.ble_Stop) {
                reportCutShortSeries();
                return;
            }
            m_window.Combo_Char->setText(VcArray.at(index));
            const QString character = m_window.Combo_Char->text().trimmed();
            str_LogFileName = DomainTextFiles::logFileName(character, str_ExpiredDate);
            str_DomainFileName = DomainTextFiles::domainFileName(character, str_ExpiredDate);
            if (!offerToDelete(QStringLiteral("Has already exist the file:"), str_DomainFileName) ||
                !offerToDelete(QStringLiteral("has already exist the file:"), str_LogFileName)) {
                m_window.StopRun();
                return;
            }
            m_window.LabelZT->setText(QStringLiteral("reading Comm...."));
            if (harvestPages(character) == Outcome::EndCommand)
                return;
        }

        if (str_ExpiredDate != str_LastExpDate) {
            str_ExpiredDate = dayText(dayOf(str_ExpiredDate).addDays(1));
            m_window.Combo_ExpDate1->setText(str_ExpiredDate);
            startIndex = 0;
        }
    }

    prompts.plain(QStringLiteral("Finshed. Thank you."));
    m_window.ble_Run = false;
    m_window.Lbl_State->setText(QStringLiteral("Finished!"));
    m_window.winsock().close();
    reportCutShortSeries();
}

void HarvestRun::reportCutShortSeries()
{
    if (m_cutShort.isEmpty())
        return;
    m_window.prompts().warning(
        QStringLiteral("Some series of pages ended before their last page, so the names of "
                       "their later pages are missing:\n") +
        m_cutShort.join(QLatin1Char('\n')));
    m_cutShort.clear();
}

bool HarvestRun::offerToDelete(const QString &question, const QString &fileName)
{
    const QString path = m_window.environment().programFolder + QLatin1Char('/') +
                         DomainTextFiles::txtFolder + QLatin1Char('/') + fileName;
    if (!QFile::exists(path))
        return true;
    UserPrompts &prompts = m_window.prompts();
    if (prompts.askOkCancel(question + fileName + QStringLiteral(",Do you want to delete it?")) !=
        UserPrompts::Answer::Ok)
        return false;
    QFile file(path);
    if (!file.remove()) {
        prompts.critical(
            QStringLiteral("The file %1 could not be deleted: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void HarvestRun::fetchPage(const QString &character)
{
    Connection &connection = m_window.connection();
    ProgramTexts &texts = m_window.texts();
    do {
        connection.Fun_KeepReconnecting();
        m_window.LabelZT->setText(QStringLiteral("Sending:") + character + QStringLiteral(" -> ") +
                                  str_NextUrl + QStringLiteral(" (Max time waiting:") +
                                  m_window.txtWaitTime->text() + QStringLiteral("秒)"));
        connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    } while (!connection.Fun_WaitPageEnd());
}

HarvestRun::Outcome HarvestRun::harvestPages(const QString &character)
{
    ProgramTexts &texts = m_window.texts();
    DayDatabase &data1 = m_window.data1();
    texts.Str_SendCommandTxt = texts.readComm.Fun_ReadComm(TemplateKeys::firstPage);
    replaceAll(texts.Str_SendCommandTxt, Placeholders::fromChar, character);
    replaceAll(texts.Str_SendCommandTxt, Placeholders::expiredDate, str_ExpiredDate);

    // The addresses asked for in this series: a page that links back to one
    // of them would make the series go round for ever.
    QSet<QString> requested;
    for (;;) {
        fetchPage(character);
        texts.Str_SendCommandTxt.clear();

        const QString day = str_ExpiredDate;
        const bool stored =
            ScanPageDomains(texts.str_GetWebData, day, m_window.Chk_OutPutDomain->isChecked(),
                            m_window.str_AllDomains, [&data1, &day](const QString &name) {
                                return data1.AddDomainRecord(name, day);
                            });
        if (!m_window.Chk_NotDisp->isChecked())
            data1.refresh();
        m_window.Lbl_Found->setText(QStringLiteral("Found: ") +
                                    QString::number(data1.recordCount()) +
                                    QStringLiteral(" domains"));
        // The lines of the names that were stored go to the text file even
        // when a later name of the page could not be stored.
        bool written = true;
        if (m_window.Chk_OutPutDomain->isChecked())
            written = DomainTextFiles::SaveLog(m_window.environment().programFolder,
                                               QStringLiteral("/") + DomainTextFiles::txtFolder +
                                                   QStringLiteral("/") + str_DomainFileName,
                                               m_window.str_AllDomains,
                                               stored ? &m_window.prompts() : nullptr);
        m_window.LabelZT->setText(m_window.str_AllDomains.isEmpty()
                                      ? QStringLiteral("Not found Expired Domains")
                                      : QString());
        m_window.str_AllDomains.clear();
        if (!stored || !written) {
            m_window.StopRun();
            return Outcome::EndCommand;
        }

        // Each page's records are in the .mdb itself before the next wait.
        data1.flushToFile();

        QString refused;
        const std::optional<QString> next = Fun_GetNextUrl(texts.str_GetWebData, &refused);
        const QString series = character + QLatin1Char(' ') + str_ExpiredDate;
        if (!next) {
            if (!refused.isNull())
                m_cutShort.append(series + QStringLiteral(": the next page's address holds a "
                                                          "blank or a control character."));
            return Outcome::NextCharacter;
        }
        if (requested.contains(*next)) {
            m_cutShort.append(series + QStringLiteral(": the next page ") + *next +
                              QStringLiteral(" was already read in this series."));
            return Outcome::NextCharacter;
        }
        requested.insert(*next);
        str_NextUrl = *next;
        texts.Str_SendCommandTxt = texts.readComm.Fun_ReadComm(TemplateKeys::nextPage);
        replaceAll(texts.Str_SendCommandTxt, Placeholders::nextUrl, str_NextUrl);
    }
}
