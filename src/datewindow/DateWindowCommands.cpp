#include "DateWindowCommands.h"

#include "DateWindowReply.h"
#include "shell/PickList.h"
#include "shell/form1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace
{
const QString kPageEnd = QStringLiteral("</html>");
const QString kNotFound =
    QStringLiteral("Initiate Fail,Not found page information,please visit our web!.");
const QString kTimeOut = QStringLiteral("Time out.Please try again");
} // namespace

void DateWindowCommands::buildDateWindowRequest()
{
    ProgramTexts &texts = m_window.texts();
    texts.Str_SendCommandTxt = texts.readComm.Fun_ReadComm(TemplateKeys::dateWindow);
    replaceAll(texts.Str_SendCommandTxt, Placeholders::keycode,
               m_window.environment().endpoints.keycode);
    replaceAll(texts.Str_SendCommandTxt, Placeholders::version, texts.str_Version);
}

void DateWindowCommands::setDateWindowTarget()
{
    const ServiceEndpoints &endpoints = m_window.environment().endpoints;
    m_window.TextHost->setText(endpoints.dateWindowHost);
    m_window.TextPort->setText(QString::number(endpoints.port));
}

void DateWindowCommands::Timer1_Timer()
{
    m_window.Timer1->stop();
    m_window.winsock().close();
    setDateWindowTarget();
    buildDateWindowRequest();
    m_window.CommConnect_Click();
    Connection &connection = m_window.connection();
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(m_window.texts().Str_SendCommandTxt);
    if (!connection.Fun_WaitPageEnd())
        m_window.Lbl_State->setText(kTimeOut);
}

void DateWindowCommands::Cmd_Initiate_Click()
{
    UserPrompts &prompts = m_window.prompts();
    if (m_window.ble_Run) {
        prompts.critical(QStringLiteral("it is runnig.Press the Stop Button to stop."));
        return;
    }
    if (m_window.Combo_ExpDate2->text().size() == 10) {
        prompts.critical(QStringLiteral("You have been initiated! You could not initiate again!"));
        return;
    }
    setDateWindowTarget();
    m_window.Lbl_State->setText(QStringLiteral("Beginning Initiate........."));
    buildDateWindowRequest();
    m_window.CommConnect_Click();
    Connection &connection = m_window.connection();
    if (!connection.Fun_Winsock1Reconnect()) {
        m_window.Lbl_State->setText(QStringLiteral("Connect Fail"));
        return;
    }
    m_window.Lbl_State->setText(QStringLiteral("Connect Success. running.....wait some minutes."));

    ProgramTexts &texts = m_window.texts();
    if (!texts.str_GetWebData.contains(kDateWindowMarker)) {
        if (texts.str_GetWebData.contains(kPageEnd)) {
            m_window.Lbl_State->setText(kNotFound);
            texts.str_GetWebData.clear();
            return;
        }
        connection.Fun_KeepReconnecting();
        connection.Fun_SendCommand(texts.Str_SendCommandTxt);
        if (!connection.Fun_WaitPageEnd()) {
            m_window.Lbl_State->setText(kTimeOut);
            return;
        }
    }
    if (!texts.str_GetWebData.contains(kDateWindowMarker)) {
        m_window.Lbl_State->setText(kNotFound);
        return;
    }

    const DateWindowReply reply = readDateWindowReply(texts.str_GetWebData);
    if (reply.terminatorFound)
        m_window.str_GetSiteMSG = reply.message;

    if (reply.status == QStringLiteral("ok")) {
        // The day texts become picker items and later file names: only real
        // days in order are taken.
        if (!reply.datesValid) {
            m_window.Lbl_State->setText(kNotFound);
            prompts.critical(
                QStringLiteral(
                    "The date window could not be read: the service sent the days \"%1\" and "
                    "\"%2\", which are not a valid range of days written yyyy-mm-dd.")
                    .arg(reply.firstDate, reply.lastDate));
            return;
        }
        const QStringList days = daysOfWindow(reply.firstDate, reply.lastDate);
        m_window.Combo_ExpDate1->clear();
        m_window.Combo_ExpDate2->clear();
        m_window.Combo_ExpDate1->addItems(days);
        m_window.Combo_ExpDate2->addItems(days);
        m_window.Combo_ExpDate1->setText(reply.firstDate);
        m_window.Combo_ExpDate2->setText(reply.lastDate);
        m_window.Lbl_State->setText(QStringLiteral("Initiate OK, press Download Buttom to start!"));
    } else if (reply.status == QStringLiteral("no")) {
        m_window.Lbl_State->setText(
            QStringLiteral("Initiate fail, Please contact us or update the product!"));
        m_window.environment().shell->open(m_window.environment().endpoints.webAddress);
    }
    EnableHarvestControls();
    prompts.information(m_window.str_GetSiteMSG);
}

void DateWindowCommands::EnableHarvestControls()
{
    m_window.Combo_Char->setText(QStringLiteral("a"));
    m_window.Combo_Char->setEnabled(true);
    m_window.Combo_ExpDate1->setEnabled(true);
    m_window.Combo_ExpDate2->setEnabled(true);
    m_window.Chk_OutPutDomainDataBase->setEnabled(true);
    m_window.Chk_OutPutDomain->setEnabled(true);
}
