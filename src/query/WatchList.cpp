#include "WatchList.h"

#include "NameQuery.h"

#include <algorithm>
#include <iterator>

namespace
{
// A set of characters in 64 bits: a-z, 0-9, the hyphen, and one bit that
// stands for every other character.
quint64 charactersOf(QStringView text)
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
// The words attackers join to a brand (paypal-login, securepaypal).
const char *const kComboWords[] = {
    "login",    "logon",    "signin",       "signon",  "secure",   "security", "support", "account",
    "accounts", "verify",   "verification", "pay",     "payment",  "payments", "app",     "online",
    "update",   "service",  "services",     "help",    "helpdesk", "bank",     "banking", "wallet",
    "auth",     "id",       "my",           "web",     "shop",     "store",    "mail",    "portal",
    "official", "billing",  "alert",        "confirm", "customer", "center",   "care",    "team",
    "access",   "recovery", "reset",        "unlock",  "safe",     "live",     "cloud",   "connect",
    "info",     "promo",    "gift",         "free",    "deals",    "invoice",  "refund",  "claim",
    "check",    "now",      "hq",           "corp",    "inc",      "group",    "global"};

const QString kClassWords[] = {QStringLiteral("lookalike"),   QStringLiteral("typo"),
                               QStringLiteral("keyboard"),    QStringLiteral("vowelswap"),
                               QStringLiteral("hyphenation"), QStringLiteral("bitflip"),
                               QStringLiteral("homoglyph"),   QStringLiteral("suffixswap"),
                               QStringLiteral("combo"),       QStringLiteral("subdomain")};

bool isVowel(QChar c)
{
    return QStringView(u"aeiouy").contains(c);
}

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

// A skeleton read once more with the look-alikes that stay within ASCII
// and that UTS #39 leaves apart (rn, rr and nn for m; cl for d; b and d;
// c and e; g and q; m, n and r; i, l and 1), the way an attacker's glyph
// table mixes them into a name beyond ASCII.
QString glyphFold(const QString &skeleton)
{
    // One pass: it runs for most labels of a day.
    const auto single = [](char16_t c) -> char16_t {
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
    };
    const qsizetype n = skeleton.size();
    const auto *text = reinterpret_cast<const char16_t *>(skeleton.utf16());
    QString folded(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(folded.data());
    qsizetype length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < n ? text[i + 1] : u'\0';
        char16_t pair = 0;
        if ((c == u'r' && (next == u'n' || next == u'r')) || (c == u'n' && next == u'n'))
            pair = u'm';
        else if (c == u'v' && next == u'v')
            pair = u'w';
        else if (c == u'c' && next == u'l')
            pair = u'd';
        else if (c == u'l' && next == u'b')
            pair = u'b';
        else if (c == u'l' && next == u'h')
            pair = u'h';
        else if ((c == u'l' || c == u'i') && next == u'k')
            pair = u'k';
        else if (c == u'l' && next == u'c')
            pair = u'k';
        if (pair) {
            out[length++] = single(pair);
            ++i;
        } else {
            out[length++] = single(c);
        }
    }
    folded.truncate(length);
    return folded;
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

QString without(QStringView text, QChar c)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar t : text)
        if (t != c)
            kept += t;
    return kept;
}
} // namespace

