#pragma once

// Desk flow: the server hands each request's path and parameters here; the
// API checks them (days, query, paging, sorting), asks its DeskSource for
// the names, and gives a whole reply: JSON for the page, or a download
// through the export's writers. Nothing here touches a socket, so each
// route is tested as a function.

#include "DeskSource.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <string>

struct DeskReply {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    // For downloads: the file name the browser saves it as.
    QString fileName;
};

class DeskApi
{
public:
    using Parameters = std::multimap<std::string, std::string>;

    explicit DeskApi(DeskSource &source) : m_source(source) {}

    // The reply for a GET of path (below /api/) with its parameters.
    DeskReply get(const std::string &path, const Parameters &parameters) const;

    // A page of results holds at most this many names.
    static constexpr int kMostPerPage = 1000;
    static constexpr int kPerPage = 100;

    // An error as JSON: {"error": message}.
    static DeskReply error(int status, const QString &message);
    // 503 when the source failed, 400 when the request did.
    static DeskReply failed(const DeskSource::Failure &failure);

private:
    DeskReply days() const;
    DeskReply names(const Parameters &parameters) const;
    DeskReply download(const Parameters &parameters) const;

    DeskSource &m_source;
};
