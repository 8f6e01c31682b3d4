#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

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