WatchList::WatchList(const QStringList &lines, const WordList *dictionary)
    : m_dictionary(dictionary), m_confusables(std::make_shared<const Confusables>())
{
    for (const QString &raw : lines) {
        const QString line = raw.trimmed().toLower();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Term term;
        term.text = unicodeFormOf(words.first());
        const qsizetype dot = term.text.indexOf(QLatin1Char('.'));
        term.label = dot < 0 ? term.text : term.text.left(dot);
        term.suffix = dot < 0 ? QString() : term.text.mid(dot + 1);
        if (term.label.isEmpty())
            continue;
        if (words.size() > 1) {
            term.classes = 0;
            for (const QString &word : words.mid(1)) {
                const auto *found = std::find(std::begin(kClassWords), std::end(kClassWords), word);
                if (found == std::end(kClassWords))
                    m_unknownClasses.append(word);
                else
                    term.classes |= 1u << (found - std::begin(kClassWords));
            }
        }
        term.skeleton = glyphFold(m_confusables->skeletonOf(term.label));
        term.asciiSkeleton = glyphFold(term.label);
        term.skeletonCharacters = charactersOf(term.skeleton);
        term.asciiSkeletonCharacters = charactersOf(term.asciiSkeleton);
        m_termTexts.append(term.text);
        m_termCharacters.push_back(charactersOf(term.label));
        for (qsizetype length = term.label.size() - 1; length <= term.label.size() + 2; ++length)
            if (length >= 0 && length < 64)
                m_termLengths |= quint64(1) << length;
        m_terms.push_back(std::move(term));
    }
}

QString WatchList::howText(How how)
{
    switch (how) {
    case How::Contains:
        return QStringLiteral("contains");
    case How::LookAlike:
        return QStringLiteral("lookalike");
    case How::Homoglyph:
        return QStringLiteral("homoglyph");
    case How::Hyphenation:
        return QStringLiteral("hyphenation");
    case How::Subdomain:
        return QStringLiteral("subdomain");
    case How::Combo:
        return QStringLiteral("combo");
    case How::SuffixSwap:
        return QStringLiteral("suffixswap");
    case How::VowelSwap:
        return QStringLiteral("vowelswap");
    case How::Keyboard:
        return QStringLiteral("keyboard");
    case How::BitFlip:
        return QStringLiteral("bitflip");
    case How::Repetition:
        return QStringLiteral("repetition");
    case How::Transposition:
        return QStringLiteral("transposition");
    case How::Insertion:
        return QStringLiteral("insertion");
    case How::Omission:
        return QStringLiteral("omission");
    case How::Replacement:
        break;
    }
    return QStringLiteral("replacement");
}

QString WatchList::classOf(How how)
{
    switch (how) {
    case How::Repetition:
    case How::Transposition:
    case How::Insertion:
    case How::Omission:
    case How::Replacement:
        return QStringLiteral("typo");
    default:
        return howText(how);
    }
}

QStringList WatchList::comboWords()
{
    QStringList words;
    for (const char *word : kComboWords)
        words.append(QLatin1String(word));
    return words;
}

QStringList WatchList::classWords()
{
    return QStringList(std::begin(kClassWords), std::end(kClassWords));
}

QString WatchList::readLookAlikes(QStringView label)
{
    QString read;
    read.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        const QChar next = i + 1 < label.size() ? label.at(i + 1) : QChar();
        if (c == QLatin1Char('r') && next == QLatin1Char('n')) {
            read += QLatin1Char('m');
            ++i;
        } else if (c == QLatin1Char('v') && next == QLatin1Char('v')) {
            read += QLatin1Char('w');
            ++i;
        } else if (c == QLatin1Char('0')) {
            read += QLatin1Char('o');
        } else if (c == QLatin1Char('1')) {
            read += QLatin1Char('l');
        } else if (c == QLatin1Char('3')) {
            read += QLatin1Char('e');
        } else if (c == QLatin1Char('5')) {
            read += QLatin1Char('s');
        } else {
            read += c;
        }
    }
    return read;
}

bool WatchList::oneTypoApart(QStringView text, QStringView term)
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

std::optional<WatchList::How> WatchList::oneEdit(QStringView text, QStringView term)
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
                return How::VowelSwap;
            if (keyboardNeighbours(a, b))
                return How::Keyboard;
            const char16_t bits = a.unicode() ^ b.unicode();
            if ((bits & (bits - 1)) == 0)
                return How::BitFlip;
            return How::Replacement;
        }
        if (differences == 2 && first + 1 < n && text.at(first) == term.at(first + 1) &&
            text.at(first + 1) == term.at(first))
            return How::Transposition;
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
            return How::Repetition;
        if (keyboardNeighbours(added, before) || keyboardNeighbours(added, after))
            return How::Keyboard;
        return How::Insertion;
    }
    if (m == n + 1 && oneTypoApart(text, term))
        return How::Omission;
    return std::nullopt;
}

