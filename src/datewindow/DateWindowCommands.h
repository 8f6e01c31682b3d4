#pragma once

#include "requests/ReadComm.h"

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

    // The start-up fetch: leaves the service's reply in the receive buffer.
    void Timer1_Timer();
    void Cmd_Initiate_Click();

private:
    QString dateWindowRequest();
    void setDateWindowTarget();

    DateWindowView &m_view;
    Connection &m_connection;
    DateWindowService m_service;
    ReadComm m_requests;
    QString m_siteMessage;
};
