#include "DeskApi.h"

#include "DeskSource.h"
#include "export/RecordWriter.h"
#include "export/WatchHitRecords.h"
#include "query/NameForms.h"
#include "query/PublicSuffix.h"
#include "query/WatchHits.h"
#include "text/DayText.h"
#include "text/VisibleText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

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

// A key of parts, each with its length ahead of it: no two lists of parts,
// whatever bytes they hold, make the same key.
std::string keyOf(std::initializer_list<std::string_view> parts)
{
    std::string key;
    for (const std::string_view part : parts) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    return key;
}

// Whether text holds a control character (C0 or DEL): no parameter of the
// desk's has a use for one, and a log or a key would take it for structure.
bool holdsControl(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

} // namespace

struct DeskApi::NamesAsked {
    QString first;
    QString last;
    NameQuery query;
    QString queryText;
    qint64 offset = 0;
    int limit = DeskApi::kPerPage;
    QString sort;
    bool descending = false;
    QString term;      // the hits of this term only (empty: any)
    QString classWord; // the hits of this class only (empty: any)
};

namespace
{
using NamesAsked = DeskApi::NamesAsked;

// Whether the term and class asked for leave a hit out.
bool narrowedOut(const NamesAsked &asked, const WatchList::Hit &hit)
{
    return (!asked.term.isEmpty() && hit.term != asked.term) ||
           (!asked.classWord.isEmpty() && WatchList::classOf(hit.how) != asked.classWord);
}

const QStringList kSortKeys = {
    QStringLiteral("name"), QStringLiteral("tld"),  QStringLiteral("length"), QStringLiteral("day"),
    QStringLiteral("fate"), QStringLiteral("term"), QStringLiteral("class")};

std::optional<NamesAsked> namesAsked(const DeskApi::Parameters &parameters, DeskSource &source,
                                     QString *error, DeskSource::Failure *failure)
{
    static const char *const known[] = {"from",  "to",   "q",     "offset", "limit", "sort",
                                        "order", "term", "class", "format", "view"};
    for (const auto &parameter : parameters) {
        if (std::none_of(std::begin(known), std::end(known),
                         [&](const char *key) { return parameter.first == key; })) {
            *error = QStringLiteral("There is no parameter \"%1\"; the names take from, to, q, "
                                    "offset, limit, sort and order (hits also term and class).")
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
    std::optional<QString> term = order ? single(parameters, "term", error) : std::nullopt;
    std::optional<QString> classWord = term ? single(parameters, "class", error) : std::nullopt;
    if (!classWord)
        return std::nullopt;
    asked.term = *term;
    asked.classWord = *classWord;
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
    QString name;  // as people read it
    QString shown; // the same written for a person: controls made visible, ⚠ before a
                   // name that may mislead
    bool misleads = false;
    QString stored; // the bytes as text, made visible, where they read otherwise
    QString tld;
    int length = 0; // of the label as people read it
};

Shown shownOf(std::string_view bytes, PublicSuffix &suffixes, const Confusables &confusables)
{
    Shown shown;
    const QString stored = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::string lowered(bytes);
    lowerNameBytes(lowered);
    const NameParts parts(lowered, suffixes.tldLength(lowered));
    shown.tld = QString::fromLatin1(parts.tld.data(), static_cast<qsizetype>(parts.tld.size()));
    shown.length = static_cast<int>(parts.label.size());
    const ShownName forms = shownNameOf(bytes, &confusables);
    shown.name = forms.read;
    shown.stored = visibleText(forms.stored);
    shown.misleads = forms.misleads;
    if (mayHaveUnicodeForm(bytes)) {
        shown.tld = unicodeFormOf(shown.tld);
        shown.length = readLabelLength(parts.label);
    }
    shown.shown = forms.forPerson();
    return shown;
}

const FateIndex::Entry *fateOf(const FateIndex *fates, std::string_view bytes)
{
    if (!fates)
        return nullptr;
    std::string key(bytes);
    lowerNameBytes(key);
    const auto found = fates->byName.find(key);
    return found == fates->byName.end() ? nullptr : &found->second;
}
// A found name as the page shows it: the name, its day, and its fate where
// one is known.
QJsonObject rowOf(std::string_view bytes, const QString &day, const FateIndex *fates,
                  PublicSuffix &suffixes, const Confusables &confusables)
{
    const Shown each = shownOf(bytes, suffixes, confusables);
    QJsonObject row{{QStringLiteral("name"), each.name},
                    {QStringLiteral("shown"), each.shown},
                    {QStringLiteral("misleads"), each.misleads},
                    {QStringLiteral("stored"), each.stored},
                    {QStringLiteral("tld"), each.tld},
                    {QStringLiteral("length"), each.length},
                    {QStringLiteral("day"), day}};
    if (const FateIndex::Entry *fate = fateOf(fates, bytes)) {
        row.insert(QStringLiteral("fate"), fate->text);
        if (fate->dropDay.isValid())
            row.insert(QStringLiteral("drop_day"), fate->dropDay.toString(Qt::ISODate));
    }
    return row;
}

// A page's reply: its names, and the counts by TLD and label length of all.
QJsonObject pageReply(const NamesAsked &asked, qint64 total, QJsonArray rows,
                      const std::map<std::string, qint64> &byTld,
                      const std::map<int, qint64> &byLength)
{
    QJsonObject tlds;
    for (const auto &[tld, count] : byTld)
        tlds.insert(QString::fromLatin1(tld.data(), static_cast<qsizetype>(tld.size())), count);
    QJsonObject lengths;
    for (const auto &[length, count] : byLength)
        lengths.insert(QString::number(length), count);
    return QJsonObject{
        {QStringLiteral("from"), asked.first}, {QStringLiteral("to"), asked.last},
        {QStringLiteral("total"), total},      {QStringLiteral("offset"), asked.offset},
        {QStringLiteral("names"), rows},       {QStringLiteral("tlds"), tlds},
        {QStringLiteral("lengths"), lengths}};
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

namespace
{
// The watch list's hits asked of a desk that has none (or no longer has).
DeskReply noWatchList()
{
    return DeskApi::error(404, QStringLiteral("The desk has no watch list (Watch/Terms of its "
                                              "settings, or serve --terms)."));
}
} // namespace

DeskReply DeskApi::failed(const DeskSource::Failure &failure)
{
    return error(failure.ofSource ? 503 : 400, failure.message);
}

void DeskApi::setWatchList(std::optional<WatchList> watchList)
{
    const std::lock_guard<std::mutex> lock(m_listLock);
    m_listed.list = watchList ? std::make_shared<const WatchList>(std::move(*watchList)) : nullptr;
    ++m_listed.generation;
    // The terms with their classes, and the version of the reading: a
    // change to how hits are found or kept changes the version, so hits
    // kept by an older desk are worked out again.
    QCryptographicHash id(QCryptographicHash::Sha256);
    id.addData(QByteArrayLiteral("tarnwick watch hits 1\n"));
    if (m_listed.list)
        for (const WatchList::Term &term : m_listed.list->termEntries())
            id.addData(
                QByteArray(term.text.toUtf8() + '\t' + QByteArray::number(term.classes) + '\n'));
    m_listed.id = QString::fromLatin1(id.result().toHex());
}

DeskApi::Listed DeskApi::listed() const
{
    const std::lock_guard<std::mutex> lock(m_listLock);
    return m_listed;
}

DeskReply DeskApi::get(const std::string &path, const Parameters &parameters) const
{
    for (const auto &[key, value] : parameters)
        if (holdsControl(key) || holdsControl(value))
            return error(400, QStringLiteral("A parameter holds a control character."));
    if (path == "days")
        return parameters.empty() ? days()
                                  : error(400, QStringLiteral("The days take no parameters."));
    if (path == "names")
        return names(parameters, false);
    if (path == "watch")
        return names(parameters, true);
    if (path == "name")
        return name(parameters);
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
    QStringList zoneDays;
    if (!m_source.zoneDays(&zoneDays, &failure))
        return failed(failure);
    QJsonObject answer{{QStringLiteral("days"), QJsonArray::fromStringList(days)}};
    // Marked only where there are any: a folder without zones answers as
    // it always did.
    if (!zoneDays.isEmpty())
        answer.insert(QStringLiteral("zone_days"), QJsonArray::fromStringList(zoneDays));
    DeskReply reply;
    reply.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    return reply;
}

std::optional<DeskReply> DeskApi::understand(const Parameters &parameters, bool watch,
                                             std::shared_ptr<const NamesAsked> *understood) const
{
    QString why;
    DeskSource::Failure failure;
    std::optional<NamesAsked> asked = namesAsked(parameters, m_source, &why, &failure);
    if (!asked)
        return failure.message.isEmpty() ? error(400, why) : failed(failure);
    if (!watch && !(asked->term.isEmpty() && asked->classWord.isEmpty()))
        return error(400, QStringLiteral("term and class narrow the watch list's hits only."));
    if (watch && !listed().list)
        return noWatchList();
    if (!asked->classWord.isEmpty() && !WatchList::classWords().contains(asked->classWord))
        return error(400, QStringLiteral("There is no class \"%1\"; the classes are %2.")
                              .arg(asked->classWord.left(40),
                                   WatchList::classWords().join(QStringLiteral(", "))));
    *understood = std::make_shared<const NamesAsked>(std::move(*asked));
    return std::nullopt;
}

struct DeskApi::DayHits : DeskCache::Entry {
    FoundNames names;
    std::vector<WatchList::Hit> hits;
    std::size_t weight() const override { return names.size() + 1; }
};

struct DeskApi::Found : DeskCache::Entry {
    FoundNames names;
    std::vector<WatchList::Hit> hits;
    QMap<QString, QMap<QString, qint64>> tree;
    // A few bytes a name: a page's names are taken apart in full only for
    // the page.
    struct Parts {
        std::uint16_t tldLength = 0;
        std::uint16_t labelLength = 0;
    };
    std::vector<Parts> parts;
    std::map<std::string, qint64> byTld;
    std::map<int, qint64> byLength;
    // The names that read otherwise than their bytes (A-labels, UTF-8), as
    // people read them in UTF-8: names sort by the form people read.
    std::unordered_map<std::size_t, std::string> readForms;
    std::size_t weight() const override { return names.size() + readForms.size() + 1; }
    // The key it is kept by (empty: not kept, as a query that reads fates).
    std::string key;

    std::string_view tldOf(std::size_t i) const
    {
        return names.name(i).substr(names.name(i).size() - parts[i].tldLength);
    }
    std::string_view readFormOf(std::size_t i) const
    {
        const auto found = readForms.find(i);
        return found == readForms.end() ? names.name(i) : std::string_view(found->second);
    }
    // Takes each name apart and counts it; a label's length is that of the
    // label people read.
    void count()
    {
        PublicSuffix suffixes;
        parts.resize(names.size());
        std::string lowered;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view name = names.name(i);
            lowered = name;
            lowerNameBytes(lowered);
            const NameParts split(lowered, suffixes.tldLength(lowered));
            std::size_t labelLength = split.label.size();
            if (mayHaveUnicodeForm(name)) {
                const QString read = unicodeFormOf(
                    QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
                labelLength = static_cast<std::size_t>(readLabelLength(split.label));
                readForms.emplace(i, read.toStdString());
            }
            parts[i] = {static_cast<std::uint16_t>(split.tld.size()),
                        static_cast<std::uint16_t>(std::min<std::size_t>(labelLength, 0xffff))};
            ++byTld[std::string(split.tld)];
            ++byLength[parts[i].labelLength];
        }
    }
};

struct DeskApi::SourcePage : DeskCache::Entry {
    std::vector<std::pair<std::string, QString>> rows; // name, day
    std::map<std::string, qint64> byTld;
    std::map<int, qint64> byLength;
    qint64 total = 0;
    std::size_t weight() const override { return rows.size() + 1; }
};

std::string DeskApi::hitsKey(const Listed &list, const DeskSource::DayStamp &day, unsigned sources)
{
    // The listing's hits keep the key they had, which kept hits are read by.
    return keyOf({"hits", std::to_string(list.generation), day.day.toStdString(), day.stamp}) +
           (sources == NameQuery::Listed ? std::string()
                                         : keyOf({"sources", std::to_string(sources)}));
}

void DeskApi::takeKeptHits(const Listed &list, const std::vector<DeskSource::DayStamp> &days) const
{
    std::vector<DeskSource::DayStamp> missing;
    for (const DeskSource::DayStamp &day : days)
        if (!m_cache->find(hitsKey(list, day)))
            missing.push_back(day);
    DeskSource::KeptDays kept;
    DeskSource::Failure failure;
    // Where the kept hits cannot be read, the days are worked out instead.
    if (missing.empty() || !m_source.keptHits(list.id, missing, &kept, &failure))
        return;
    for (const DeskSource::DayStamp &day : missing) {
        const auto found = kept.find(day.day);
        if (found == kept.end())
            continue;
        auto made = std::make_shared<DayHits>();
        const std::string on = day.day.toStdString();
        for (DeskSource::KeptHit &each : found->second) {
            made->names.add(each.name, on);
            made->hits.push_back(std::move(each.hit));
        }
        m_cache->get(hitsKey(list, day), [&made] { return made; });
    }
}

std::shared_ptr<const DeskApi::DayHits>
DeskApi::hitsOf(const Listed &list, const DeskSource::DayStamp &day, unsigned sources,
                const std::atomic_bool &stop, DeskSource::Failure *failure) const
{
    return std::static_pointer_cast<const DayHits>(
        m_cache->get(hitsKey(list, day, sources), [&]() -> std::shared_ptr<const DeskCache::Entry> {
            auto made = std::make_shared<DayHits>();
            WatchHits watchHits(*list.list);
            const auto check = [&](std::string_view name, std::string_view on) {
                if (const std::optional<WatchList::Hit> hit = watchHits.hitOf(
                        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))) {
                    made->names.add(name, on);
                    made->hits.push_back(*hit);
                }
                return !stop;
            };
            if (!m_source.stream(day.day, day.day, NameQuery::everyNameOf(sources), check,
                                 failure) ||
                stop)
                return nullptr;
            if (sources != NameQuery::Listed)
                return made; // only the listing's hits are kept beside the days
            // Kept beside the day where the source can: the next desk, or
            // this one after a restart, reads them rather than the day.
            std::vector<DeskSource::KeptHit> keeping;
            keeping.reserve(made->hits.size());
            for (std::size_t i = 0; i < made->hits.size(); ++i)
                keeping.push_back({std::string(made->names.name(i)), made->hits[i]});
            m_source.keepHits(list.id, day, keeping);
            return made;
        }));
}

void DeskApi::prepare(int days, const std::atomic_bool &stop) const
{
    QStringList held;
    DeskSource::Failure failure;
    if (days < 1 || !m_source.days(&held, &failure) || held.isEmpty())
        return;
    NamesAsked lastDay;
    lastDay.first = lastDay.last = held.last();
    std::shared_ptr<const Found> found;
    collect(lastDay, false, &found, &stop);
    const Listed list = listed();
    if (!list.list)
        return;
    std::vector<DeskSource::DayStamp> stamps;
    if (!m_source.dayStamps(held.at(std::max<qsizetype>(0, held.size() - days)), held.last(),
                            &stamps, &failure))
        return;
    takeKeptHits(list, stamps);
    for (auto day = stamps.crbegin(); day != stamps.crend() && !stop; ++day)
        if (!hitsOf(list, *day, NameQuery::Listed, stop, &failure))
            return;
}

bool DeskApi::eachHit(const Listed &list, const NamesAsked &asked,
                      const std::vector<DeskSource::DayStamp> &days, const Hit &each,
                      DeskSource::Failure *failure) const
{
    HitReading at{list, asked.query, days, 0, 0, nullptr, 0, false};
    bool ended = false;
    return readHits(at, std::numeric_limits<int>::max(), each, &ended, failure);
}

bool DeskApi::readHits(HitReading &at, int most, const Hit &each, bool *ended,
                       DeskSource::Failure *failure) const
{
    const std::atomic_bool never{false};
    PublicSuffix suffixes;
    std::string lowered;
    std::string day;
    int looked = 0;
    *ended = false;
    // What the source kept is taken at once, not a day at a time.
    const unsigned sources = at.query.daySources();
    if (!at.keptTaken) {
        if (sources == NameQuery::Listed)
            takeKeptHits(at.list, at.days);
        at.keptTaken = true;
    }
    while (at.dayAt < at.days.size() && looked < most) {
        const DeskSource::DayStamp &stamp = at.days[at.dayAt];
        const std::shared_ptr<const DayHits> hits = hitsOf(at.list, stamp, sources, never, failure);
        if (!hits)
            return false;
        day = stamp.day.toStdString();
        // A query that reads fates reads those of the day's hits only, read
        // as the day is begun (a month's every fate is never held).
        NameQuery withFates;
        const NameQuery *matching = &at.query;
        if (at.query.needsFates()) {
            if (!at.dayFates || at.fatesDay != at.dayAt) {
                std::vector<std::string> names;
                for (std::size_t i = 0; i < hits->names.size(); ++i) {
                    names.emplace_back(hits->names.name(i));
                    lowerNameBytes(names.back());
                }
                at.dayFates = m_source.fatesOf(names, failure);
                if (!at.dayFates)
                    return false;
                at.fatesDay = at.dayAt;
            }
            withFates = at.query;
            withFates.setFates(at.dayFates);
            matching = &withFates;
        }
        for (; at.hitAt < hits->names.size() && looked < most; ++at.hitAt, ++looked) {
            const std::string_view name = hits->names.name(at.hitAt);
            if (matching->matches(name, suffixes, lowered) &&
                !each(name, day, hits->hits[at.hitAt])) {
                *ended = true;
                return true;
            }
        }
        if (at.hitAt >= hits->names.size()) {
            ++at.dayAt;
            at.hitAt = 0;
            ++looked;
        }
    }
    *ended = at.dayAt >= at.days.size();
    return true;
}

std::optional<DeskReply> DeskApi::collect(const NamesAsked &asked, bool watch,
                                          std::shared_ptr<const Found> *found,
                                          const std::atomic_bool *stop, bool *tooManyHeld) const
{
    DeskSource::Failure failure;
    if (asked.first.isEmpty()) {
        *found = std::make_shared<Found>();
        return std::nullopt;
    }
    // Every name of more days than a page is sorted over is refused at once,
    // from the days' counts, before any name is read.
    if (!watch && asked.query.isEmpty()) {
        if (const qint64 held = m_source.namesIn(asked.first, asked.last); held > m_mostHeld) {
            if (tooManyHeld)
                *tooManyHeld = true;
            const QLocale english(QLocale::English);
            return error(400, QStringLiteral("The days %1 to %2 hold %3 names, more than %4 names, "
                                             "the most a page is sorted over: narrow the days or "
                                             "the query, or download them all.")
                                  .arg(asked.first, asked.last, english.toString(held),
                                       english.toString(m_mostHeld)));
        }
    }
    std::vector<DeskSource::DayStamp> stamps;
    if (!m_source.dayStamps(asked.first, asked.last, &stamps, &failure))
        return failed(failure);
    // The names of days that are as they were are given again; a query
    // that reads fates is worked out each time, since fates come and go
    // without the days changing.
    const Listed list = listed();
    std::string key = keyOf({watch ? "watch" : "names", std::to_string(list.generation),
                             asked.queryText.toStdString(), asked.term.toStdString(),
                             asked.classWord.toStdString()});
    for (const DeskSource::DayStamp &day : stamps)
        key += keyOf({day.day.toStdString(), day.stamp});
    std::optional<DeskReply> refused;
    const auto make = [&]() -> std::shared_ptr<const DeskCache::Entry> {
        auto made = std::make_shared<Found>();
        if (!asked.query.needsFates())
            made->key = key;
        // A page is sorted and counted over the whole result, which is held
        // here: a result too large to hold is refused, not read to the end.
        bool tooMany = false;
        const auto hold = [&](std::string_view name, std::string_view day) {
            if (stop && *stop)
                return false;
            if (static_cast<qint64>(made->names.size()) >= m_mostHeld) {
                tooMany = true;
                return false;
            }
            made->names.add(name, day);
            return true;
        };
        if (!watch) {
            if (!m_source.stream(asked.first, asked.last, asked.query, hold, &failure)) {
                refused = failed(failure);
                return nullptr;
            }
        } else {
            // Hits are counted per term and class before the term and class
            // asked for narrow them.
            const auto each = [&](std::string_view name, std::string_view day,
                                  const WatchList::Hit &hit) {
                ++made->tree[hit.term][WatchList::classOf(hit.how)];
                if (!narrowedOut(asked, hit) && hold(name, day))
                    made->hits.push_back(hit);
                return !tooMany && !(stop && *stop);
            };
            if (!list.list) {
                refused = noWatchList();
                return nullptr;
            }
            if (!eachHit(list, asked, stamps, each, &failure)) {
                refused = failed(failure);
                return nullptr;
            }
        }
        if (stop && *stop) {
            refused = error(503, QStringLiteral("The desk is stopping."));
            return nullptr;
        }
        if (tooMany) {
            if (tooManyHeld)
                *tooManyHeld = true;
            refused = error(400, QStringLiteral("The days %1 to %2 hold more than %3 names that "
                                                "the query keeps, more than a page is sorted "
                                                "over: narrow the days or the query, or "
                                                "download them all.")
                                     .arg(asked.first, asked.last,
                                          QLocale(QLocale::English).toString(m_mostHeld)));
            return nullptr;
        }
        made->count();
        return made;
    };
    if (asked.query.needsFates()) {
        *found = std::static_pointer_cast<const Found>(make());
    } else {
        // Null only where this request's own work failed (another's
        // failure leaves it to do the work itself), which says why.
        *found = std::static_pointer_cast<const Found>(m_cache->get(key, make));
    }
    if (!*found)
        return refused ? refused : error(500, QStringLiteral("The desk failed at this request."));
    return std::nullopt;
}

DeskReply DeskApi::names(const Parameters &parameters, bool watch) const
{
    std::shared_ptr<const NamesAsked> understood;
    if (std::optional<DeskReply> refused = understand(parameters, watch, &understood))
        return *refused;
    const NamesAsked &asked = *understood;
    // Counted, sorted and paged by the source where it can: nothing of the
    // range is held here, however many names it holds.
    std::shared_ptr<const Found> collected;
    bool tooMany = false;
    if (std::optional<DeskReply> refused = collect(asked, watch, &collected, nullptr, &tooMany)) {
        // More names than are sorted here: the source sorts and pages them
        // where it can say the query exactly (a query of fates reads a
        // range's names with fates, and is not asked for).
        if (tooMany && !watch && asked.sort != QStringLiteral("fate") && !asked.query.needsFates())
            if (std::optional<DeskReply> paged = pagedBySource(asked))
                return *paged;
        return *refused;
    }
    const Found &found = *collected;
    const FoundNames &names = found.names;
    const std::vector<WatchList::Hit> &hits = found.hits;
    DeskSource::Failure failure;
    // The result's fates where the names sort by them, else the page's only.
    std::shared_ptr<const FateIndex> fates;
    if (asked.sort == QStringLiteral("fate")) {
        std::vector<std::string> every;
        every.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            every.emplace_back(names.name(i));
            lowerNameBytes(every.back());
        }
        fates = m_source.fatesOf(every, &failure);
        if (!fates)
            return failed(failure);
    }
    using Order = DeskCacheValue<std::vector<std::uint32_t>>;
    const auto sorted = [&] {
        auto made = std::make_shared<Order>();
        made->heavy = names.size() + 1;
        std::vector<std::uint32_t> &order = made->value;
        order.resize(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        if (asked.sort.isEmpty())
            return made;
        const QString &sort = asked.sort;
        // Names sort by the form people read (code point order); a fate by
        // its words.
        std::vector<const QString *> fateTexts;
        if (sort == QStringLiteral("fate")) {
            fateTexts.resize(names.size());
            static const QString none;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const FateIndex::Entry *fate = fateOf(fates.get(), names.name(i));
                fateTexts[i] = fate ? &fate->text : &none;
            }
        }
        enum class By { Name, Tld, Length, Day, Fate, Term, Class };
        const By by = sort == QStringLiteral("tld")      ? By::Tld
                      : sort == QStringLiteral("length") ? By::Length
                      : sort == QStringLiteral("day")    ? By::Day
                      : sort == QStringLiteral("fate")   ? By::Fate
                      : sort == QStringLiteral("term")   ? By::Term
                      : sort == QStringLiteral("class")  ? By::Class
                                                         : By::Name;
        const auto before = [&](std::size_t a, std::size_t b) {
            switch (by) {
            case By::Tld:
                return found.tldOf(a) < found.tldOf(b);
            case By::Length:
                return found.parts[a].labelLength < found.parts[b].labelLength;
            case By::Day:
                return names.dayIndex(a) != names.dayIndex(b) && names.day(a) < names.day(b);
            case By::Fate:
                return *fateTexts[a] < *fateTexts[b];
            case By::Term:
                return watch && hits[a].term < hits[b].term;
            case By::Class:
                return watch && WatchList::classOf(hits[a].how) < WatchList::classOf(hits[b].how);
            case By::Name:
                break;
            }
            return found.readFormOf(a) < found.readFormOf(b);
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return asked.descending ? before(b, a) : before(a, b);
        });
        return made;
    };
    // A result's order by a key is worked out once and kept beside it, for
    // as long as its days are unchanged: paging through a sorted week does
    // not sort it again. Fates come and go, so their order is not kept.
    const std::shared_ptr<const Order> ordered =
        asked.sort == QStringLiteral("fate") || asked.sort.isEmpty() || found.key.empty()
            ? sorted()
            : std::static_pointer_cast<const Order>(m_cache->get(
                  found.key +
                      keyOf({"order", asked.sort.toStdString(), asked.descending ? "desc" : "asc"}),
                  sorted));
    const std::vector<std::uint32_t> &order = ordered->value;
    const auto total = static_cast<qint64>(names.size());
    const qint64 pageEnd = std::min(total, asked.offset + asked.limit);
    if (!fates) {
        std::vector<std::string> shownNames;
        for (qint64 i = asked.offset; i < pageEnd; ++i) {
            shownNames.emplace_back(names.name(order[static_cast<std::size_t>(i)]));
            lowerNameBytes(shownNames.back());
        }
        fates = m_source.fatesOf(shownNames, &failure);
        if (!fates)
            return failed(failure);
    }
    PublicSuffix suffixes;
    const Confusables &confusables = *m_confusables;
    QJsonArray rows;
    for (qint64 i = asked.offset; i < pageEnd; ++i) {
        const std::size_t at = order[static_cast<std::size_t>(i)];
        QJsonObject row = rowOf(names.name(at), names.day(at), fates.get(), suffixes, confusables);
        if (watch) {
            row.insert(QStringLiteral("term"), hits[at].term);
            row.insert(QStringLiteral("class"), WatchList::classOf(hits[at].how));
            row.insert(QStringLiteral("how"), WatchList::howText(hits[at].how));
            row.insert(QStringLiteral("mark"), WatchList::markText(hits[at]));
        }
        rows.append(row);
    }
    QJsonObject result = pageReply(asked, total, rows, found.byTld, found.byLength);
    if (watch) {
        QJsonObject terms;
        for (auto term = found.tree.cbegin(); term != found.tree.cend(); ++term) {
            QJsonObject classes;
            for (auto each = term->cbegin(); each != term->cend(); ++each)
                classes.insert(each.key(), each.value());
            terms.insert(term.key(), classes);
        }
        result.insert(QStringLiteral("tree"), terms);
    }
    DeskReply reply;
    reply.body = QJsonDocument(result).toJson(QJsonDocument::Compact);
    return reply;
}

std::shared_ptr<const DeskApi::SourcePage>
DeskApi::pageBySource(const NamesAsked &asked, std::optional<DeskReply> *refused) const
{
    DeskSource::ServerPage page;
    DeskSource::Failure failure;
    bool paged = false;
    if (!m_source.page(asked.first, asked.last, asked.query, asked.sort, asked.descending,
                       asked.offset, asked.limit, kMostApart, &page, &paged, &failure)) {
        *refused = failed(failure);
        return nullptr;
    }
    if (!paged)
        return nullptr;
    // Each name's place as the program sorts: by the key asked for, then in
    // record order (day, position); the key of a name as people read it.
    PublicSuffix suffixes;
    struct Placed {
        const DeskSource::PageRow *row;
        std::string key; // the read form, or the TLD as the name holds it
        int length = 0;
        std::string tld; // lower-case, as counted
    };
    std::string lowered;
    const auto place = [&](const DeskSource::PageRow &row) {
        Placed placed{&row, {}, 0, {}};
        lowered = row.name;
        lowerNameBytes(lowered);
        const NameParts split(lowered, suffixes.tldLength(lowered));
        placed.tld = std::string(split.tld);
        placed.length = static_cast<int>(split.label.size());
        if (asked.sort == QStringLiteral("tld"))
            placed.key = row.name.substr(row.name.size() - split.tld.size());
        else
            placed.key = row.name;
        if (mayHaveUnicodeForm(row.name)) {
            const QString read = unicodeFormOf(
                QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size())));
            placed.length = readLabelLength(split.label);
            if (asked.sort != QStringLiteral("tld"))
                placed.key = read.toStdString();
        }
        return placed;
    };
    const auto keyBefore = [&](const Placed &a, const Placed &b) {
        if (asked.sort == QStringLiteral("name") || asked.sort == QStringLiteral("tld"))
            return a.key < b.key;
        if (asked.sort == QStringLiteral("length"))
            return a.length < b.length;
        if (asked.sort == QStringLiteral("day"))
            return a.row->day < b.row->day;
        return false;
    };
    const auto before = [&](const Placed &a, const Placed &b) {
        if (asked.descending ? keyBefore(b, a) : keyBefore(a, b))
            return true;
        if (asked.descending ? keyBefore(a, b) : keyBefore(b, a))
            return false;
        return a.row->day != b.row->day ? a.row->day < b.row->day
                                        : a.row->position < b.row->position;
    };
    auto made = std::make_shared<SourcePage>();
    std::map<std::string, qint64> &byTld = made->byTld;
    std::map<int, qint64> &byLength = made->byLength;
    for (const auto &[tldAndLength, count] : page.plainCounts) {
        byTld[tldAndLength.first] += count;
        byLength[tldAndLength.second] += count;
    }
    std::vector<Placed> apart;
    for (const DeskSource::PageRow &row : page.apart) {
        apart.push_back(place(row));
        ++byTld[apart.back().tld];
        ++byLength[apart.back().length];
    }
    std::stable_sort(apart.begin(), apart.end(), before);
    std::vector<Placed> plain;
    for (const DeskSource::PageRow &row : page.plain)
        plain.push_back(place(row));
    // The two in one order: the names apart that come before the first
    // plain one read are before the page (the source read from far enough
    // back for that), so the places count on from there.
    std::size_t a = 0;
    if (page.plainFrom > 0 && !plain.empty())
        while (a < apart.size() && before(apart[a], plain.front()))
            ++a;
    qint64 at = page.plainFrom + static_cast<qint64>(a);
    std::vector<const Placed *> shown;
    std::size_t p = 0;
    const qint64 pageEnd = asked.offset + asked.limit;
    while ((a < apart.size() || p < plain.size()) && at < pageEnd) {
        const bool takeApart =
            p >= plain.size() || (a < apart.size() && before(apart[a], plain[p]));
        const Placed *next = takeApart ? &apart[a++] : &plain[p++];
        if (at++ >= asked.offset)
            shown.push_back(next);
    }
    for (const Placed *each : shown)
        made->rows.emplace_back(each->row->name, each->row->day);
    made->total = page.plainTotal + static_cast<qint64>(page.apart.size());
    return made;
}

