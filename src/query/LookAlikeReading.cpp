#include "LookAlikeReading.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

bool isVowel(QChar c)
{
    return QStringView(u"aeiouy").contains(c);
}

namespace
{
// Where a key sits on a US keyboard: its row, and how far along it is.
bool keyPosition(QChar c, int *row, double *x)
{
    static const char16_t *const rows[] = {u"1234567890-", u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};
    static const double offsets[] = {0, 0.5, 0.75, 1.25};
    for (int r = 0; r < 4; ++r) {
        const qsizetype column = QStringView(rows[r]).indexOf(c);
        if (column >= 0) {
            *row = r;
            *x = offsets[r] + static_cast<double>(column);
            return true;
        }
    }
    return false;
}
} // namespace

bool keyboardNeighbours(QChar a, QChar b)
{
    int rowA = 0;
    int rowB = 0;
    double xA = 0;
    double xB = 0;
    if (a == b || !keyPosition(a, &rowA, &xA) || !keyPosition(b, &rowB, &xB))
        return false;
    return qAbs(rowA - rowB) <= 1 && qAbs(xA - xB) <= 1.0;
}

namespace
{
// The letter of a glyph's group (m n r, b d, c e, g q, i l 1, 0 o, 8 3,
// 9 6) every glyph of the group folds to.
char16_t glyphGroupOf(char16_t c)
{
    switch (c) {
    case u'm':
    case u'r':
        return u'n';
    case u'd':
        return u'b';
    case u'e':
        return u'c';
    case u'q':
        return u'g';
    case u'i':
    case u'1':
        return u'l';
    case u'0':
        return u'o';
    case u'8':
        return u'3';
    case u'9':
        return u'6';
    default:
        return c;
    }
}

// The letter two glyphs side by side read as (rn m, vv w, cl dl d, lb b,
// lh h, lk ik lc k), or 0.
char16_t pairOf(char16_t c, char16_t next)
{
    if ((c == u'r' && (next == u'n' || next == u'r')) || (c == u'n' && next == u'n'))
        return u'm';
    if (c == u'v' && next == u'v')
        return u'w';
    if ((c == u'c' || c == u'd') && next == u'l')
        return u'd';
    if (c == u'l' && next == u'b')
        return u'b';
    if (c == u'l' && next == u'h')
        return u'h';
    if ((c == u'l' || c == u'i') && next == u'k')
        return u'k';
    if (c == u'l' && next == u'c')
        return u'k';
    return 0;
}
} // namespace

// A skeleton read once more with the look-alikes that stay within ASCII
// and that UTS #39 leaves apart (rn, rr and nn for m; cl for d; b and d;
// c and e; g and q; m, n and r; i, l and 1), the way an attacker's glyph
// table mixes them into a name beyond ASCII.
QString glyphFold(const QString &skeleton, bool pairs)
{
    // One pass: it runs for most labels of a day.
    const qsizetype n = skeleton.size();
    const auto *text = reinterpret_cast<const char16_t *>(skeleton.utf16());
    QString folded(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(folded.data());
    qsizetype length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < n ? text[i + 1] : u'\0';
        const char16_t pair = pairs ? pairOf(c, next) : 0;
        if (pair) {
            out[length++] = glyphGroupOf(pair);
            ++i;
        } else {
            out[length++] = glyphGroupOf(c);
        }
    }
    folded.truncate(length);
    return folded;
}

bool readsAsGlyphs(QStringView label, QStringView termGlyphs, int edits)
{
    // reach[i][j]: the fewest edits by which some reading of the label's
    // first i characters gives the term's first j folded letters.
    const qsizetype n = label.size();
    const qsizetype m = termGlyphs.size();
    if (n > 63 || m > 63 || qAbs(n - m) > edits + m)
        return false;
    constexpr int kFar = 99;
    int reach[65][65];
    for (qsizetype i = 0; i <= n; ++i)
        for (qsizetype j = 0; j <= m; ++j)
            reach[i][j] = kFar;
    reach[0][0] = 0;
    const auto at = [&](qsizetype i) { return label.at(i).unicode(); };
    for (qsizetype i = 0; i <= n; ++i) {
        for (qsizetype j = 0; j <= m; ++j) {
            const int e = reach[i][j];
            if (e > edits)
                continue;
            const auto step = [&](qsizetype ni, qsizetype nj, int cost) {
                reach[ni][nj] = std::min(reach[ni][nj], e + cost);
            };
            if (i < n && j < m)
                step(i + 1, j + 1, glyphGroupOf(at(i)) == termGlyphs.at(j).unicode() ? 0 : 1);
            if (i + 1 < n && j < m) {
                const char16_t pair = pairOf(at(i), at(i + 1));
                if (pair && glyphGroupOf(pair) == termGlyphs.at(j).unicode())
                    step(i + 2, j + 1, 0);
            }
            if (i < n)
                step(i + 1, j, 1);
            if (j < m)
                step(i, j + 1, 1);
        }
    }
    return reach[n][m] <= edits;
}

