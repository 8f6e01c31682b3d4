#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

#include "PublicSuffix.h"

#include <QSet>

// A watch list: the brands and words a person wants to hear of. A name hits
// a term when its label contains the term; or its label, read with the
// look-alikes rn->m, vv->w, 0->o, 1->l, 3->e, 5->s, contains it; or its
// label, or one of its hyphen-separated parts, is one typo from the term
// (one letter missing, added, changed, or two neighbours swapped).
class WatchList
{
public:
    enum class How { Contains, LookAlike, Typo };
    struct Hit {
        QString term;
        How how;
    };

    // Terms are lower-cased; blank ones and lines starting with '#' are
    // passed over.
    explicit WatchList(const QStringList &terms);

    // The first term of the list that the label hits, and how.
    std::optional<Hit> hit(QStringView label) const;
    const QStringList &terms() const { return m_terms; }

    static QString howText(How how);
    // The label with every look-alike read as the letter it stands for.
    static QString readLookAlikes(QStringView label);
    // Exactly one typo apart (the two are not equal).
    static bool oneTypoApart(QStringView text, QStringView term);

private:
    QStringList m_terms;
    // The characters of each term, as a set: a label that lacks one of them
    // cannot contain the term, whatever the search would say.
    std::vector<quint64> m_termCharacters;
};

// The hits of a watch list among names as they come (a harvest's stored
// names): each name once, with the first term it hit, in the order they
// came.
class WatchHits
{
public:
    struct Record {
        QString name;
        QString day;
        QString term;
        WatchList::How how;
    };

    explicit WatchHits(WatchList list) : m_list(std::move(list)) {}

    // True when the name is a hit not seen before.
    bool check(const QString &name, const QString &day);
    const std::vector<Record> &hits() const { return m_hits; }
    const WatchList &list() const { return m_list; }

private:
    WatchList m_list;
    PublicSuffix m_suffixes;
    QSet<QString> m_seen;
    std::vector<Record> m_hits;
};
