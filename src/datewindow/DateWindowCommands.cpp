/*
 * Fetches the date window from its service and turns the reply into picker days, a state text and
 * a message box. The connection's receive buffer joins the two commands: fetchAtStartup fills it
 * without looking inside, and initiate reads it, sending a new request only when it holds neither
 * the marker nor a complete page. Both build the request from the service set at that moment and
 * send it through exchange. Each clears m_gaveUp first, so the flag describes the latest command
 * only.
 */
#include "DateWindowCommands.h"

#include "DateWindowReply.h"
#include "DateWindowView.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "requests/ProgramVersion.h"

namespace
{
const QString kNotFound =
    QStringLiteral("Initiate Fail,Not found page information,please visit our web!.");
const QString kTimeOut = QStringLiteral("Time out.Please try again");
} // namespace

DateWindowCommands::DateWindowCommands(DateWindowView &view, Connection &connection,
                                       DateWindowService service)
    : m_view(view), m_connection(connection), m_service(std::move(service))
{
}

void DateWindowCommands::setService(DateWindowService service)
{
    m_service = std::move(service);
}

QString DateWindowCommands::requestFor(const DateWindowService &service)
{
    RequestTemplates templates(service.host, QString());
    QString request = templates.Fun_ReadComm(TemplateKeys::dateWindow);
    replaceAll(request, Placeholders::keycode, service.keycode);
    replaceAll(request, Placeholders::version, kProgramVersion);
    return request;
}

void DateWindowCommands::setDateWindowTarget()
{
    m_view.showConnectionTarget(m_service.host, m_service.port);
}

bool DateWindowCommands::exchange(const QString &request)
{
    // A RetryStandardForm verdict on pass 0 sends the same request again on pass 1. If pass 1 gets
    // that verdict too, the result is still true, so true means that a page arrived, not that it
    // holds a date window; initiate checks for the marker itself.
    for (int tries = 0; tries < 2; ++tries) {
        if (!m_connection.Fun_KeepReconnecting()) {
            m_gaveUp = true;
            return false;
        }
        m_connection.Fun_SendCommand(request);
        if (!m_connection.Fun_WaitPageEnd()) {
            m_view.setStateText(kTimeOut);
            return false;
        }
        if (m_connection.replyVerdict() != ReplyVerdict::RetryStandardForm)
            return true;
        m_connection.noteSuccess();
        m_view.warning(requestFormSwitchedText(QStringLiteral("date-window service"),
                                               m_service.host, m_service.port));
    }
    return true;
}

void DateWindowCommands::fetchAtStartup()
{
    m_gaveUp = false;
    m_connection.close();
    setDateWindowTarget();
    const QString request = requestFor(m_service);
    m_connection.setTarget(m_service.host, m_service.port);
    // The result can be dropped: exchange has already shown a timeout, m_gaveUp keeps a lost
    // connection, and initiate deals with a reply that has no marker.
    exchange(request);
}

void DateWindowCommands::initiate()
{
    m_gaveUp = false;
    if (m_view.harvestRunning()) {
        m_view.critical(QStringLiteral("it is runnig.Press the Stop Button to stop."));
        return;
    }
    // Ten characters is the length of yyyy-mm-dd, so a filled picker means that an earlier
    // Initiate succeeded and this one is refused.
    if (m_view.lastDay().size() == 10) {
        m_view.critical(QStringLiteral("You have been initiated! You could not initiate again!"));
        return;
    }
    setDateWindowTarget();
    m_view.setStateText(QStringLiteral("Beginning Initiate........."));
    const QString request = requestFor(m_service);
    m_connection.setTarget(m_service.host, m_service.port);
    if (!m_connection.Fun_Winsock1Reconnect()) {
        m_view.setStateText(QStringLiteral("Connect Fail"));
        return;
    }
    m_view.setStateText(QStringLiteral("Connect Success. running.....wait some minutes."));

    if (!m_connection.received().contains(kDateWindowMarker)) {
        // A complete page without the marker is an answer with no date window in it. Clearing it
        // lets the next Initiate send a fresh request instead of stopping here on the same page.
        if (m_connection.received().contains(kPageEnd)) {
            m_view.setStateText(kNotFound);
            m_connection.clearReceived();
            return;
        }
        if (!exchange(request))
            return;
    }
    if (!m_connection.received().contains(kDateWindowMarker)) {
        m_view.setStateText(kNotFound);
        return;
    }

    const DateWindowReply reply = readDateWindowReply(m_connection.received().toString());
    // Without a terminator the end of the message is unknown, so the text kept from before stays
    // and is the one shown below.
    if (reply.terminatorFound)
        m_siteMessage = reply.message;

    if (reply.status == QStringLiteral("ok")) {
        // The day texts become picker items and later file names: only real
        // days in order are taken.
        // The service's message below is shown whatever the days were.
        if (!reply.datesValid) {
            m_view.setStateText(kNotFound);
            m_view.critical(
                QStringLiteral(
                    "The date window could not be read: the service sent the days \"%1\" and "
                    "\"%2\", which are not a valid range of days written yyyy-mm-dd.")
                    .arg(reply.firstDate, reply.lastDate));
        } else {
            m_view.fillDayPickers(daysOfWindow(reply.firstDate, reply.lastDate), reply.firstDate,
                                  reply.lastDate);
            m_view.setStateText(QStringLiteral("Initiate OK, press Download Buttom to start!"));
        }
    } else if (reply.status == QStringLiteral("no")) {
        m_view.setStateText(
            QStringLiteral("Initiate fail, Please contact us or update the product!"));
        m_view.openWebAddress(m_service.webAddress);
    }
    // Reached for every reply that holds the marker, whatever its status and even when its days
    // were refused.
    m_view.EnableHarvestControls();
    m_view.information(m_siteMessage);
}
