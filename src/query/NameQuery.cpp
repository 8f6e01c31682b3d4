/*
 * Turns a typed query into a sorted list of terms, and brings names to the lower-cased bytes those
 * terms are compared with. Parsing goes through the text piece by piece: a piece becomes a term,
 * narrows the mask of days to read, or ends the whole parse with a message. While terms are added,
 * flags record whether they need a name split into label and TLD, or need fates, so a caller can
 * skip that work. On the name side, NameParts holds views into lower-cased bytes and works out the
 * Unicode forms late, at most once per object.
 */
#include "NameQuery.h"

#include "CompiledPatterns.h"
#include "NameForms.h"
#include "NameQueryTerm.h"
#include "PublicSuffix.h"
#include "WatchList.h"
#include "WordList.h"
#include "text/DayText.h"

#include <QUtf8StringView>

#include <algorithm>
#include <vector>

using namespace queryterms;

// Works in two passes, because whether a high byte may be lowered depends on the whole name. The
// bytes C3 84 are valid UTF-8 for one letter and stay as they are; a lone C4 is not valid UTF-8,
// so it is read as a Latin-1 capital and becomes E4.
void lowerNameBytes(std::string &bytes)
{
    bool beyondAscii = false;
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
        beyondAscii = beyondAscii || static_cast<unsigned char>(c) >= 0x80;
    }
    // A pure ASCII name leaves here without the cost of a UTF-8 check. Lowering the ASCII capitals
    // first cannot change the verdict, since they stay single ASCII bytes. One invalid byte
    // anywhere makes all high bytes of the name count as Latin-1.
    if (!beyondAscii ||
        QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8())
        return;
    for (char &c : bytes)
        c = lowerLatin1(c);
}

std::string loweredName(QStringView name)
{
    std::string bytes(static_cast<size_t>(name.size()), '\0');
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        // One byte is written for each UTF-16 unit, so offsets in the result equal offsets in the
        // name. U+0436 becomes '?', and a letter outside the BMP, being a surrogate pair, becomes
        // two.
        bytes[static_cast<size_t>(i)] = u <= 0xff ? static_cast<char>(u) : '?';
    }
    lowerNameBytes(bytes);
    return bytes;
}

// This constructor owns its bytes: name, label and tld are views into m_lowered, which is why the
// class cannot be copied. The other constructors keep views into the caller's bytes, which must
// then outlive the object. labelFacts stays 0 here, without Known, so nothing may be read from its
// other bits.
NameParts::NameParts(const QString &original, PublicSuffix &suffixes)
    : m_lowered(loweredName(original))
{
    // Runs in the body, when m_lowered is complete, and measures the same lowered bytes it cuts.
    // With "example.co.uk" and a TLD length of 5, the label is the first 13 - 5 - 1 = 7 bytes,
    // "example", and the TLD is "co.uk".
    split(m_lowered, suffixes.tldLength(m_lowered));
}

// Widens each byte to one character, the form unicodeFormOf takes, then lowers the decoded text.
// That second lowering matters: lowerNameBytes leaves capitals beyond ASCII alone in valid UTF-8,
// and only after decoding can they be lowered as letters. The label is decoded by itself, not cut
// out of the decoded name, whose lengths differ from the stored ones.
NameParts::UnicodeForms NameParts::unicodeFormsOf(std::string_view lowerName,
                                                  std::string_view lowerLabel)
{
    const auto read = [](std::string_view bytes) {
        return unicodeFormOf(
                   QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())))
            .toLower()
            .toStdString();
    };
    return {read(lowerName), read(lowerLabel)};
}

// Null means the name is its own Unicode form, whether a keeper said so (m_formsKnown with a null
// m_given) or the scan found nothing to decode. Otherwise the forms are built at the first call
// and kept in m_worked, so the pointer lives as long as this object. That first call writes a
// mutable member without a lock, so one NameParts must not be asked by two threads at once.
const NameParts::UnicodeForms *NameParts::unicodeForms() const
{
    if (m_formsKnown)
        return m_given;
    if (!m_worked) {
        if (!mayHaveUnicodeForm(name))
            return nullptr;
        m_worked = std::make_unique<UnicodeForms>(unicodeFormsOf(name, label));
    }
    return m_worked.get();
}

