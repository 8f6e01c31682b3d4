#pragma once

// Watch flow: a term line ("paypal.com typo homoglyph combo") gives a term,
// its suffix when written with one, and the classes of look-alike it hits
// by (every class unless it names some). A label is read as people read it
// (its Unicode form, lower-case) and tried against each term, class by
// class from the most telling; the first that holds is the hit's "how".

#include "LookAlikeReading.h"
#include "NameForms.h"
#include "PublicSuffix.h"
#include "WatchClasses.h"
#include "WordList.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class WatchList
{
public:
    using How = WatchHow;
    using Class = WatchClass;
    // Terms shorter than this hit exactly and by look-alike only: a short
    // term one edit away hits a good part of every day.
    static constexpr int kTypoLength = 5;
    // Terms at least this long may hit with one edit beside their glyphs.
    static constexpr int kGlyphEditLength = 8;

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
    // The list of termsFile when one is named, else of the settings file's
    // Watch/Terms; nothing, with the reason, when the file cannot be read,
    // a class is unknown or the list is empty.
    static std::optional<WatchList> read(const QString &termsFile, const QString &settingsTerms,
                                         QString *error);

    // A label with a Unicode form of its own, as every term reads it: its
    // Unicode form, lower-case, and its folded confusable skeleton. Worked
    // out once per label where names are kept for many searches.
    struct ReadLabel {
        QString lower;
        QString skeleton;
        QString skeletonSingly; // folded glyph by glyph, where that reads otherwise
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

    static QString howText(How how) { return howWordOf(how); }
    // The mark of a hit as the commands print it: "word" for a typo that is
    // a word itself, else empty.
    static QString markText(const Hit &hit)
    {
        return hit.word ? QStringLiteral("word") : QString();
    }
    // The class word of a term line ("typo", "homoglyph", …) that how
    // belongs to.
    static QString classOf(How how) { return classWordOf(how); }
    static QStringList classWords() { return watchClassWords(); }
    // The words attackers join to a brand, that make a combo with any term.
    static QStringList comboWords();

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
        QString skeletonSingly; // folded glyph by glyph, where that reads otherwise
        quint64 skeletonSinglyCharacters = 0;
        QString asciiGlyphs; // read with readAsciiGlyphs, when that changes it
        bool glyphsRead = false;
        bool mayHoldGlyphs = false;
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
