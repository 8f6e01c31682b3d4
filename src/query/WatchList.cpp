#include "WatchList.h"

#include "NameQuery.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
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

// More than two characters in the set (without a population count, which
// is a call where the CPU is not known to have one).
bool atLeastThree(quint64 set)
{
    set &= set - 1;
    set &= set - 1;
    return set != 0;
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
        const std::pair<char, char> singles[] = {{'m', 'n'}, {'r', 'n'}, {'d', 'b'}, {'e', 'c'},
                                                 {'q', 'g'}, {'i', 'l'}, {'1', 'l'}, {'0', 'o'},
                                                 {'8', '3'}, {'9', '6'}};
        for (const auto &[from, to] : singles)
            bits[letter(from)] = quint64(1) << letter(to);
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
        term.skeletonCharacters = charactersOf(term.skeleton);
        term.glyphs = glyphFold(term.label);
        term.glyphGroups = charactersOf(term.glyphs);
        m_termTexts.append(term.text);
        m_termCharacters.push_back(charactersOf(term.label));
        m_terms.push_back(std::move(term));
    }
}

std::optional<WatchList> WatchList::fromLines(const QStringList &lines, QString *error)
{
    QString noWords;
    WatchList list(lines, WordList::get(&noWords));
    if (!list.unknownClasses().isEmpty()) {
        *error =
            QStringLiteral("the watch list names no class \"%1\" (the classes: %2)")
                .arg(list.unknownClasses().constFirst(), classWords().join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return list;
}

std::optional<WatchList> WatchList::fromSettings(const QString &terms, QString *error)
{
    return fromLines(terms.split(QLatin1Char(',')), error);
}

std::optional<WatchList> WatchList::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the watch list %1 cannot be read: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    return fromLines(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')), error);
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

QString WatchList::readAsciiGlyphs(QStringView label)
{
    QString read;
    read.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        const QChar next = i + 1 < label.size() ? label.at(i + 1) : QChar();
        if ((c == QLatin1Char('r') || c == QLatin1Char('n')) && next == QLatin1Char('n')) {
            read += QLatin1Char('m');
            ++i;
        } else if (c == QLatin1Char('c') && next == QLatin1Char('l')) {
            read += QLatin1Char('d');
            ++i;
        } else if (c == QLatin1Char('v') && next == QLatin1Char('v')) {
            read += QLatin1Char('w');
            ++i;
        } else if (c == QLatin1Char('0')) {
            read += QLatin1Char('o');
        } else if (c == QLatin1Char('1')) {
            read += QLatin1Char('l');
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

bool WatchList::isWord(QStringView text) const
{
    if (!m_dictionary || text.size() < 3)
        return false;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
        bytes += static_cast<char>(c.unicode());
    }
    return m_dictionary->contains(bytes);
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
    // Glyphs that render alike within ASCII, read when a term first needs
    // them; until then, the letters they may stand for.
    quint64 inGlyphs = r.inLabel;
    if (!r.beyondAscii) {
        if (r.inLabel & bit('0'))
            inGlyphs |= bit('o');
        if (r.inLabel & bit('1'))
            inGlyphs |= bit('l');
        if ((r.inLabel & bit('n')) ||
            (r.inLabel & (bit('c') | bit('l'))) == (bit('c') | bit('l')) ||
            (r.inLabel & bit('v'))) {
            for (qsizetype i = 0; i + 1 < r.lower.size(); ++i) {
                const QChar c = r.lower.at(i);
                const QChar next = r.lower.at(i + 1);
                if (next == QLatin1Char('n') && (c == QLatin1Char('r') || c == QLatin1Char('n')))
                    inGlyphs |= bit('m');
                else if (c == QLatin1Char('c') && next == QLatin1Char('l'))
                    inGlyphs |= bit('d');
                else if (c == QLatin1Char('v') && next == QLatin1Char('v'))
                    inGlyphs |= bit('w');
            }
        }
        r.mayHoldGlyphs = inGlyphs != r.inLabel;
        r.groups = glyphGroupsOf(r.inLabel);
    }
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
        if (atLeastThree(missing) && !r.beyondAscii &&
            (!r.readDiffers || (needed & ~r.inRead) != 0) && atLeastThree(needed & ~inGlyphs))
            continue;
        const Term &term = m_terms[i];
        QStringView edited;
        std::optional<How> how = hitTerm(term, i, term.classes, r, &edited);
        if (!how)
            continue;
        // The classes a line names choose which names hit; how a name hits
        // is the same whatever they are.
        if (term.classes != AllClasses) {
            QStringView editedByAll;
            if (const std::optional<How> byAll = hitTerm(term, i, AllClasses, r, &editedByAll)) {
                how = byAll;
                edited = editedByAll;
            }
        }
        return Hit{term.text, *how, !edited.isEmpty() && isWord(edited)};
    }
    return std::nullopt;
}

std::optional<WatchList::How> WatchList::hitTerm(const Term &term, size_t index, unsigned classes,
                                                 Reading &r, QStringView *edited) const
{
    const QString &t = term.label;
    const quint64 needed = m_termCharacters[index];
    const quint64 missing = needed & ~r.inLabel;
    const int absent = qPopulationCount(missing);
    const bool readHolds = r.readDiffers && (needed & ~r.inRead) == 0;
    // Most labels lack several of the term's letters, as written and as
    // read: then only glyphs can make them up.
    if (absent > 2 && !readHolds && !r.beyondAscii && !r.mayHoldGlyphs)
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
    // Within ASCII, the term written with glyphs that render alike, and at
    // most one edit besides (1onbard: the 1 a glyph, the n a typo); or
    // with glyphs of the attackers' table, every other letter the same.
    const auto asciiGlyphs = [&] {
        if (!(classes & Homoglyphs) || r.beyondAscii)
            return false;
        // Every group of the term's letters in the label, and no other
        // letter but those a pair of glyphs may take in.
        const quint64 pairLetters = quint64(1) << ('c' - 'a') | quint64(1) << ('i' - 'a') |
                                    quint64(1) << ('l' - 'a') | quint64(1) << ('n' - 'a') |
                                    quint64(1) << ('r' - 'a') | quint64(1) << ('v' - 'a');
        const bool groupsFit = (term.glyphGroups & ~r.groups.mayRead) == 0 &&
                               (r.groups.of & ~pairLetters & ~term.glyphGroups) == 0;
        // Every letter as the term's but glyphs of one group (b d, c e,
        // g q, m n r, i l 1, rn m, lc k), place by place, and nothing
        // besides: two edits on top of such a reading made ordinary words
        // look-alikes (larboard for lombard).
        if (groupsFit && t.size() >= kTypoLength && qAbs(lower.size() - t.size()) <= 2) {
            if (!r.glyphsFolded) {
                r.glyphs = glyphFold(lower.toString());
                r.glyphsFolded = true;
            }
            if (r.glyphs == term.glyphs)
                return true;
        }
        if (!r.mayHoldGlyphs)
            return false;
        if (!r.glyphsRead) {
            r.glyphsRead = true;
            QString read = readAsciiGlyphs(lower);
            if (read != lower)
                r.asciiGlyphs = std::move(read);
        }
        if (r.asciiGlyphs.isEmpty())
            return false;
        const QStringView read = r.asciiGlyphs;
        if (t.size() < kTypoLength)
            return read == t || read.split(QLatin1Char('-')).contains(QStringView(t));
        if (read.contains(t))
            return true;
        if (qAbs(read.size() - t.size()) <= 1 && oneEdit(read, t))
            return true;
        for (const QStringView part : read.split(QLatin1Char('-'), Qt::SkipEmptyParts))
            if (part.size() < read.size() && qAbs(part.size() - t.size()) <= 1 && oneEdit(part, t))
                return true;
        return false;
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
        if (asciiGlyphs())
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
    if (absent == 0 && r.hyphenated && (classes & Hyphenations) && hyphenatedAsParts(lower, t))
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
    const auto typo = [&](QStringView text) -> std::optional<How> {
        const std::optional<How> edit = oneEdit(text, t);
        if (!edit)
            return std::nullopt;
        const std::optional<How> how = named(*edit, text.size() == t.size());
        if (how)
            *edited = text;
        return how;
    };
    if (qAbs(lower.size() - t.size()) <= 1)
        if (const std::optional<How> how = typo(lower))
            return how;
    for (const QStringView part : parts())
        if (qAbs(part.size() - t.size()) <= 1)
            if (const std::optional<How> how = typo(part))
                return how;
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
    m_hits.push_back({name, day, hit->term, hit->how, hit->word});
    return true;
}