// Collects the facts in one pass over the label: "shop" gives Known and OnlyLetters (3), "2024"
// gives Known, OnlyDigits and HasDigit (13), "a1-b" gives Known, HasDigit and HasHyphen (25).
// HasUnicodeForm is never set here, because it concerns the whole name and only the label is seen.
std::uint8_t NameParts::factsOf(std::string_view label)
{
    // Both start false for an empty label, which would otherwise pass as all letters and all
    // digits at once, as no character is there to disprove it.
    bool letters = !label.empty();
    bool digits = !label.empty();
    bool digit = false;
    bool hyphen = false;
    for (const char c : label) {
        const char lower = lowerLatin1(c);
        letters = letters && isAsciiLetter(lower);
        digits = digits && isDigit(c);
        digit = digit || isDigit(c);
        hyphen = hyphen || c == '-';
    }
    return static_cast<std::uint8_t>(Known | (letters ? OnlyLetters : 0) |
                                     (digits ? OnlyDigits : 0) | (digit ? HasDigit : 0) |
                                     (hyphen ? HasHyphen : 0));
}

QString NameParts::labelText() const
{
    return fromLatin1(label);
}

QString NameParts::tldText() const
{
    return fromLatin1(tld);
}

namespace
{
// Refuses negative numbers as well as text that is no number or does not fit an int. The -1 that
// len: stores for an open upper end can therefore never come from what was typed.
std::optional<int> number(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}
} // namespace

namespace
{
// Edits (insertions, deletions, changes, swaps of neighbours) that make a
// into b.
int editsBetween(const QString &a, const QString &b)
{
    // Fills a table in which d[i][j] is the fewest edits that turn the first i characters of a
    // into the first j of b; the answer is the last cell.
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // The words measured are a term's or a script's name: a few letters.
    constexpr qsizetype kLongest = 31;
    // The table is a fixed array on the stack, so longer words must not reach it. The longer
    // length returned instead is at least 32, far above the two edits nearestWord accepts.
    if (n > kLongest || m > kLongest)
        return int(std::max(n, m));
    int d[kLongest + 1][kLongest + 1];
    // Against an empty word the only way is to delete or insert each character, so the edges count
    // 0, 1, 2 and so on. The loops below read these cells and need them filled first.
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                 d[size_t(i - 1)][size_t(j - 1)] + change});
            // Counts two neighbours in the wrong order as one edit: "lne" to "len" costs d[1][1] +
            // 1 = 1, where two changes would cost 2. The tests on i and j keep the look two cells
            // back inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}
} // namespace

QString nearestWord(const QString &typed, const QStringList &words)
{
    // A word the typed text begins with (len for length, lenght) is meant
    // most of the time; else the nearest within two edits.
    QString nearest;
    // One more than the two edits allowed, so the strict comparison below accepts 0 to 2. On a tie
    // the word earlier in the list stays.
    int fewest = 3;
    for (const QString &word : words) {
        // Returns at once, even when an earlier word was already near, so the order of words
        // decides between two that fit. Words under three letters are left out: "re" would
        // otherwise claim any text that begins with it. The comparison minds letter case, and
        // parse passes lower-case text.
        if (typed.size() > word.size() && typed.startsWith(word) && word.size() >= 3)
            return word;
        // Lengths more than two apart take more than two edits: a long
        // text is never measured against every word.
        if (qAbs(typed.size() - word.size()) > 2)
            continue;
        const int edits = editsBetween(typed, word);
        // Edits must be fewer than the word's letters, or a short word could be offered for a text
        // that shares nothing with it: "xy" is two edits from "re", which has two letters.
        if (edits < fewest && edits < word.size()) {
            fewest = edits;
            nearest = word;
        }
    }
    return nearest;
}

