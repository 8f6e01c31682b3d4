#pragma once

// Watch flow: a term line ("paypal.com typo homoglyph combo") gives a term,
// its suffix when written with one, and the classes of look-alike it hits
// by (every class unless it names some). A label is read as people read it
// (its Unicode form, lower-case) and tried against each term, class by
// class from the most telling; the first that holds is the hit's "how".

#include "NameForms.h"
#include "PublicSuffix.h"
#include "WordList.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

// The groups of glyphs a label's characters fold into, and those it may
// read as.
struct GlyphGroups {
    quint64 of = 0;
    quint64 mayRead = 0;
};

class WatchList
{
public:
    // How a label hit a term: the class and, for one edit, which edit.
    enum class How {
        Contains,      // the term stands in the label
        LookAlike,     // read with rn->m, vv->w, 0->o, 1->l, 3->e, 5->s
        Homoglyph,     // the same UTS #39 skeleton (other scripts, IDN), or
                       // within ASCII the term with glyphs that render alike
                       // (rn, cl, vv, 0, 1), at most one edit besides
        Hyphenation,   // the term with hyphens put in (pay-pal), as whole parts
        Subdomain,     // the term with dots put in, or before its suffix and more
        Combo,         // the term joined to a word attackers add, or a dictionary word
        SuffixSwap,    // the term's label under another suffix
        VowelSwap,     // one vowel for another
        Keyboard,      // one letter for, or beside, its keyboard neighbour
        BitFlip,       // one character one bit away
        Repetition,    // one letter doubled
        Transposition, // two neighbours swapped
        Insertion,     // one letter added
        Omission,      // one letter left out
        Replacement    // one letter changed
    };
    // The classes a term line may name; a term names none for all.
    enum Class : unsigned {
        LookAlikes = 1u << 0,
        Typos = 1u << 1, // insertion, omission, replacement, repetition, transposition
        KeyboardNeighbours = 1u << 2,
        VowelSwaps = 1u << 3,
        Hyphenations = 1u << 4,
        BitFlips = 1u << 5,
        Homoglyphs = 1u << 6,
        SuffixSwaps = 1u << 7,
        Combos = 1u << 8,
        Subdomains = 1u << 9,
        AllClasses = (1u << 10) - 1
    };
    // Terms shorter than this hit exactly and by look-alike only: a short
    // term one edit away hits a good part of every day.
    static constexpr int kTypoLength = 5;

    struct Hit {
        QString term; // as written, with its suffix
        How how;
        // A one-edit typo that is itself a word of the dictionary (stride
        // for stripe): still a hit, marked so that a team can hide it.
        bool word = false;
    };
    struct Term {
        QString text;   // the term as written (lower-case), with its suffix
        QString label;  // what stands before the suffix
        QString suffix; // empty when written without one
        unsigned classes = AllClasses;
        QString skeleton; // of the label, folded
        quint64 skeletonCharacters = 0;
        QString glyphs; // the label with each ASCII glyph folded to one of its group
        quint64 glyphGroups = 0;
    };

    // Lines are lower-cased; blank ones and lines starting with '#' are
    // passed over. A class word no class has is kept in unknownClasses.
    explicit WatchList(const QStringList &lines, const WordList *dictionary = nullptr);

    // The one way every front end makes its list: a class word no class has
    // is refused with the reason; the dictionary's words make combos and
    // mark typos that are words (without the word list, only the
    // attackers' own words make a combo). The list may be empty.
    static std::optional<WatchList> fromLines(const QStringList &lines, QString *error);
    // Watch/Terms of the settings file: terms separated by commas.
    static std::optional<WatchList> fromSettings(const QString &terms, QString *error);
    // A file of one term a line.
    static std::optional<WatchList> fromFile(const QString &path, QString *error);

    // A label with a Unicode form of its own, as every term reads it: its
    // Unicode form, lower-case, and its folded confusable skeleton. Worked
    // out once per label where names are kept for many searches.
    struct ReadLabel {
        QString lower;
        QString skeleton;
    };
    ReadLabel readLabel(QStringView label) const;
    // The same of a label already in its Unicode form, lower-case.
    ReadLabel readUnicodeLabel(QString lower) const;

    // The first term of the list that the name hits, and how. label: what
    // stands before the suffix, as stored; suffix: the name's suffix (empty
    // when not known: suffix swaps are then not tried); known: the label
    // already read, when it has a Unicode form of its own.
    std::optional<Hit> hit(QStringView label, QStringView suffix = {},
                           const ReadLabel *known = nullptr) const;
    // The terms as written.
    const QStringList &terms() const { return m_termTexts; }
    const std::vector<Term> &termEntries() const { return m_terms; }
    // Class words of the lines that no class has ("typos"), for a message.
    const QStringList &unknownClasses() const { return m_unknownClasses; }

    static QString howText(How how);
    // The mark of a hit as the commands print it: "word" for a typo that is
    // a word itself, else empty.
    static QString markText(const Hit &hit)
    {
        return hit.word ? QStringLiteral("word") : QString();
    }
    // The class word of a term line ("typo", "homoglyph", …) that how
    // belongs to.
    static QString classOf(How how);
    static QStringList classWords();
    // The words attackers join to a brand, that make a combo with any term.
    static QStringList comboWords();
    // The label with every look-alike read as the letter it stands for.
    static QString readLookAlikes(QStringView label);
    // The label with the ASCII glyphs that render alike in common fonts
    // read as the letter they stand for: rn m, cl d, vv w, 0 o, 1 l.
    static QString readAsciiGlyphs(QStringView label);
    // Exactly one typo apart (the two are not equal).
    static bool oneTypoApart(QStringView text, QStringView term);
    // The edit that makes term into text, when one edit does.
    static std::optional<How> oneEdit(QStringView text, QStringView term);

private:
    // What is read of one label once, for every term.
    struct Reading {
        QStringView lower;
        QStringView suffix;
        quint64 inLabel = 0;
        quint64 inRead = 0;
        QString lookAlikes;
        bool readDiffers = false;
        QString skeleton; // folded, for labels beyond ASCII
        quint64 skeletonCharacters = 0;
        QString asciiGlyphs; // read with readAsciiGlyphs, when that changes it
        bool glyphsRead = false;
        bool mayHoldGlyphs = false;
        QString glyphs; // folded as Term::glyphs, when first needed
        bool glyphsFolded = false;
        GlyphGroups groups;
        bool beyondAscii = false;
        bool hyphenated = false;
        bool dotted = false;
        QList<QStringView> parts; // split at hyphens and dots
        bool partsSplit = false;
    };
    // How the label hits the term by the given classes; edited: the text
    // that is one edit from the term, for a typo.
    std::optional<How> hitTerm(const Term &term, size_t index, unsigned classes, Reading &reading,
                               QStringView *edited) const;
    bool isComboWord(QStringView word) const;
    bool isWord(QStringView text) const;

    std::vector<Term> m_terms;
    QStringList m_termTexts;
    QStringList m_unknownClasses;
    // The characters of each term's label, as a set: a label that lacks two
    // of them cannot hit it by one edit.
    std::vector<quint64> m_termCharacters;
    const WordList *m_dictionary = nullptr;
    std::shared_ptr<const Confusables> m_confusables;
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
        bool word = false; // a typo that is a word itself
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
