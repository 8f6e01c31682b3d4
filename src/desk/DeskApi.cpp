#include "DeskApi.h"

#include "DeskSource.h"
#include "export/RecordWriter.h"
#include "query/NameForms.h"
#include "query/PublicSuffix.h"
#include "text/DayText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace
{
// One parameter's value; a parameter given twice is refused, since which
// one was meant cannot be known.
std::optional<QString> single(const DeskApi::Parameters &parameters, const char *key,
                              QString *error)
{
    const auto [first, end] = parameters.equal_range(key);
    if (first == end)
        return QString();
    if (std::next(first) != end) {
        *error =
            QStringLiteral("The parameter \"%1\" is given more than once.").arg(QLatin1String(key));
        return std::nullopt;
    }
    return QString::fromUtf8(first->second.data(), static_cast<qsizetype>(first->second.size()));
}

struct NamesAsked {
    QString first;
    QString last;
    NameQuery query;
    QString queryText;
    qint64 offset = 0;
    int limit = DeskApi::kPerPage;
    QString sort;
    bool descending = false;
};

const QStringList kSortKeys = {QStringLiteral("name"), QStringLiteral("tld"),
                               QStringLiteral("length"), QStringLiteral("day"),
                               QStringLiteral("fate")};

std::optional<NamesAsked> namesAsked(const DeskApi::Parameters &parameters, DeskSource &source,
                                     QString *error, DeskSource::Failure *failure)
{
    static const char *const known[] = {"from",  "to",   "q",     "offset",
                                        "limit", "sort", "order", "format"};
    for (const auto &parameter : parameters) {
        if (std::none_of(std::begin(known), std::end(known),
                         [&](const char *key) { return parameter.first == key; })) {
            *error = QStringLiteral("There is no parameter \"%1\"; the names take from, to, q, "
                                    "offset, limit, sort and order.")
                         .arg(QString::fromUtf8(parameter.first.data(),
                                                static_cast<qsizetype>(parameter.first.size())));
            return std::nullopt;
        }
    }
    NamesAsked asked;
    std::optional<QString> from = single(parameters, "from", error);
    std::optional<QString> to = from ? single(parameters, "to", error) : std::nullopt;
    std::optional<QString> q = to ? single(parameters, "q", error) : std::nullopt;
    std::optional<QString> offset = q ? single(parameters, "offset", error) : std::nullopt;
    std::optional<QString> limit = offset ? single(parameters, "limit", error) : std::nullopt;
    std::optional<QString> sort = limit ? single(parameters, "sort", error) : std::nullopt;
    std::optional<QString> order = sort ? single(parameters, "order", error) : std::nullopt;
    if (!order)
        return std::nullopt;
    // Without days, the last day the source holds.
    if (from->isEmpty() || to->isEmpty()) {
        QStringList days;
        if (!source.days(&days, failure))
            return std::nullopt;
        const QString latest = days.isEmpty() ? QString() : days.last();
        if (from->isEmpty())
            *from = to->isEmpty() ? latest : *to;
        if (to->isEmpty())
            *to = *from;
    }
    for (const QString *day : {&*from, &*to}) {
        if (!day->isEmpty() && !isDayText(*day)) {
            *error =
                QStringLiteral("\"%1\" is no day; days are written yyyy-mm-dd.").arg(day->left(40));
            return std::nullopt;
        }
    }
    if (*from > *to) {
        *error = QStringLiteral("The first day %1 comes after the last day %2.").arg(*from, *to);
        return std::nullopt;
    }
    asked.first = *from;
    asked.last = *to;
    const std::optional<NameQuery> query = NameQuery::parse(*q, error);
    if (!query)
        return std::nullopt;
    asked.query = *query;
    asked.queryText = *q;
    bool ok = true;
    if (!offset->isEmpty()) {
        asked.offset = offset->toLongLong(&ok);
        if (!ok || asked.offset < 0) {
            *error = QStringLiteral("The offset is a whole number from 0.");
            return std::nullopt;
        }
    }
    if (!limit->isEmpty()) {
        asked.limit = limit->toInt(&ok);
        if (!ok || asked.limit < 1 || asked.limit > DeskApi::kMostPerPage) {
            *error = QStringLiteral("The limit is a whole number from 1 to %1.")
                         .arg(DeskApi::kMostPerPage);
            return std::nullopt;
        }
    }
    if (!sort->isEmpty() && !kSortKeys.contains(*sort)) {
        *error = QStringLiteral("Results sort by %1, not by \"%2\".")
                     .arg(kSortKeys.join(QStringLiteral(", ")), sort->left(40));
        return std::nullopt;
    }
    asked.sort = *sort;
    if (!order->isEmpty() && *order != QStringLiteral("asc") && *order != QStringLiteral("desc")) {
        *error = QStringLiteral("The order is asc or desc.");
        return std::nullopt;
    }
    asked.descending = *order == QStringLiteral("desc");
    return asked;
}

// A found name taken apart as the Finder shows it.
struct Shown {
    QString name;   // as people read it
    QString stored; // the bytes as the day holds them, when they read otherwise
    QString tld;
    int length = 0;
};

Shown shownOf(const std::string &bytes, PublicSuffix &suffixes)
{
    Shown shown;
    const QString stored = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    shown.name = unicodeFormOf(stored);
    if (shown.name != stored)
        shown.stored = stored;
    std::string lowered = bytes;
    lowerNameBytes(lowered);
    const NameParts parts(lowered, suffixes.tldLength(lowered));
    shown.tld = QString::fromLatin1(parts.tld.data(), static_cast<qsizetype>(parts.tld.size()));
    shown.length = static_cast<int>(parts.label.size());
    return shown;
}

const FateIndex::Entry *fateOf(const FateIndex *fates, const std::string &bytes)
{
    if (!fates)
        return nullptr;
    std::string key = bytes;
    lowerNameBytes(key);
    const auto found = fates->byName.find(key);
    return found == fates->byName.end() ? nullptr : &found->second;
}
} // namespace