// The groups glyphFold folds a set of characters into (charactersOf's
// bits), and those its pairs may make besides (vv w, cl b, lk k).
GlyphGroups glyphGroupsOf(quint64 characters)
{
    static const auto groupBits = [] {
        std::array<quint64, 64> bits{};
        for (int i = 0; i < 64; ++i)
            bits[i] = quint64(1) << i;
        const auto letter = [](char c) {
            return c >= 'a' && c <= 'z' ? c - 'a' : c == '-' ? 36 : 26 + (c - '0');
        };
        // Each letter's group as glyphFold folds it.
        for (const char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"))
            bits[letter(c)] = quint64(1) << letter(static_cast<char>(glyphGroupOf(char16_t(c))));
        return bits;
    }();
    const auto has = [characters](char c) {
        return (characters >> (c >= 'a' && c <= 'z' ? c - 'a' : 26 + (c - '0')) & 1) != 0;
    };
    GlyphGroups groups;
    for (quint64 rest = characters; rest != 0; rest &= rest - 1)
        groups.of |= groupBits[qCountTrailingZeroBits(rest)];
    groups.mayRead = groups.of;
    if (has('v'))
        groups.mayRead |= quint64(1) << ('w' - 'a');
    if (has('c') && has('l'))
        groups.mayRead |= quint64(1) << ('b' - 'a');
    if ((has('l') || has('i')) && (has('k') || has('c')))
        groups.mayRead |= quint64(1) << ('k' - 'a');
    return groups;
}

// At most two edits apart (a letter added, left out, changed, or two
// neighbours swapped), for the rare labels beyond ASCII: an attacker's
// glyphs often come with a letter left out.
bool withinTwoEdits(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (qAbs(n - m) > 2 || n > 63 || m > 63)
        return false;
    int d[64][64];
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= n; ++i) {
        int best = d[i][0];
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            best = std::min(best, d[i][j]);
        }
        // A row past two (and the one before it, for a swap) ends it.
        if (best > 2 && (i < 2 || *std::min_element(d[i - 1], d[i - 1] + m + 1) > 2))
            return false;
    }
    return d[n][m] <= 2;
}

// The term with hyphens put in, as whole parts of the label: pay-pal and
// login-pay-pal, not the letters that run across two words (junkiest-riper
// holds st-ripe).
bool hyphenatedAsParts(QStringView label, QStringView term)
{
    for (qsizetype start = 0; start < label.size(); ++start) {
        if (start > 0 && label.at(start - 1) != QLatin1Char('-') &&
            label.at(start - 1) != QLatin1Char('.'))
            continue;
        qsizetype matched = 0;
        bool hyphen = false;
        for (qsizetype i = start; i < label.size() && matched < term.size(); ++i) {
            const QChar c = label.at(i);
            if (c == QLatin1Char('-') && matched > 0) {
                hyphen = true;
                continue;
            }
            if (c != term.at(matched))
                break;
            ++matched;
            if (matched == term.size()) {
                const qsizetype end = i + 1;
                if (hyphen && (end == label.size() || label.at(end) == QLatin1Char('-') ||
                               label.at(end) == QLatin1Char('.')))
                    return true;
            }
        }
    }
    return false;
}

QString without(QStringView text, QChar c)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar t : text)
        if (t != c)
            kept += t;
    return kept;
}

namespace
{
// A glyph of two characters and the letter it reads as; one of one.
struct PairGlyph {
    char16_t first;
    char16_t second;
    char16_t letter;
};
struct SingleGlyph {
    char16_t glyph;
    char16_t letter;
};

// The label read from the left, each pair of glyphs before a single one.
QString readGlyphs(QStringView label, std::initializer_list<PairGlyph> pairs,
                   std::initializer_list<SingleGlyph> singles)
{
    QString read;
    read.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const char16_t c = label.at(i).unicode();
        const char16_t next = i + 1 < label.size() ? label.at(i + 1).unicode() : u'\0';
        char16_t letter = 0;
        for (const PairGlyph &pair : pairs) {
            if (c == pair.first && next == pair.second) {
                letter = pair.letter;
                ++i;
                break;
            }
        }
        for (const SingleGlyph &single : singles)
            if (!letter && c == single.glyph)
                letter = single.letter;
        read += QChar(letter ? letter : c);
    }
    return read;
}
} // namespace

