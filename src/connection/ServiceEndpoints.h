#pragma once

#include <QString>

// Where the two services live, the product key sent to the date-window
// service and the product web address. The program takes them from the
// build settings; tests point them at servers of their own.
struct ServiceEndpoints {
    QString dateWindowHost;
    QString listingHost;
    int port = 80;
    QString keycode;
    QString webAddress;

    static ServiceEndpoints fromBuildSettings();
};