DeskReply DeskApi::error(int status, const QString &message)
{
    DeskReply reply;
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

DeskReply DeskApi::failed(const DeskSource::Failure &failure)
{
    return error(failure.ofSource ? 503 : 400, failure.message);
}

DeskReply DeskApi::get(const std::string &path, const Parameters &parameters) const
{
    if (path == "days")
        return parameters.empty() ? days()
                                  : error(400, QStringLiteral("The days take no parameters."));
    if (path == "names")
        return names(parameters);
    if (path == "download")
        return download(parameters);
    return error(404, QStringLiteral("There is no such part of the desk's API."));
}

DeskReply DeskApi::days() const
{
    QStringList days;
    DeskSource::Failure failure;
    if (!m_source.days(&days, &failure))
        return failed(failure);
    DeskReply reply;
    reply.body =
        QJsonDocument(QJsonObject{{QStringLiteral("days"), QJsonArray::fromStringList(days)}})
            .toJson(QJsonDocument::Compact);
    return reply;
}

DeskReply DeskApi::names(const Parameters &parameters) const
{
    QString why;
    DeskSource::Failure failure;
    const std::optional<NamesAsked> asked = namesAsked(parameters, m_source, &why, &failure);
    if (!asked)
        return failure.message.isEmpty() ? error(400, why) : failed(failure);
    std::vector<DeskSource::Found> found;
    if (!asked->first.isEmpty() &&
        !m_source.find(asked->first, asked->last, asked->query, &found, &failure))
        return failed(failure);
    const std::shared_ptr<const FateIndex> fates = m_source.fates(&failure);
    if (!fates)
        return failed(failure);
    PublicSuffix suffixes;
    // Counts by TLD and label length of the whole result.
    QMap<QString, qint64> byTld;
    QMap<int, qint64> byLength;
    std::vector<Shown> shown;
    shown.reserve(found.size());
    for (const DeskSource::Found &each : found) {
        shown.push_back(shownOf(each.name, suffixes));
        ++byTld[shown.back().tld];
        ++byLength[shown.back().length];
    }
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!asked->sort.isEmpty()) {
        const auto key = [&](std::size_t i) {
            const QString &sort = asked->sort;
            if (sort == QStringLiteral("tld"))
                return shown[i].tld;
            if (sort == QStringLiteral("length"))
                return QStringLiteral("%1").arg(shown[i].length, 3, 10, QLatin1Char('0'));
            if (sort == QStringLiteral("day"))
                return found[i].day;
            if (sort == QStringLiteral("fate")) {
                const FateIndex::Entry *fate = fateOf(fates.get(), found[i].name);
                return fate ? fate->text : QString();
            }
            return shown[i].name;
        };
        std::vector<QString> keys(found.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = key(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return asked->descending ? keys[b] < keys[a] : keys[a] < keys[b];
        });
    }
    QJsonArray rows;
    const auto total = static_cast<qint64>(found.size());
    for (qint64 i = asked->offset; i < std::min(total, asked->offset + asked->limit); ++i) {
        const std::size_t at = order[static_cast<std::size_t>(i)];
        const Shown &each = shown[at];
        QJsonObject row{{QStringLiteral("name"), each.name},
                        {QStringLiteral("stored"), each.stored},
                        {QStringLiteral("tld"), each.tld},
                        {QStringLiteral("length"), each.length},
                        {QStringLiteral("day"), found[at].day}};
        if (const FateIndex::Entry *fate = fateOf(fates.get(), found[at].name)) {
            row.insert(QStringLiteral("fate"), fate->text);
            if (fate->dropDay.isValid())
                row.insert(QStringLiteral("drop_day"), fate->dropDay.toString(Qt::ISODate));
        }
        rows.append(row);
    }
    QJsonObject tlds;
    for (auto it = byTld.cbegin(); it != byTld.cend(); ++it)
        tlds.insert(it.key(), it.value());
    QJsonObject lengths;
    for (auto it = byLength.cbegin(); it != byLength.cend(); ++it)
        lengths.insert(QString::number(it.key()), it.value());
    DeskReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("from"), asked->first},
                                           {QStringLiteral("to"), asked->last},
                                           {QStringLiteral("total"), total},
                                           {QStringLiteral("offset"), asked->offset},
                                           {QStringLiteral("names"), rows},
                                           {QStringLiteral("tlds"), tlds},
                                           {QStringLiteral("lengths"), lengths}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