std::optional<DeskReply> DeskApi::pagedBySource(const NamesAsked &asked) const
{
    // A page of days that are as they were is given again; its names'
    // fates are read each time.
    std::vector<DeskSource::DayStamp> stamps;
    DeskSource::Failure failure;
    if (!m_source.dayStamps(asked.first, asked.last, &stamps, &failure))
        return failed(failure);
    std::string key = keyOf({"page", asked.queryText.toStdString(), asked.sort.toStdString(),
                             asked.descending ? "desc" : "asc", std::to_string(asked.offset),
                             std::to_string(asked.limit)});
    for (const DeskSource::DayStamp &day : stamps)
        key += keyOf({day.day.toStdString(), day.stamp});
    std::optional<DeskReply> refused;
    const auto page = std::static_pointer_cast<const SourcePage>(
        m_cache->get(key, [&] { return pageBySource(asked, &refused); }));
    if (refused)
        return refused;
    if (!page)
        return std::nullopt;
    return replyOfPage(asked, *page);
}

DeskReply DeskApi::replyOfPage(const NamesAsked &asked, const SourcePage &page) const
{
    std::vector<std::string> shownNames;
    for (const auto &[name, day] : page.rows) {
        shownNames.push_back(name);
        lowerNameBytes(shownNames.back());
    }
    DeskSource::Failure failure;
    const std::shared_ptr<const FateIndex> fates = m_source.fatesOf(shownNames, &failure);
    if (!fates)
        return failed(failure);
    PublicSuffix suffixes;
    QJsonArray rows;
    for (const auto &[name, day] : page.rows)
        rows.append(rowOf(name, day, fates.get(), suffixes, *m_confusables));
    DeskReply reply;
    reply.body = QJsonDocument(pageReply(asked, page.total, rows, page.byTld, page.byLength))
                     .toJson(QJsonDocument::Compact);
    return reply;
}