QString readLookAlikes(QStringView label)
{
    return readGlyphs(label, {{u'r', u'n', u'm'}, {u'v', u'v', u'w'}},
                      {{u'0', u'o'}, {u'1', u'l'}, {u'3', u'e'}, {u'5', u's'}});
}

namespace
{
// Glyphs that render alike in common fonts, within ASCII.
constexpr std::initializer_list<PairGlyph> kAsciiPairs = {
    {u'r', u'n', u'm'}, {u'n', u'n', u'm'}, {u'c', u'l', u'd'}, {u'v', u'v', u'w'}};
constexpr std::initializer_list<SingleGlyph> kAsciiSingles = {{u'0', u'o'}, {u'1', u'l'}};
} // namespace

QString readAsciiGlyphs(QStringView label)
{
    return readGlyphs(label, kAsciiPairs, kAsciiSingles);
}

QString asciiGlyphLettersIn(QStringView label, quint64 characters)
{
    // Most labels hold no glyph's first character: they are passed at once.
    static const quint64 firsts = [] {
        QString all;
        for (const PairGlyph &pair : kAsciiPairs)
            all += QChar(pair.first);
        for (const SingleGlyph &single : kAsciiSingles)
            all += QChar(single.glyph);
        return charactersOf(all);
    }();
    QString letters;
    if ((characters & firsts) == 0)
        return letters;
    for (qsizetype i = 0; i < label.size(); ++i) {
        const char16_t c = label.at(i).unicode();
        const char16_t next = i + 1 < label.size() ? label.at(i + 1).unicode() : u'\0';
        for (const PairGlyph &pair : kAsciiPairs)
            if (c == pair.first && next == pair.second)
                letters += QChar(pair.letter);
        for (const SingleGlyph &single : kAsciiSingles)
            if (c == single.glyph)
                letters += QChar(single.letter);
    }
    return letters;
}

bool oneTypoApart(QStringView text, QStringView term)
{
    const qsizetype n = text.size();
    const qsizetype m = term.size();
    if (n == m) {
        qsizetype first = -1;
        int differences = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (text.at(i) != term.at(i)) {
                if (++differences > 2)
                    return false;
                if (first < 0)
                    first = i;
            }
        }
        if (differences == 1)
            return true; // one letter changed
        // Two neighbours swapped.
        return differences == 2 && first + 1 < n && text.at(first) == term.at(first + 1) &&
               text.at(first + 1) == term.at(first);
    }
    if (n != m + 1 && m != n + 1)
        return false;
    // One letter added (or missing): the longer without one letter is the
    // shorter.
    const QStringView longer = n > m ? text : term;
    const QStringView shorter = n > m ? term : text;
    qsizetype i = 0;
    while (i < shorter.size() && longer.at(i) == shorter.at(i))
        ++i;
    return longer.mid(i + 1) == shorter.mid(i);
}

std::optional<WatchHow> oneEdit(QStringView text, QStringView term)
{
    const qsizetype n = text.size();
    const qsizetype m = term.size();
    if (n == m) {
        qsizetype first = -1;
        int differences = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (text.at(i) != term.at(i)) {
                if (++differences > 2)
                    return std::nullopt;
                if (first < 0)
                    first = i;
            }
        }
        if (differences == 1) {
            const QChar a = text.at(first);
            const QChar b = term.at(first);
            if (isVowel(a) && isVowel(b))
                return WatchHow::VowelSwap;
            if (keyboardNeighbours(a, b))
                return WatchHow::Keyboard;
            const char16_t bits = a.unicode() ^ b.unicode();
            if ((bits & (bits - 1)) == 0)
                return WatchHow::BitFlip;
            return WatchHow::Replacement;
        }
        if (differences == 2 && first + 1 < n && text.at(first) == term.at(first + 1) &&
            text.at(first + 1) == term.at(first))
            return WatchHow::Transposition;
        return std::nullopt;
    }
    if (n == m + 1) {
        qsizetype i = 0;
        while (i < m && text.at(i) == term.at(i))
            ++i;
        if (text.mid(i + 1) != term.mid(i))
            return std::nullopt;
        // The letter put in: the one beside it again, or a key beside it.
        const QChar added = text.at(i);
        const QChar before = i > 0 ? text.at(i - 1) : QChar();
        const QChar after = i + 1 < n ? text.at(i + 1) : QChar();
        if (added == before || added == after)
            return WatchHow::Repetition;
        if (keyboardNeighbours(added, before) || keyboardNeighbours(added, after))
            return WatchHow::Keyboard;
        return WatchHow::Insertion;
    }
    if (m == n + 1 && oneTypoApart(text, term))
        return WatchHow::Omission;
    return std::nullopt;
}