DeskReply DeskApi::download(const Parameters &parameters) const
{
    QString why;
    const std::optional<QString> format = single(parameters, "format", &why);
    if (!format)
        return error(400, why);
    ExportFormat exportFormat = ExportFormat::Csv;
    if (*format == QStringLiteral("jsonl"))
        exportFormat = ExportFormat::JsonLines;
    else if (!format->isEmpty() && *format != QStringLiteral("csv"))
        return error(400, QStringLiteral("Downloads are csv or jsonl."));
    DeskSource::Failure failure;
    const std::optional<NamesAsked> asked = namesAsked(parameters, m_source, &why, &failure);
    if (!asked)
        return failure.message.isEmpty() ? error(400, why) : failed(failure);
    std::vector<DeskSource::Found> found;
    if (!asked->first.isEmpty() &&
        !m_source.find(asked->first, asked->last, asked->query, &found, &failure))
        return failed(failure);
    // The same writers and fields as the export command's (JSON Lines with
    // the name as people read it).
    const bool jsonLines = exportFormat == ExportFormat::JsonLines;
    const std::unique_ptr<RecordWriter> writer =
        RecordWriter::make(exportFormat, {"name", "day"}, jsonLines);
    DeskReply reply;
    reply.contentType = jsonLines ? QByteArrayLiteral("application/jsonl; charset=utf-8")
                                  : QByteArrayLiteral("text/csv; charset=utf-8");
    reply.fileName = QStringLiteral("names-%1-%2.%3")
                         .arg(asked->first, asked->last,
                              jsonLines ? QStringLiteral("jsonl") : QStringLiteral("csv"));
    writer->begin(reply.body);
    for (const DeskSource::Found &each : found) {
        const QByteArray day = each.day.toLatin1();
        writer->write(reply.body, {each.name, std::string_view(day.constData(),
                                                               static_cast<size_t>(day.size()))});
    }
    writer->finish(reply.body);
    return reply;
}
