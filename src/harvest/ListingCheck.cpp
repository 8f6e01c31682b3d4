/*
 * Asks the listing host for the first page of one series and reports how many names came back. The
 * request is filled in from a RequestTemplates text, sent once through exchangeOnce, and the reply
 * is read by ScanPageDomains, so the count follows the same anchor rules as a harvest.
 */
#include "ListingCheck.h"

#include "PageScanner.h"
#include "connection/OneExchange.h"
#include "requests/RequestTemplates.h"

ListingCheck checkListing(const ServiceEndpoints &endpoints, const QString &day,
                          const QString &character, const MonotonicClock &clock, int limitMs)
{
    const QString where =
        endpoints.listingHost + QLatin1Char(':') + QString::number(endpoints.port);
    RequestTemplates templates(QString(), endpoints.listingHost);
    QString request = templates.Fun_ReadComm(TemplateKeys::firstPage);
    replaceAll(request, Placeholders::fromChar, character);
    replaceAll(request, Placeholders::expiredDate, day);
    const OneExchange exchange =
        exchangeOnce(endpoints, endpoints.listingHost, request, clock, limitMs);
    if (!exchange.page)
        return {false, exchange.failure};
    // ScanPageDomains needs a buffer and a sink. Answering Listed for each name keeps the scan
    // going to the last closed anchor, and the marks gathered in lines are dropped.
    QString lines;
    const PageScan scan = ScanPageDomains(exchange.received, day, false, lines,
                                          [](const QString &) { return NameTaken::Listed; });
    return {true, QStringLiteral("%1 answered page 1 of %2 for %3 with %4 names.")
                      .arg(where, character, day)
                      .arg(scan.names)};
}
