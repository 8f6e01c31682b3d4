// The desk's API: any path and parameters a client may send give a whole
// reply, never a crash: a status the API uses, JSON that reads, an error
// that says something, and a page of names no longer than the limit.

#include "FuzzCheck.h"
#include "desk/DeskApi.h"
#include "desk/DeskSource.h"
#include "support/HeldDays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // The input is "path?query", as a client writes it.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    const QString path = question < 0 ? text : text.left(question);
    DeskApi::Parameters parameters;
    if (question >= 0)
        for (const auto &[key, value] :
             QUrlQuery(text.mid(question + 1)).queryItems(QUrl::FullyDecoded))
            parameters.emplace(key.toStdString(), value.toStdString());
    static HeldDays source;
    static const DeskApi api(source, WatchList::fromLines({QStringLiteral("paypal")}, nullptr));
    const DeskReply reply = api.get(path.toStdString(), parameters);
    FUZZ_CHECK(reply.status == 200 || reply.status == 400 || reply.status == 404 ||
               reply.status == 503);
    if (reply.download) {
        FUZZ_CHECK(reply.status == 200);
        QByteArray body;
        DeskDownload::Step step = DeskDownload::Step::More;
        for (int steps = 0; step == DeskDownload::Step::More; ++steps) {
            FUZZ_CHECK(steps < 100);
            step = reply.download->next(body);
        }
        FUZZ_CHECK(step == DeskDownload::Step::Done);
        return 0;
    }
    const QJsonDocument json = QJsonDocument::fromJson(reply.body);
    FUZZ_CHECK(json.isObject());
    if (reply.status != 200) {
        FUZZ_CHECK(!json.object().value(QStringLiteral("error")).toString().isEmpty());
        return 0;
    }
    if (json.object().contains(QStringLiteral("names"))) {
        // An empty limit (limit= or limit alone) asks for the usual page.
        const int limit = parameters.count("limit") && !parameters.find("limit")->second.empty()
                              ? QString::fromStdString(parameters.find("limit")->second).toInt()
                              : DeskApi::kPerPage;
        FUZZ_CHECK(json.object().value(QStringLiteral("names")).toArray().size() <= limit);
        FUZZ_CHECK(json.object().value(QStringLiteral("total")).toInteger() >= 0);
    }
    return 0;
}
