// The desk's API: any path and parameters a client may send give a whole
// reply, never a crash: a status the API uses, JSON that reads, an error
// that says something, and a page of names no longer than the limit.

#include "FuzzCheck.h"
#include "desk/DeskApi.h"
#include "desk/DeskSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace
{
// Two days of names held in memory, matched as the day databases would.
class HeldDays : public DeskSource
{
public:
    bool days(QStringList *days, Failure *) override
    {
        *days = {QStringLiteral("2026-12-12"), QStringLiteral("2026-12-13")};
        return true;
    }
    // The days never change.
    bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                   Failure *) override
    {
        for (const char *day : {"2026-12-12", "2026-12-13"})
            if (QLatin1String(day) >= first && QLatin1String(day) <= last)
                stamps->push_back({QLatin1String(day), "held"});
        return true;
    }
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *) override
    {
        static PublicSuffix suffixes;
        std::string lowered;
        for (const auto &[name, day] : kNames)
            if (QLatin1String(day) >= first && QLatin1String(day) <= last &&
                query.matches(std::string_view(name), suffixes, lowered) && !record(name, day))
                break;
        return true;
    }
    // The six names in one slice.
    std::unique_ptr<Cursor> cursor(const QString &first, const QString &last,
                                   const NameQuery &query, Failure *) override
    {
        struct Whole : Cursor {
            HeldDays *days;
            QString first, last;
            NameQuery query;
            bool next(int, const Record &record, bool *ended, Failure *failure) override
            {
                *ended = true;
                return days->stream(first, last, query, record, failure);
            }
        };
        auto whole = std::make_unique<Whole>();
        whole->days = this;
        whole->first = first;
        whole->last = last;
        whole->query = query;
        return whole;
    }
    std::shared_ptr<const FateIndex> fates(Failure *) override
    {
        return std::make_shared<const FateIndex>();
    }
    bool history(const QString &, std::vector<Told> *, QByteArray *, Failure *) override
    {
        return true;
    }
    bool listedDays(const QString &name, QStringList *days, Failure *) override
    {
        for (const auto &[each, day] : kNames)
            if (name == QLatin1String(each))
                days->append(QLatin1String(day));
        return true;
    }

private:
    static constexpr std::pair<const char *, const char *> kNames[] = {
        {"alpha.com", "2026-12-12"},         {"paypa1.com", "2026-12-12"},
        {"xn--mnchen-3ya.de", "2026-12-12"}, {"<b>x</b>.net", "2026-12-13"},
        {"gamma.co.uk", "2026-12-13"},       {"pay-pal.org", "2026-12-13"}};
};
} // namespace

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
