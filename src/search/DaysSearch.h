#pragma once

// Search flow: the Finder's engine, without a widget. It opens the days of a
// source (the folder's day databases, or the archive's days) off the
// caller's thread, runs a query or the watch list over them there, cancels
// the search in flight when a newer one comes and drops results that a
// newer opening or search has overtaken. While a Download runs, each day it
// stores in is read again from its last record on and only its new names
// are searched, added below the results. The Finder window only shows what
// it reports.

#include "days/OpenDays.h"
#include "query/FateIndex.h"
#include "query/WatchList.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DaysSearch : public QObject
{
    Q_OBJECT

public:
    enum class Source { Folder, Archive };

    // archiveDatabase gives the archive's connection as the settings say it
    // now.
    DaysSearch(QString programFolder, std::function<QString()> archiveDatabase,
               QObject *parent = nullptr);
    // Waits for the task in flight, which still reads the open days.
    ~DaysSearch() override;

    // The days of the folder that have a day database, in order.
    QStringList folderDays() const;
    // Asks the archive for its days: archiveDaysListed.
    void listArchiveDays();
    // Opens the days first to last (every day when all) of source, then
    // searches them as last asked.
    void openDays(Source source, const QString &first, const QString &last, bool all);
    bool isOpen() const { return m_opened.days != nullptr; }

    // What the results are searched with from now on: a query, or the
    // watch list (listText: the list as shown).
    void useQuery(const QString &query);
    // The query narrows the watch list's hits too, until the list is left.
    void useWatchList(const WatchList &list, const QString &listText);
    void stopUsingWatchList();
    bool usesWatchList() const { return m_watch.has_value(); }
    const std::optional<WatchList> &watchList() const { return m_watch; }
    // The last fates of the folder's status store, read again only when the
    // store has changed.
    std::shared_ptr<const FateIndex> fates();
    // Searches the open days: resultsReady, unless a newer search or newer
    // days overtake it.
    void search();

    // A Download stored a page in the day database at path: the new names
    // are read and searched when the open days show that day.
    void followDay(const QString &path);
    // With every day of the folder open, the folder is looked at this often
    // (2 s): days another program harvests into it are followed too.
    void setFolderLookEveryMs(int ms);

Q_SIGNALS:
    // The days are open; errors names the files that could not be read.
    void opened(const QStringList &errors);
    void archiveDaysListed(bool read, const QStringList &days, const QString &error);
    // The results of the last search, in record order.
    void resultsReady(std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows,
                      qint64 ms);
    // A followed day gave new names: the grown days and the rows among
    // the new names that the search keeps.
    void resultsGrown(std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows);
    // A day database came into the folder (or went).
    void folderDaysChanged(const QStringList &days);

private:
    // The days open, and how far each file was read.
    struct Opened {
        std::shared_ptr<const OpenDays> days;
        unsigned sources = 1; // the kinds of day they hold (NameQuery::DaySources)
        QHash<QString, qint64> lastIds;
    };

    void opening(std::function<Opened(QStringList *errors)> read);
    // Each day database of the folder with its size and times (and its
    // log's): a change means new names.
    QHash<QString, QString> folderStamps() const;
    void lookAtFolder();
    void followNext();
    std::shared_ptr<std::atomic_bool> cancelInFlight();
    // What the results are searched with, as one text.
    QString searchText() const;
    // The query to search with (none for the watch list), with the fates of
    // the folder's status store when it asks for them; false when the query
    // cannot be read, and nothing is searched.
    bool readQuery(std::optional<NameQuery> &query);

    QString m_programFolder;
    std::function<QString()> m_archiveDatabase;
    // One task at a time, so a search never runs beside the opening of the
    // days it reads.
    QThreadPool m_worker;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    Opened m_opened;
    Source m_source = Source::Folder;
    QString m_first;
    QString m_last;
    bool m_all = false;
    QString m_query;
    // The kinds of day the folder's days were last asked to be opened with
    // (the listing's, the zones' added and removed names).
    unsigned m_requestedSources = 1;
    std::optional<WatchList> m_watch;
    QString m_watchText;
    // The days and the search of the results last reported.
    std::weak_ptr<const OpenDays> m_resultDays;
    QString m_resultSearch;
    // Day databases a Download stored pages in, still to be read; one is
    // read at a time.
    QStringList m_toFollow;
    bool m_following = false;
    QTimer m_folderPoll;
    QHash<QString, QString> m_folderStamps;
    std::shared_ptr<const FateIndex> m_fates; // as the store was at m_fatesStamp
    QString m_fatesStamp;
};
