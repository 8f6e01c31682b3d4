#pragma once

#include <QString>

// How request headers go out: exactly as the templates write them, in the
// standard form that any web server accepts, or the exact form until a host
// answers it with 400 and the standard form for that host from then on.
enum class HeaderForm { Auto, Exact, Standard };

// Where the two services live, the product key sent to the date-window
// service and the product web address. The program takes them from the
// build settings; tests point them at servers of their own.
struct ServiceEndpoints {
    QString dateWindowHost;
    QString listingHost;
    int port = 80;
    QString keycode;
    QString webAddress;
    HeaderForm headerForm = HeaderForm::Auto;
    bool tls = false; // the same request bytes over TLS, the certificate verified

    static ServiceEndpoints fromBuildSettings();

    bool operator==(const ServiceEndpoints &o) const
    {
        return dateWindowHost == o.dateWindowHost && listingHost == o.listingHost &&
               port == o.port && keycode == o.keycode && webAddress == o.webAddress &&
               headerForm == o.headerForm && tls == o.tls;
    }
    bool operator!=(const ServiceEndpoints &o) const { return !(*this == o); }
};