// Each piece is read on its own: a branch for its key fills the term, and the steps after the
// branches load word lists, set the needs flags and store it. The first piece that cannot be read
// ends the parse, so no half-read query is returned. A blank text is not refused; it gives a query
// without terms.
std::optional<NameQuery> NameQuery::parse(const QString &text, QString *error)
{
    NameQuery query;
    // Any blank separates terms (a tab or a line break pasted in too), so
    // the query's own text reads back as the same terms.
    query.m_text = text.simplified();
    // Sets the message, if the caller wants one, and returns the empty result, so a branch can
    // refuse in one return statement. For "tld:" it reads: The query term "tld:" names no TLD. All
    // three texts go into a single arg call, so a "%2" typed in a term is not taken for a
    // placeholder.
    const auto refuse = [&](const QString &term, const QString &why) {
        if (error)
            // A question ends the sentence itself.
            *error = QStringLiteral("The query term \"%1\" %2%3")
                         .arg(term, why,
                              why.endsWith(QLatin1Char('?')) ? QString() : QStringLiteral("."));
        return std::nullopt;
    };
    for (const QString &raw : query.m_text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto term = std::make_shared<Term>();
        term->typed = raw;
        // The term's place as typed, counted before the sort at the end moves terms about. Pieces
        // with zone: are never stored and do not count.
        term->position = static_cast<int>(query.m_terms.size());
        QString word = raw;
        // A single '-' is not a negation but text to look for. Only one sign is taken off, so
        // "--x" is the negated search for "-x".
        if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
            term->negated = true;
            word.remove(0, 1);
        }
        // Only the first colon divides, so a value may hold more of them, as in re:a:b. The key is
        // lowered here while the value keeps its case, and each branch decides what case means for
        // it.
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? word.toLower() : word.left(colon).toLower();
        const QString value = colon < 0 ? QString() : word.mid(colon + 1);
        using Kind = Term::Kind;
        if (key == QStringLiteral("zone") && colon >= 0) {
            // Which days are read, not what a name is: the listing's, or
            // the names a zone gained or lost. Kept apart from the terms.
            unsigned named = 0;
            for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString kind = part.trimmed().toLower();
                if (kind == QStringLiteral("added"))
                    named |= ZoneAdded;
                else if (kind == QStringLiteral("removed"))
                    named |= ZoneRemoved;
                else
                    return refuse(raw, QStringLiteral("names no change of a zone (added, "
                                                      "removed)"));
            }
            if (named == 0)
                return refuse(raw, QStringLiteral("names no change of a zone (added, removed)"));
            // The first zone: term replaces the default, the listing alone, with all kinds of day
            // (7), and each term then narrows the mask. zone:added leaves 7 & 2 = 2, -zone:added
            // leaves 7 & ~2 = 5, and zone:added with zone:removed leaves 0, no day at all.
            if (!query.m_zoneTerm)
                query.m_daySources = Listed | ZoneAdded | ZoneRemoved;
            query.m_zoneTerm = true;
            query.m_daySources &= term->negated ? ~named : named;
            continue;
        }
        if (colon < 0) {
            const std::pair<const char *, Kind> flags[] = {
                {"letters", Kind::Letters},   {"digits", Kind::Digits},
                {"nodigits", Kind::NoDigits}, {"nohyphens", Kind::NoHyphens},
                {"word", Kind::Word},         {"twowords", Kind::TwoWords}};
            bool known = false;
            for (const auto &[name, kind] : flags) {
                if (key == QLatin1String(name)) {
                    term->kind = kind;
                    known = true;
                }
            }
            if (!known) {
                // A bare word is a contains-search, unless it looks like a
                // term mistyped: then it would find nothing, and say nothing.
                if (word.contains(QLatin1Char('=')) || word.contains(QLatin1Char('<')) ||
                    word.contains(QLatin1Char('>')))
                    return refuse(raw, QStringLiteral("is no term: a term is written key:value, "
                                                      "as in tld:com or len:..6"));
                // The keys tld, len, re, script and zone are not listed, so a bare word is not
                // refused for being close to one of them. The contains: form offered in the
                // message does get through, because a word with a colon never comes to this check.
                static const QStringList termWords = {
                    QStringLiteral("letters"),  QStringLiteral("digits"),
                    QStringLiteral("nodigits"), QStringLiteral("nohyphens"),
                    QStringLiteral("word"),     QStringLiteral("twowords"),
                    QStringLiteral("contains"), QStringLiteral("starts"),
                    QStringLiteral("ends"),     QStringLiteral("pattern"),
                    QStringLiteral("fate"),     QStringLiteral("drops")};
                for (const QString &meant : termWords) {
                    if (oneTypoApart(key, meant))
                        return refuse(raw, QStringLiteral("looks like a mistyped term: did you "
                                                          "mean \"%1\"? (contains:%2 searches "
                                                          "for the text)")
                                               .arg(meant, word));
                }
                term->kind = Kind::Contains;
                term->value = termBytes(word);
            }
        } else if (key == QStringLiteral("tld")) {
            term->kind = Kind::Tld;
            // Empty pieces and one leading dot are dropped, so "tld:.com,,net" holds com and net.
            // A value that leaves nothing, such as "," or ".", is refused below.
            for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                std::string tld = termBytes(part.trimmed());
                if (!tld.empty() && tld.front() == '.')
                    tld.erase(0, 1);
                if (!tld.empty())
                    term->values.push_back(std::move(tld));
            }
            if (term->values.empty())
                return refuse(raw, QStringLiteral("names no TLD"));
        } else if (key == QStringLiteral("len")) {
            term->kind = Kind::Length;
            const qsizetype range = value.indexOf(QStringLiteral(".."));
            std::optional<int> least;
            std::optional<int> most;
            // Ends are stored inclusive, with -1 for no upper end: len:5 gives 5 and 5, len:4..
            // gives 4 and -1, len:..6 gives 0 and 6. A range open at both ends says nothing and is
            // refused.
            if (range < 0) {
                least = most = number(value);
                if (!least)
                    return refuse(raw, QStringLiteral("needs a length, or a range like 4..6"));
            } else {
                const QStringView from = QStringView(value).left(range);
                const QStringView to = QStringView(value).mid(range + 2);
                least = from.isEmpty() ? std::optional<int>(0) : number(from);
                most = to.isEmpty() ? std::optional<int>(-1) : number(to);
                if (!least || !most || (from.isEmpty() && to.isEmpty()))
                    return refuse(raw, QStringLiteral("needs a length, or a range like 4..6"));
                if (*most >= 0 && *most < *least)
                    return refuse(raw, QStringLiteral("ends before it starts"));
            }
            term->least = *least;
            term->most = *most;
        } else if (key == QStringLiteral("contains") || key == QStringLiteral("starts") ||
                   key == QStringLiteral("ends")) {
            term->kind = key == QStringLiteral("contains") ? Kind::Contains
                         : key == QStringLiteral("starts") ? Kind::Starts
                                                           : Kind::Ends;
            term->value = termBytes(value);
            // A value with a character beyond ASCII is kept in lower-case UTF-8 too, the encoding
            // of NameParts::UnicodeForms. For a plain ASCII value unicodeValue stays empty.
            for (const QChar c : value)
                if (c.unicode() >= 0x80)
                    term->unicodeValue = value.toLower().toStdString();
            if (term->value.empty())
                return refuse(raw, QStringLiteral("needs a text to look for"));
        } else if (key == QStringLiteral("pattern")) {
            term->kind = Kind::Pattern;
            // Letter case is ignored, in a pattern too: "cvcv" is "CVCV".
            term->value = value.toLatin1().toStdString();
            // Only these four letters are raised; the other characters stay as typed. Later code
            // therefore needs to know just the capital form of each.
            for (char &c : term->value)
                if (c == 'c' || c == 'v' || c == 'l' || c == 'n')
                    c = static_cast<char>(c - 'a' + 'A');
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a pattern such as CVCV"));
        } else if (key == QStringLiteral("re")) {
            term->kind = Kind::Regex;
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a regular expression"));
            // Names are held as Latin-1 bytes and matched so; a pattern
            // beyond Latin-1 (ж) is matched in UTF-8 against the name as
            // people read it (its Unicode form).
            bool beyondLatin1 = false;
            for (const QChar c : value) {
                // Qt puts this character where it could not decode input, so the pattern as meant
                // is already lost and could only match something else.
                if (c == QChar::ReplacementCharacter)
                    return refuse(raw, QStringLiteral("holds bytes that are not UTF-8"));
                beyondLatin1 = beyondLatin1 || c.unicode() > 0xff;
            }
            using Encoding = CompiledPatterns::Encoding;
            const std::string pattern = value.toLatin1().toStdString();
            // Within Latin-1 the pattern is compiled twice, for the stored bytes and for the
            // Unicode form. Beyond it regex stays null and unicodeRegex works alone, which is why
            // the error check below tests regex before using it.
            if (beyondLatin1)
                term->unicodeValue = value.toStdString();
            else
                term->regex = CompiledPatterns::compiled(pattern, Encoding::Latin1);
            term->unicodeRegex = CompiledPatterns::compiled(value.toStdString(), Encoding::Utf8);
            if (const re2::RE2 *wrong = term->regex && !term->regex->ok() ? term->regex.get()
                                        : !term->unicodeRegex->ok()       ? term->unicodeRegex.get()
                                                                          : nullptr)
                return refuse(raw, QStringLiteral("is no regular expression: ") +
                                       QString::fromStdString(wrong->error()));
            // Over many names, one a line, ^ and $ must hold at each line's
            // ends; a pattern that sets flags itself or names the text's
            // very ends (\A, \z) could read the lines differently.
            if (!beyondLatin1 && !term->negated && pattern.find("(?") == std::string::npos &&
                pattern.find("\\A") == std::string::npos &&
                pattern.find("\\z") == std::string::npos) {
                // re:^shop$ becomes (?m)^shop$, which finds the line "shop" in a block of names. A
                // negated term gets none, since its matches mark names to drop and lineRegex must
                // match the kept ones. Even a harmless group such as (?:a|b) is passed over; that
                // costs speed but loses no name.
                term->linePattern = "(?m)" + pattern;
            }
        } else if (key == QStringLiteral("fate")) {
            // As the status store tells them.
            term->kind = Kind::Fate;
            for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const std::optional<FateKind> fate = fateNamed(part.trimmed().toLower());
                if (!fate)
                    return refuse(raw,
                                  QStringLiteral("names no fate (pending, redemption, restore, "
                                                 "renewed, dropped, caught, noservice, "
                                                 "unknown; from zones: inzone, zonerestored, "
                                                 "notinzone)"));
                // The fate is stored as its enum number in decimal text, because values is the
                // same list of strings that tld: fills.
                term->values.push_back(std::to_string(static_cast<int>(*fate)));
            }
            if (term->values.empty())
                return refuse(raw, QStringLiteral("names no fate"));
        } else if (key == QStringLiteral("drops")) {
            term->kind = Kind::DropsOn;
            const qsizetype range = value.indexOf(QStringLiteral(".."));
            const QString from = range < 0 ? value : value.left(range);
            const QString to = range < 0 ? value : value.mid(range + 2);
            const QDate first = from.isEmpty() ? QDate() : dayOf(from);
            const QDate last = to.isEmpty() ? QDate() : dayOf(to);
            // An empty end is open while an unreadable one is a mistake, and both give an invalid
            // QDate. The typed text has to be tested along with the date to tell them apart.
            if ((!from.isEmpty() && !first.isValid()) || (!to.isEmpty() && !last.isValid()) ||
                (from.isEmpty() && to.isEmpty()))
                return refuse(raw, QStringLiteral("needs a day, or a range like "
                                                  "2026-12-20..2026-12-31"));
            if (first.isValid() && last.isValid() && last < first)
                return refuse(raw, QStringLiteral("ends before it starts"));
            // Days are kept as Julian day numbers in the same two fields as len:, so a range of
            // days is a range of integers. 0 stands for an open start and -1 for an open end.
            term->least = first.isValid() ? static_cast<int>(first.toJulianDay()) : 0;
            term->most = last.isValid() ? static_cast<int>(last.toJulianDay()) : -1;
        } else if (key == QStringLiteral("script")) {
            // As people read the label: latin, cyrillic, greek, ... or mixed.
            term->kind = Kind::Script;
            term->unicodeValue = value.toLower().toStdString();
            if (term->unicodeValue.empty())
                return refuse(raw, QStringLiteral("names no script (latin, cyrillic, greek, "
                                                  "mixed, ...)"));
            // A script no label can have would find nothing, and say nothing.
            if (!isScriptName(value.toLower())) {
                // "mixed" is not among the words compared, so a misspelling of it gets no
                // suggestion of its own; the message names it at the end of the list instead.
                const QString nearest = nearestWord(value.toLower(), scriptNames());
                return refuse(raw,
                              QStringLiteral("names no script%1 (the scripts: %2, or mixed)")
                                  .arg(nearest.isEmpty()
                                           ? QString()
                                           : QStringLiteral(": did you mean \"%1\"?").arg(nearest),
                                       scriptNames().join(QStringLiteral(", "))));
            }
        } else if (key == QStringLiteral("word") || key == QStringLiteral("twowords")) {
            // word:35 keeps the more common words only.
            term->kind = key == QStringLiteral("word") ? Kind::Word : Kind::TwoWords;
            // This flag hides the function number() within the branch. The size must be exactly
            // one of WordList::kSizes: 36 is refused, not rounded to 35.
            bool number = false;
            term->least = value.toInt(&number);
            if (!number || std::find(std::begin(WordList::kSizes), std::end(WordList::kSizes),
                                     term->least) == std::end(WordList::kSizes))
                return refuse(raw, QStringLiteral("names no list size (10, 20, 35, 40, 50, 55, "
                                                  "60, 70, 80 or 95)"));
        } else {
            // Used for suggestions only; a key added to the branches above has to be added here as
            // well to be offered. For "tdl:com" the swap counts as one edit and the message ends
            // in "tld:"?, where refuse adds no full stop.
            static const QStringList keys = {
                QStringLiteral("tld"),    QStringLiteral("len"),      QStringLiteral("starts"),
                QStringLiteral("ends"),   QStringLiteral("contains"), QStringLiteral("pattern"),
                QStringLiteral("re"),     QStringLiteral("fate"),     QStringLiteral("drops"),
                QStringLiteral("script"), QStringLiteral("word"),     QStringLiteral("twowords"),
                QStringLiteral("zone")};
            const QString nearest = nearestWord(key, keys);
            return refuse(raw, nearest.isEmpty()
                                   ? QStringLiteral("is no term of a query")
                                   : QStringLiteral("is no term of a query: did you mean "
                                                    "\"%1:\"?")
                                         .arg(nearest));
        }
        // Serves the bare flags and the sized forms alike: without a colon no size was read, so
        // the default list is taken. A list that cannot be had refuses the query here, so a stored
        // word term has its list.
        if (term->kind == Term::Kind::Word || term->kind == Term::Kind::TwoWords) {
            QString why;
            term->words = WordList::get(colon < 0 ? WordList::kDefaultSize : term->least, &why);
            if (!term->words)
                return refuse(raw, QStringLiteral("needs the word list: ") + why);
        }
        const bool fateTerm = term->kind == Term::Kind::Fate || term->kind == Term::Kind::DropsOn;
        query.m_needsFates = query.m_needsFates || fateTerm;
        // Regular expressions read the whole name and fate terms read the fates, so "re:^a
        // fate:dropped" leaves this false. One term of another kind is enough to set it for the
        // query.
        query.m_needsParts = query.m_needsParts || (term->kind != Term::Kind::Regex && !fateTerm);
        // The move leaves term null, so the flags above must be worked out first. From here on the
        // term is held as const, and copies of the query share it.
        query.m_terms.push_back(std::move(term));
    }
    // All terms must hold, so the cheap ones are asked first: most names
    // fail one of them and never reach a scan of the label or a word look-up.
    const auto cost = [](const Term &term) {
        switch (term.kind) {
        case Term::Kind::Length:
            return 0;
        case Term::Kind::Tld:
        case Term::Kind::Starts:
        case Term::Kind::Ends:
            return 1;
        case Term::Kind::Letters:
        case Term::Kind::Digits:
        case Term::Kind::NoDigits:
        case Term::Kind::NoHyphens:
        case Term::Kind::Contains:
        case Term::Kind::Pattern:
            return 2;
        case Term::Kind::Regex:
            return 3;
        case Term::Kind::Fate:
        case Term::Kind::DropsOn:
        case Term::Kind::Word:
        case Term::Kind::TwoWords:
        case Term::Kind::Script:
            break;
        }
        return 4;
    };
    // The order changes the cost, not the outcome, since all terms must hold. Being stable, the
    // sort keeps terms of equal cost as typed: "contains:shop fate:dropped len:4" is asked as len,
    // contains, fate, whose positions remain 2, 0 and 1.
    std::stable_sort(query.m_terms.begin(), query.m_terms.end(),
                     [&cost](const auto &a, const auto &b) { return cost(*a) < cost(*b); });
    return query;
}
