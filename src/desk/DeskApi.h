#pragma once

// Desk flow: the server hands each request's path and parameters here; the
// API checks them (days, query, paging, sorting), asks its DeskSource for
// the names, and gives a whole reply: JSON for the page, or a download
// through the export's writers. Nothing here touches a socket: a route is
// a function of its parameters and the source (the desk's fuzz target
// calls them so).

#include "DeskCache.h"
#include "DeskSource.h"
#include "FoundNames.h"
#include "query/NameForms.h"
#include "query/WatchList.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A download's body, made a piece at a time as its client takes it: each
// step reads a slice of the source and appends what it wrote, so a client
// that stops reading holds only what was made for it.
struct DeskDownload {
    enum class Step { More, Done, Failed };
    std::function<Step(QByteArray &out)> next;
};

struct DeskReply {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    // For downloads: the file name the browser saves it as, and what makes
    // the body in place of body (Failed: it cannot be made whole, and the
    // reply is cut short).
    QString fileName;
    std::shared_ptr<DeskDownload> download;
};

class DeskApi
{
public:
    using Parameters = std::multimap<std::string, std::string>;

    // watchList: the team's, for the hits; none when it has none.
    // mostHeld: the most names a page is sorted and counted over.
    DeskApi(DeskSource &source, std::optional<WatchList> watchList = std::nullopt,
            qint64 mostHeld = kMostHeld)
        : m_source(source), m_mostHeld(mostHeld), m_cache(std::make_unique<DeskCache>(kMostCached)),
          m_confusables(Confusables::shared())
    {
        setWatchList(std::move(watchList));
    }

    // A new watch list (none: no hits) for the requests from now on; hits
    // worked out for the last one are not given again.
    void setWatchList(std::optional<WatchList> watchList);

    // The reply for a GET of path (below /api/) with its parameters.
    DeskReply get(const std::string &path, const Parameters &parameters) const;

    // Works out what most people ask for first, so that they do not wait
    // for it: the watch list's hits of the last days the source holds
    // (newest first, until stop turns true) and the names of its last day,
    // the page's first view. Anything else is worked out when first asked.
    void prepare(int days, const std::atomic_bool &stop) const;

    // The most of the source's names one step of a download reads.
    static constexpr int kSliceNames = 4096;
    // A page of results holds at most this many names.
    static constexpr int kMostPerPage = 1000;
    static constexpr int kPerPage = 100;
    // The most a day holds: a page over any one day can be made.
    static constexpr qint64 kMostHeld = 1000000;
    // The most names kept for later requests: about 25 MB.
    static constexpr std::size_t kMostCached = 1000000;
    // The most names that read otherwise than their bytes (A-labels, UTF-8)
    // a page sorted by the source merges in; more, and the desk sorts it.
    static constexpr std::size_t kMostApart = 20000;

    // What a request for names asks, read and checked.
    struct NamesAsked;

    // An error as JSON: {"error": message}.
    static DeskReply error(int status, const QString &message);
    // 503 when the source failed, 400 when the request did.
    static DeskReply failed(const DeskSource::Failure &failure);

    // What a request found: names, and with watch their hits (each of
    // names'), counted per term and class; and what sorting and counting
    // need of each name.
    struct Found;
    // A day's hits of the watch list, in record order.
    struct DayHits;

private:
    // The watch list requests are served with now, and which one it is.
    struct Listed {
        std::shared_ptr<const WatchList> list;
        std::uint64_t generation = 0;
        // What the list is, for the hits a source keeps: the same terms
        // read the same way name the same list in any desk.
        QString id;
    };
    Listed listed() const;
    // The names a request asks for, worked out or given again while their
    // days are unchanged; or the reply that refuses it.
    // stop, when given, ends the work early (nothing is then kept).
    std::optional<DeskReply> collect(const NamesAsked &asked, bool watch,
                                     std::shared_ptr<const Found> *found,
                                     const std::atomic_bool *stop = nullptr,
                                     bool *tooManyHeld = nullptr) const;
    // Each hit of the days that the query asked keeps, day by day in record
    // order, handed to each (false from it stops, and is no failure).
    using Hit =
        std::function<bool(std::string_view name, std::string_view day, const WatchList::Hit &hit)>;
    bool eachHit(const Listed &list, const NamesAsked &asked,
                 const std::vector<DeskSource::DayStamp> &days, const Hit &each,
                 DeskSource::Failure *failure) const;
    // Where a reading of hits stands: the list, the query, the days, and
    // the day and hit it goes on from (with the fates of that day's hits,
    // when the query reads fates).
    struct HitReading {
        Listed list;
        NameQuery query;
        std::vector<DeskSource::DayStamp> days;
        std::size_t dayAt = 0;
        std::size_t hitAt = 0;
        std::shared_ptr<const FateIndex> dayFates;
        std::size_t fatesDay = 0;
        bool keptTaken = false;
    };
    // Takes the hits the source kept of those days not held here.
    void takeKeptHits(const Listed &list, const std::vector<DeskSource::DayStamp> &days) const;
    static std::string hitsKey(const Listed &list, const DeskSource::DayStamp &day,
                               unsigned sources = NameQuery::Listed);
    // The next hits of a reading that the query keeps, handed to each, at
    // most most of them looked at (a day's end counts as one); ended turns
    // true once none are left or each gave false.
    bool readHits(HitReading &at, int most, const Hit &each, bool *ended,
                  DeskSource::Failure *failure) const;
    // The hits of one day of list among the names of those kinds of day
    // (NameQuery::DaySources), as its stamp says it is.
    std::shared_ptr<const DayHits> hitsOf(const Listed &list, const DeskSource::DayStamp &day,
                                          unsigned sources, const std::atomic_bool &stop,
                                          DeskSource::Failure *failure) const;
    // The request read and checked, or the reply that refuses it.
    std::optional<DeskReply> understand(const Parameters &parameters, bool watch,
                                        std::shared_ptr<const NamesAsked> *understood) const;
    DeskReply days() const;
    // The names, or with watch the watch list's hits, a page of them.
    DeskReply names(const Parameters &parameters, bool watch) const;
    // The page counted, sorted and paged by the source: its names and
    // counts; none where the source cannot (the page is then made here),
    // or where it failed (refused then says why).
    struct SourcePage;
    std::shared_ptr<const SourcePage> pageBySource(const NamesAsked &asked,
                                                   std::optional<DeskReply> *refused) const;
    // The page as the source makes it, kept while its days are unchanged;
    // none where the source cannot make it.
    std::optional<DeskReply> pagedBySource(const NamesAsked &asked) const;
    // Such a page as the reply, with its names' fates as they are now.
    DeskReply replyOfPage(const NamesAsked &asked, const SourcePage &page) const;
    DeskReply download(const Parameters &parameters) const;
    DeskReply name(const Parameters &parameters) const;

    DeskSource &m_source;
    mutable std::mutex m_listLock;
    Listed m_listed;
    qint64 m_mostHeld;
    std::unique_ptr<DeskCache> m_cache;
    // Whether a name may mislead its reader: one checker for every thread.
    std::shared_ptr<const Confusables> m_confusables;
};