DeskReply DeskApi::name(const Parameters &parameters) const
{
    QString why;
    const std::optional<QString> asked = single(parameters, "name", &why);
    if (!asked)
        return error(400, why);
    if (parameters.size() != 1 || asked->isEmpty())
        return error(400, QStringLiteral("A name's page takes its name: /api/name?name=NAME."));
    const QString name = aLabelsOf(asked->trimmed().toLower());
    if (name.isEmpty() || name.size() > 253)
        return error(400, QStringLiteral("\"%1\" is no domain name.").arg(asked->left(80)));
    std::vector<DeskSource::Told> told;
    QByteArray record;
    QStringList listedOn;
    DeskSource::Failure failure;
    if (!m_source.history(name, &told, &record, &failure) ||
        !m_source.listedDays(name, &listedOn, &failure))
        return failed(failure);
    if (told.empty() && record.isEmpty() && listedOn.isEmpty())
        return error(404, QStringLiteral("The desk knows nothing of %1: no day of its lists it, "
                                         "and no fate of it was told.")
                              .arg(visibleText(unicodeFormOf(name))));
    QJsonArray history;
    for (const DeskSource::Told &each : told)
        history.append(QJsonObject{{QStringLiteral("checked_at"), each.checkedAt},
                                   {QStringLiteral("fate"), each.fate},
                                   {QStringLiteral("drop_day"), each.dropDay},
                                   {QStringLiteral("registrar"), each.registrar}});
    PublicSuffix suffixes;
    const std::string bytes = name.toStdString();
    const Shown shown = shownOf(bytes, suffixes, *m_confusables);
    QJsonObject result{{QStringLiteral("name"), shown.name},
                       {QStringLiteral("shown"), shown.shown},
                       {QStringLiteral("misleads"), shown.misleads},
                       {QStringLiteral("stored"), name},
                       {QStringLiteral("days"), QJsonArray::fromStringList(listedOn)},
                       {QStringLiteral("history"), history}};
    // The watch list's term the name hits, and how.
    if (const Listed list = listed(); list.list) {
        WatchHits watchHits(*list.list);
        if (const std::optional<WatchList::Hit> hit = watchHits.hitOf(name))
            result.insert(QStringLiteral("watch"),
                          QJsonObject{{QStringLiteral("term"), hit->term},
                                      {QStringLiteral("class"), WatchList::classOf(hit->how)},
                                      {QStringLiteral("how"), WatchList::howText(hit->how)}});
    }
    // The record as its server sent it: an object when it reads as one,
    // else its text.
    const QJsonDocument json = QJsonDocument::fromJson(record);
    if (json.isObject())
        result.insert(QStringLiteral("record"), json.object());
    else if (!record.isEmpty())
        result.insert(QStringLiteral("record_text"), QString::fromUtf8(record));
    DeskReply reply;
    reply.body = QJsonDocument(result).toJson(QJsonDocument::Compact);
    return reply;
}

