#pragma once

#include "days/ServerPage.h"
#include "query/FateIndex.h"
#include "query/NameQuery.h"
#include "query/WatchList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the desk reads names: a program folder's day databases (read-only)
// or an archive. Any of the server's threads may ask at once.
class DeskSource
{
public:
    virtual ~DeskSource() = default;

    // Why the source could not answer: the request's fault (a pattern the
    // archive's server cannot read) or the source's (unreachable, a file
    // that cannot be read).
    struct Failure {
        QString message;
        bool ofSource = true;
    };

    // The days the source holds, in order: a day of any kind (a listing's,
    // a zone's changes).
    virtual bool days(QStringList *days, Failure *failure) = 0;
    // Of those, the days that hold a zone's changes, in order.
    virtual bool zoneDays(QStringList *days, Failure *)
    {
        days->clear();
        return true;
    }
    // Each day from first to last the source holds, in order, with a stamp
    // that changes whenever the day's names change: what the desk worked
    // out of a day is given again while its stamp stays.
    struct DayStamp {
        QString day;
        std::string stamp;
    };
    virtual bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                           Failure *failure) = 0;
    // The names of the days first to last that query keeps, day by day in
    // record order, each handed to record as it is read (false from record
    // stops the reading, and is no failure).
    using Record = std::function<bool(std::string_view name, std::string_view day)>;
    virtual bool stream(const QString &first, const QString &last, const NameQuery &query,
                        const Record &record, Failure *failure) = 0;
    // A reading of the same names that goes on where it stopped, a slice at
    // a time: a download is read as its client takes it, and between two
    // slices it holds no connection, transaction or thread of the source.
    class Cursor
    {
    public:
        virtual ~Cursor() = default;
        // Hands the next names the query keeps to record, reading at most
        // most of the source's names; ended turns true once none are left,
        // or once record gave false (no failure).
        virtual bool next(int most, const Record &record, bool *ended, Failure *failure) = 0;
    };
    virtual std::unique_ptr<Cursor> cursor(const QString &first, const QString &last,
                                           const NameQuery &query, Failure *failure) = 0;
    // Each name's last fate (none when the source keeps no fates); null when
    // they cannot be read.
    virtual std::shared_ptr<const FateIndex> fates(Failure *failure) = 0;
    // The query as it reads the source: with every name's last fate where
    // it reads fates; nothing, with the reason, when they cannot be read.
    std::optional<NameQuery> withFates(const NameQuery &query, Failure *failure)
    {
        NameQuery reading = query;
        if (query.needsFates()) {
            std::shared_ptr<const FateIndex> known = fates(failure);
            if (!known)
                return std::nullopt;
            reading.setFates(std::move(known));
        }
        return reading;
    }
    // The last fates of these names only (lower-case), for a page of them:
    // a source that keeps many fates reads no more than it shows.
    virtual std::shared_ptr<const FateIndex> fatesOf(const std::vector<std::string> &names,
                                                     Failure *failure)
    {
        (void)names;
        return fates(failure);
    }

    // What the source keeps of one name (its lower-case A-labels): each
    // fate it was told, oldest first, and the last RDAP record as its
    // server sent it (empty where the source keeps none).
    struct Told {
        QString checkedAt; // ISO 8601
        QString fate;      // in words
        QString dropDay;
        QString registrar;
    };
    virtual bool history(const QString &name, std::vector<Told> *told, QByteArray *record,
                         Failure *failure) = 0;
    // How many names the days from first to last hold, where the source can
    // tell without reading them (a count kept beside them): -1 when not.
    virtual qint64 namesIn(const QString &first, const QString &last)
    {
        (void)first;
        (void)last;
        return -1;
    }
    // A page of the names query keeps, counted, sorted and paged by the
    // source itself where it can say the query exactly (an archive's
    // server): sort is "", "name", "tld", "length" or "day". The names that
    // read as their bytes are counted by TLD and label length (plainCounts)
    // and come in order from plainFrom on, as many as the page at offset and limit
    // may hold; the few
    // that read otherwise come whole in apart, in record order, matched.
    // paged turns false (no failure) where the source cannot.
    using ServerPage = ::ServerPage;
    using PageRow = ServerPage::Row;
    virtual bool page(const QString &first, const QString &last, const NameQuery &query,
                      const QString &sort, bool descending, qint64 offset, qint64 limit,
                      std::size_t mostApart, ServerPage *page, bool *paged, Failure *failure)
    {
        (void)first, (void)last, (void)query, (void)sort, (void)descending, (void)offset;
        (void)limit, (void)mostApart, (void)page, (void)failure;
        *paged = false;
        return true;
    }

    // A watch list's hits, kept by the source once worked out: list names
    // the list (its terms and how they are read). kept gets, of the days
    // asked, those whose hits were kept for the stamp the day has now.
    struct KeptHit {
        std::string name;
        WatchList::Hit hit;
    };
    using KeptDays = std::map<QString, std::vector<KeptHit>>;
    virtual bool keptHits(const QString &list, const std::vector<DayStamp> &days, KeptDays *kept,
                          Failure *failure)
    {
        (void)list;
        (void)days;
        (void)kept;
        (void)failure;
        return true;
    }
    // Keeps a day's hits for list as of the day's stamp, where the source
    // can (else they are worked out again by the next desk).
    virtual void keepHits(const QString &list, const DayStamp &day,
                          const std::vector<KeptHit> &hits)
    {
        (void)list;
        (void)day;
        (void)hits;
    }

    // The days that list name (its lower-case A-labels), in order.
    virtual bool listedDays(const QString &name, QStringList *days, Failure *failure) = 0;
};
