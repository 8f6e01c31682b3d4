#pragma once

#include "requests/RequestTemplates.h"

#include <QString>

class Connection;
class DateWindowView;

// Where the date-window service lives and what is sent to it.
struct DateWindowService {
    QString host;
    int port = 80;
    QString keycode;
    QString webAddress; // opened when the service says the product is out of date
};

// The start-up fetch of the date window and the Initiate command.
class DateWindowCommands
{
public:
    DateWindowCommands(DateWindowView &view, Connection &connection, DateWindowService service);

    // The start-up fetch (the window's Timer1_Timer): leaves the service's
    // reply in the receive buffer.
    void fetchAtStartup();
    // Initiate (the window's Cmd_Initiate_Click): reads the kept reply, or
    // asks again, and fills the day pickers.
    void initiate();

    // The service for the next command.
    void setService(DateWindowService service);

    // True when the last command stopped because no connection stood for the
    // connection's give-up time.
    bool gaveUp() const { return m_gaveUp; }

    // The date-window request as both commands (and Check) send it.
    static QString requestFor(const DateWindowService &service);

private:
    void setDateWindowTarget();
    // Connect, send, wait for the page; a 400 to the exact header form is
    // asked once more in the standard form. False when the wait timed out or
    // the connection gave up.
    bool exchange(const QString &request);

    DateWindowView &m_view;
    Connection &m_connection;
    DateWindowService m_service;
    QString m_siteMessage;
    bool m_gaveUp = false;
};