bool WatchList::asciiGlyphsOf(const QString &folded, quint64 characters, const Term &term)
{
    // The same glyphs; for a long term, two glyphs of one letter more or
    // fewer (ammazom, faceboolik).
    if (folded.isEmpty() || qPopulationCount(term.asciiSkeletonCharacters & ~characters) > 2)
        return false;
    return folded == term.asciiSkeleton ||
           (term.asciiSkeleton.size() >= 7 && withinTwoEdits(folded, term.asciiSkeleton));
}

bool WatchList::isComboWord(QStringView word) const
{
    if (word.isEmpty())
        return false;
    for (const char *combo : kComboWords)
        if (word == QLatin1String(combo))
            return true;
    // A dictionary word of three letters or more: "ah" and "jr" are no
    // words a person would add.
    if (!m_dictionary || word.size() < 3)
        return false;
    const QByteArray bytes = word.toLatin1();
    return m_dictionary->contains(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

WatchList::ReadLabel WatchList::readLabel(QStringView label) const
{
    return readUnicodeLabel(unicodeFormOf(label).toLower());
}

WatchList::ReadLabel WatchList::readUnicodeLabel(QString lower) const
{
    ReadLabel read;
    read.lower = std::move(lower);
    if (m_confusables && charactersOf(read.lower) >> 63 != 0)
        read.skeleton = glyphFold(m_confusables->skeletonOf(read.lower));
    return read;
}

std::optional<WatchList::Hit> WatchList::hit(QStringView label, QStringView suffix,
                                             const ReadLabel *known) const
{
    Reading r;
    // Labels come lower-cased and ASCII as a rule: then nothing is copied.
    QString lowered;
    r.lower = label;
    const bool unicode = known || mayHaveUnicodeForm(label);
    ReadLabel readHere;
    if (unicode && !known) {
        readHere = readLabel(label);
        known = &readHere;
    }
    if (unicode) {
        r.lower = known->lower;
    } else {
        for (const QChar c : label) {
            if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
                lowered = label.toString().toLower();
                r.lower = lowered;
                break;
            }
        }
    }
    const auto bit = [](char c) {
        return quint64(1) << (c >= 'a' && c <= 'z' ? c - 'a' : 26 + (c - '0'));
    };
    r.inLabel = charactersOf(r.lower);
    r.inRead = r.inLabel;
    // Most labels hold no look-alike: then reading them changes nothing,
    // and nothing is copied.
    bool lookAlike = (r.inLabel & (bit('0') | bit('1') | bit('3') | bit('5'))) != 0;
    if (!lookAlike && (r.inLabel & (bit('r') | bit('v'))) != 0)
        for (qsizetype i = 0; i + 1 < r.lower.size() && !lookAlike; ++i)
            lookAlike =
                (r.lower.at(i) == QLatin1Char('r') && r.lower.at(i + 1) == QLatin1Char('n')) ||
                (r.lower.at(i) == QLatin1Char('v') && r.lower.at(i + 1) == QLatin1Char('v'));
    if (lookAlike) {
        r.lookAlikes = readLookAlikes(r.lower);
        r.readDiffers = r.lookAlikes != r.lower;
        if (r.readDiffers)
            r.inRead = charactersOf(r.lookAlikes);
    }
    // Only a label beyond ASCII can look like the term in another script;
    // an ASCII one may still mix the glyphs of the term's letters
    // (facedoolk) when it is about as long: read when a term first needs it.
    r.beyondAscii = unicode && (r.inLabel >> 63) != 0;
    if (r.beyondAscii && !known->skeleton.isEmpty()) {
        r.skeleton = known->skeleton;
        r.skeletonCharacters = charactersOf(r.skeleton);
    }
    r.asciiGlyphs =
        !r.beyondAscii && r.lower.size() < 64 && (m_termLengths >> r.lower.size() & 1) != 0;
    r.hyphenated = (r.inLabel & (quint64(1) << 36)) != 0;
    r.dotted = r.lower.contains(QLatin1Char('.'));
    QString lowerSuffix;
    r.suffix = suffix;
    for (const QChar c : suffix) {
        if (c.toLower() != c) {
            lowerSuffix = suffix.toString().toLower();
            r.suffix = lowerSuffix;
            break;
        }
    }
    for (size_t i = 0; i < m_terms.size(); ++i) {
        // Most labels lack several of a term's letters, as written and as
        // read: then only glyphs beyond ASCII can make them up.
        const quint64 needed = m_termCharacters[i];
        const quint64 missing = needed & ~r.inLabel;
        const quint64 lessOne = missing & (missing - 1);
        const quint64 lessTwo = lessOne & (lessOne - 1);
        if (lessTwo != 0 && !r.beyondAscii && (!r.readDiffers || (needed & ~r.inRead) != 0))
            continue;
        if (const std::optional<How> how = hitTerm(m_terms[i], i, r))
            return Hit{m_terms[i].text, *how};
    }
    return std::nullopt;
}

std::optional<WatchList::How> WatchList::hitTerm(const Term &term, size_t index, Reading &r) const
{
    const QString &t = term.label;
    const unsigned classes = term.classes;
    const quint64 needed = m_termCharacters[index];
    const quint64 missing = needed & ~r.inLabel;
    const int absent = qPopulationCount(missing);
    const bool readHolds = r.readDiffers && (needed & ~r.inRead) == 0;
    // Most labels lack several of the term's letters, as written and as
    // read: then only glyphs beyond ASCII can make it up.
    if (absent > 2 && !readHolds && !r.beyondAscii)
        return std::nullopt;
    const QStringView lower = r.lower;
    // The parts between hyphens and dots, split when a term first needs them.
    const auto parts = [&r]() -> const QList<QStringView> & {
        if (!r.partsSplit && (r.hyphenated || r.dotted))
            for (const QStringView part : r.lower.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                r.parts.append(part.split(QLatin1Char('.'), Qt::SkipEmptyParts));
        r.partsSplit = true;
        return r.parts;
    };
    // The term's own label: the brand itself, or under another suffix.
    if (absent == 0 && lower == t) {
        if (term.suffix.isEmpty() || r.suffix.isEmpty() || r.suffix == term.suffix)
            return How::Contains;
        // Its label alone under another suffix is a suffix swap or nothing.
        return (classes & SuffixSwaps) ? std::optional<How>(How::SuffixSwap) : std::nullopt;
    }
    // Glyphs of the term's letters within ASCII leave few of its letters
    // out; the reading is made once per label, when first needed.
    const auto asciiGlyphs = [&] {
        if (!(classes & Homoglyphs) || !r.asciiGlyphs || absent > 2 ||
            qAbs(lower.size() - t.size()) > 2)
            return false;
        if (r.skeleton.isEmpty()) {
            r.skeleton = glyphFold(lower.toString());
            r.skeletonCharacters = charactersOf(r.skeleton);
        }
        return asciiGlyphsOf(r.skeleton, r.skeletonCharacters, term);
    };
    if (t.size() < kTypoLength) {
        // Short terms: the label or one of its parts is the term, as written
        // or as it is read.
        if (absent == 0 && parts().contains(QStringView(t)))
            return How::Contains;
        if ((classes & LookAlikes) && readHolds &&
            (r.lookAlikes == t || QStringView(r.lookAlikes)
                                      .split(QLatin1Char('-'), Qt::SkipEmptyParts)
                                      .contains(QStringView(t))))
            return How::LookAlike;
        if ((classes & Homoglyphs) && r.beyondAscii && r.skeleton == term.skeleton)
            return How::Homoglyph;
        return std::nullopt;
    }
    if (absent == 0) {
        // The term with dots put in, or before a suffix and more
        // (paypal.com-login).
        const qsizetype at = lower.indexOf(t);
        if (r.dotted && (classes & Subdomains)) {
            const bool beforeDot = at >= 0 && at + t.size() < lower.size() &&
                                   lower.at(at + t.size()) == QLatin1Char('.');
            if (beforeDot || without(lower, QLatin1Char('.')).contains(t))
                return How::Subdomain;
        }
        if (at >= 0) {
            if (classes & Combos) {
                // The brand and words, before it, after it or both,
                // hyphens between or not.
                const auto words = [this](QStringView side) {
                    if (side.startsWith(QLatin1Char('-')))
                        side = side.mid(1);
                    if (side.endsWith(QLatin1Char('-')))
                        side.chop(1);
                    if (side.isEmpty())
                        return true;
                    for (const QStringView word : side.split(QLatin1Char('-')))
                        if (!isComboWord(word))
                            return false;
                    return true;
                };
                if (lower.size() > t.size() && words(lower.left(at)) &&
                    words(lower.mid(at + t.size())))
                    return How::Combo;
            }
            return How::Contains;
        }
    }
    if ((classes & LookAlikes) && readHolds && QStringView(r.lookAlikes).contains(t))
        return How::LookAlike;
    if ((classes & Homoglyphs) && r.beyondAscii && !r.skeleton.isEmpty() &&
        qPopulationCount(term.skeletonCharacters & ~r.skeletonCharacters) <= 2 &&
        (r.skeleton.contains(term.skeleton) ||
         (term.skeleton.size() >= 6 ? withinTwoEdits(r.skeleton, term.skeleton)
                                    : bool(oneEdit(r.skeleton, term.skeleton)))))
        return How::Homoglyph;
    if (absent == 0 && r.hyphenated && (classes & Hyphenations) &&
        without(lower, QLatin1Char('-')).contains(t))
        return How::Hyphenation;
    // One edit from the term leaves at most one of its characters out.
    if (absent > 1)
        return asciiGlyphs() ? std::optional<How>(How::Homoglyph) : std::nullopt;
    const auto named = [classes](How how, bool sameLength) -> std::optional<How> {
        // A class not chosen falls back to the typo it is a kind of.
        switch (how) {
        case How::VowelSwap:
            if (classes & VowelSwaps)
                return how;
            break;
        case How::Keyboard:
            if (classes & KeyboardNeighbours)
                return how;
            break;
        case How::BitFlip:
            if (classes & BitFlips)
                return how;
            break;
        default:
            return (classes & Typos) ? std::optional<How>(how) : std::nullopt;
        }
        // A key beside another may have been put in rather than pressed
        // instead.
        const How typo = sameLength ? How::Replacement : How::Insertion;
        return (classes & Typos) ? std::optional<How>(typo) : std::nullopt;
    };
    if (qAbs(lower.size() - t.size()) <= 1)
        if (const std::optional<How> edit = oneEdit(lower, t))
            return named(*edit, lower.size() == t.size());
    for (const QStringView part : parts())
        if (qAbs(part.size() - t.size()) <= 1)
            if (const std::optional<How> edit = oneEdit(part, t))
                return named(*edit, part.size() == t.size());
    // More than one edit, each a glyph of the term's letter (facedoolk).
    if (asciiGlyphs())
        return How::Homoglyph;
    return std::nullopt;
}

bool WatchHits::check(const QString &name, const QString &day)
{
    if (name.isEmpty() || m_seen.contains(name))
        return false;
    const NameParts parts(name, m_suffixes);
    const std::optional<WatchList::Hit> hit = m_list.hit(parts.labelText(), parts.tldText());
    if (!hit)
        return false;
    m_seen.insert(name);
    m_hits.push_back({name, day, hit->term, hit->how});
    return true;
}
