#pragma once

// How a label is read for look-alikes, apart from any term: its characters
// as a set, its glyphs read as the letters they stand for, and the edits
// that make one text into another. Pure functions over text, fast enough to
// run for every label of a day against every term.

#include "WatchClasses.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// A set of characters in 64 bits: a-z, 0-9, the hyphen, and one bit that
// stands for every other character. Inline, as the next one: they run for
// every label against every term.
inline quint64 charactersOf(QStringView text)
{
    quint64 set = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int bit = 63;
        if (u >= u'a' && u <= u'z')
            bit = u - u'a';
        else if (u >= u'0' && u <= u'9')
            bit = 26 + (u - u'0');
        else if (u == u'-')
            bit = 36;
        set |= quint64(1) << bit;
    }
    return set;
}

// More than two characters in the set (without a population count, which
// is a call where the CPU is not known to have one).
inline bool atLeastThree(quint64 set)
{
    set &= set - 1;
    set &= set - 1;
    return set != 0;
}

// The groups of glyphs a label's characters fold into, and those it may
// read as.
struct GlyphGroups {
    quint64 of = 0;
    quint64 mayRead = 0;
};
GlyphGroups glyphGroupsOf(quint64 characters);

// A skeleton read once more with the look-alikes that stay within ASCII and
// that UTS #39 leaves apart, each folded to one letter of its group.
// pairs: whether two glyphs may read as one letter (rn as m, lc as k); a
// pair read so may hide two letters read one by one (the l and e of
// "apple" written "applc"), so a label is held against both readings.
QString glyphFold(const QString &skeleton, bool pairs = true);
// Whether the label, each pair of its glyphs read as one letter or as two
// (whichever fits), folds to the term's glyphs (glyphFold) with at most
// edits letters added, left out or changed besides.
bool readsAsGlyphs(QStringView label, QStringView termGlyphs, int edits);
// The label with every look-alike read as the letter it stands for
// (rn m, vv w, 0 o, 1 l, 3 e, 5 s).
QString readLookAlikes(QStringView label);
// The label with the ASCII glyphs that render alike in common fonts read as
// the letter they stand for: rn and nn m, cl d, vv w, 0 o, 1 l.
QString readAsciiGlyphs(QStringView label);
// The letters the ASCII glyphs in label may stand for, wherever they are;
// characters: the label's, as charactersOf gives them.
QString asciiGlyphLettersIn(QStringView label, quint64 characters);

bool isVowel(QChar c);
bool keyboardNeighbours(QChar a, QChar b);
// Exactly one typo apart (the two are not equal).
bool oneTypoApart(QStringView text, QStringView term);
// The edit that makes term into text, when one edit does.
std::optional<WatchHow> oneEdit(QStringView text, QStringView term);
// At most two edits apart, for labels beyond ASCII.
bool withinTwoEdits(QStringView a, QStringView b);
// The term with hyphens put in, as whole parts of the label.
bool hyphenatedAsParts(QStringView label, QStringView term);
// The text without every c.
QString without(QStringView text, QChar c);