DeskReply DeskApi::download(const Parameters &parameters) const
{
    QString why;
    const std::optional<QString> format = single(parameters, "format", &why);
    std::optional<QString> view = format ? single(parameters, "view", &why) : std::nullopt;
    if (!view)
        return error(400, why);
    // Downloads are CSV unless asked otherwise; a text file is no download.
    const std::optional<ExportFormat> named =
        format->isEmpty() ? ExportFormat::Csv : exportFormatNamed(*format);
    if (!named || *named == ExportFormat::Text)
        return error(400, QStringLiteral("Downloads are csv or jsonl."));
    const ExportFormat exportFormat = *named;
    if (!view->isEmpty() && *view != QStringLiteral("names") && *view != QStringLiteral("watch"))
        return error(400, QStringLiteral("A download is of names or of watch hits."));
    const bool watch = *view == QStringLiteral("watch");
    std::shared_ptr<const NamesAsked> asked;
    if (std::optional<DeskReply> refused = understand(parameters, watch, &asked))
        return *refused;
    // Once the file begins, a failure can only cut it short: the source is
    // asked first whether it answers at all.
    QStringList held;
    DeskSource::Failure failure;
    if (!m_source.days(&held, &failure))
        return failed(failure);
    // The same writers and fields as the export command's, or the watch
    // command's for hits (JSON Lines with the name as people read it).
    const bool jsonLines = exportFormat == ExportFormat::JsonLines;
    DeskReply reply;
    reply.contentType = jsonLines ? QByteArrayLiteral("application/jsonl; charset=utf-8")
                                  : QByteArrayLiteral("text/csv; charset=utf-8");
    reply.fileName = QStringLiteral("%1-%2-%3.%4")
                         .arg(watch ? QStringLiteral("hits") : QStringLiteral("names"),
                              asked->first, asked->last, exportFormatWord(exportFormat));
    // Made as the client takes it, a slice of the source at a time: a
    // download of a year of names never sits whole in memory, and one its
    // client does not read holds only its last piece.
    struct Making {
        std::unique_ptr<RecordWriter> writer;
        bool begun = false;
        // Names: where the reading stands; hits: the same.
        std::unique_ptr<DeskSource::Cursor> cursor;
        HitReading hits;
    };
    auto making = std::make_shared<Making>();
    making->writer = watch ? RecordWriter::make(exportFormat, watchHitFields(), jsonLines)
                           : RecordWriter::make(exportFormat, nameRecordFields(), jsonLines);
    making->hits.list = listed();
    reply.download = std::make_shared<DeskDownload>();
    reply.download->next = [this, asked, watch, making](QByteArray &out) {
        using Step = DeskDownload::Step;
        Making &made = *making;
        DeskSource::Failure lost;
        if (!made.begun) {
            made.begun = true;
            made.writer->begin(out);
            if (asked->first.isEmpty()) {
                made.writer->finish(out);
                return Step::Done;
            }
            if (!watch) {
                made.cursor = m_source.cursor(asked->first, asked->last, asked->query, &lost);
                if (!made.cursor)
                    return Step::Failed;
            } else {
                if (!made.hits.list.list ||
                    !m_source.dayStamps(asked->first, asked->last, &made.hits.days, &lost))
                    return Step::Failed;
                made.hits.query = asked->query;
            }
            return Step::More;
        }
        bool ended = false;
        const bool read =
            watch
                ? readHits(
                      made.hits, kSliceNames,
                      [&](std::string_view name, std::string_view day, const WatchList::Hit &hit) {
                          if (!narrowedOut(*asked, hit))
                              writeWatchHit(*made.writer, out, name, day, hit);
                          return true;
                      },
                      &ended, &lost)
                : made.cursor->next(
                      kSliceNames,
                      [&](std::string_view name, std::string_view day) {
                          made.writer->write(out, {name, day});
                          return true;
                      },
                      &ended, &lost);
        if (!read)
            return Step::Failed;
        if (!ended)
            return Step::More;
        made.writer->finish(out);
        return Step::Done;
    };
    return reply;
}
