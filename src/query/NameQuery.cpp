#include "NameQuery.h"

#include "PublicSuffix.h"
#include "WordList.h"

#include <re2/re2.h>

#include <algorithm>

namespace
{
// Names are lower-cased before any term reads them.
bool isAsciiLetter(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}
std::string latin1Lowered(QStringView text)
{
    std::string bytes(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        bytes[static_cast<size_t>(i)] = lowerLatin1(u <= 0xff ? static_cast<char>(u) : '?');
    }
    return bytes;
}
// A term's text as the bytes of a name: one per character, lower-cased;
// a text with characters beyond one byte is taken as its UTF-8.
std::string termBytes(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toLower().toStdString();
    return latin1Lowered(text);
}
QString fromLatin1(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

NameParts::NameParts(const QString &original, PublicSuffix &suffixes)
    : m_lowered(latin1Lowered(original))
{
    split(m_lowered, suffixes.tldLength(m_lowered));
}

std::uint8_t NameParts::factsOf(std::string_view label)
{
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

struct NameQuery::Term {
    enum class Kind {
        Tld,
        Length,
        Letters,
        Digits,
        NoDigits,
        NoHyphens,
        Contains,
        Starts,
        Ends,
        Pattern,
        Regex,
        Word,
        TwoWords
    };
    Kind kind = Kind::Contains;
    bool negated = false;
    QString typed;                   // the term as the query gave it
    int position = 0;                // where it stood in the query
    std::vector<std::string> values; // tld: the suffixes
    std::string value;               // contains, starts, ends (lower-cased); pattern
    int least = 0;
    int most = -1;
    std::unique_ptr<re2::RE2> regex;
    std::unique_ptr<re2::RE2> lineRegex; // null when the pattern may not run over lines

    bool holds(const NameParts &n, const WordList *words) const;
};

bool NameQuery::Term::holds(const NameParts &n, const WordList *words) const
{
    switch (kind) {
    case Kind::Tld:
        for (const std::string &tld : values)
            if (n.tld == tld)
                return true;
        return false;
    case Kind::Length:
        return n.label.size() >= static_cast<size_t>(least) &&
               (most < 0 || n.label.size() <= static_cast<size_t>(most));
    case Kind::Letters:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::OnlyLetters) != 0;
        if (n.label.empty())
            return false;
        for (const char c : n.label)
            if (!isAsciiLetter(c))
                return false;
        return true;
    case Kind::Digits:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::OnlyDigits) != 0;
        if (n.label.empty())
            return false;
        for (const char c : n.label)
            if (!isDigit(c))
                return false;
        return true;
    case Kind::NoDigits:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::HasDigit) == 0;
        for (const char c : n.label)
            if (isDigit(c))
                return false;
        return true;
    case Kind::NoHyphens:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::HasHyphen) == 0;
        return n.label.find('-') == std::string_view::npos;
    case Kind::Contains:
        return n.label.find(value) != std::string_view::npos;
    case Kind::Starts:
        return n.label.substr(0, value.size()) == value;
    case Kind::Ends:
        return n.label.size() >= value.size() &&
               n.label.substr(n.label.size() - value.size()) == value;
    case Kind::Pattern: {
        if (n.label.size() != value.size())
            return false;
        for (size_t i = 0; i < value.size(); ++i) {
            const char p = value[i];
            const char c = n.label[i];
            bool ok;
            if (p == 'C')
                ok = isAsciiLetter(c) && !isVowel(c);
            else if (p == 'V')
                ok = isVowel(c);
            else if (p == 'L')
                ok = isAsciiLetter(c);
            else if (p == 'N')
                ok = isDigit(c);
            else
                ok = c == lowerLatin1(p);
            if (!ok)
                return false;
        }
        return true;
    }
    case Kind::Regex:
        return re2::RE2::PartialMatch(re2::StringPiece(n.name.data(), n.name.size()), *regex);
    case Kind::Word:
        return words && words->contains(n.label);
    case Kind::TwoWords:
        return words && words->isTwoWords(n.label);
    }
    return false;
}

namespace
{
std::optional<int> number(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}
} // namespace

std::optional<NameQuery> NameQuery::parse(const QString &text, QString *error)
{
    NameQuery query;
    query.m_text = text.simplified();
    const auto refuse = [&](const QString &term, const QString &why) {
        if (error)
            *error = QStringLiteral("The query term \"%1\" %2.").arg(term, why);
        return std::nullopt;
    };
    for (const QString &raw : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto term = std::make_shared<Term>();
        term->typed = raw;
        term->position = static_cast<int>(query.m_terms.size());
        QString word = raw;
        if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
            term->negated = true;
            word.remove(0, 1);
        }
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? word.toLower() : word.left(colon).toLower();
        const QString value = colon < 0 ? QString() : word.mid(colon + 1);
        using Kind = Term::Kind;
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
                term->kind = Kind::Contains;
                term->value = termBytes(word);
            }
        } else if (key == QStringLiteral("tld")) {
            term->kind = Kind::Tld;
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
            if (term->value.empty())
                return refuse(raw, QStringLiteral("needs a text to look for"));
        } else if (key == QStringLiteral("pattern")) {
            term->kind = Kind::Pattern;
            term->value = value.toLatin1().toStdString();
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a pattern such as CVCV"));
        } else if (key == QStringLiteral("re")) {
            term->kind = Kind::Regex;
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a regular expression"));
            // Names are read as Latin-1 bytes; a pattern beyond Latin-1
            // would be changed to fit (ж to ?), so it is refused instead.
            for (const QChar c : value) {
                if (c == QChar::ReplacementCharacter)
                    return refuse(raw, QStringLiteral("holds bytes that are not UTF-8"));
                if (c.unicode() > 0xff)
                    return refuse(raw, QStringLiteral("holds \"%1\", a character beyond "
                                                      "Latin-1, which a regular expression "
                                                      "cannot match in names yet")
                                           .arg(c));
            }
            re2::RE2::Options options;
            options.set_case_sensitive(false);
            options.set_encoding(re2::RE2::Options::EncodingLatin1);
            options.set_log_errors(false);
            const std::string pattern = value.toLatin1().toStdString();
            term->regex = std::make_unique<re2::RE2>(pattern, options);
            if (!term->regex->ok())
                return refuse(raw, QStringLiteral("is no regular expression: ") +
                                       QString::fromStdString(term->regex->error()));
            // Over many names, one a line, ^ and $ must hold at each line's
            // ends; a pattern that sets flags itself or names the text's
            // very ends (\A, \z) could read the lines differently.
            if (!term->negated && pattern.find("(?") == std::string::npos &&
                pattern.find("\\A") == std::string::npos &&
                pattern.find("\\z") == std::string::npos) {
                auto lines = std::make_unique<re2::RE2>("(?m)" + pattern, options);
                if (lines->ok())
                    term->lineRegex = std::move(lines);
            }
        } else {
            return refuse(raw, QStringLiteral("is no term of a query"));
        }
        if (term->kind == Term::Kind::Word || term->kind == Term::Kind::TwoWords) {
            QString why;
            query.m_words = WordList::get(&why);
            if (!query.m_words)
                return refuse(raw, QStringLiteral("needs the word list: ") + why);
        }
        query.m_needsParts = query.m_needsParts || term->kind != Term::Kind::Regex;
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
        case Term::Kind::Word:
        case Term::Kind::TwoWords:
            break;
        }
        return 4;
    };
    std::stable_sort(query.m_terms.begin(), query.m_terms.end(),
                     [&cost](const auto &a, const auto &b) { return cost(*a) < cost(*b); });
    return query;
}

bool NameQuery::matches(const NameParts &name) const
{
    for (const auto &term : m_terms) {
        if (term->holds(name, m_words) == term->negated)
            return false;
    }
    return true;
}

bool NameQuery::matches(const QString &name, PublicSuffix &suffixes) const
{
    if (m_terms.empty())
        return true;
    std::string lowered = latin1Lowered(name);
    return matches(std::string_view(lowered), suffixes, lowered);
}

bool NameQuery::matches(std::string_view name, PublicSuffix &suffixes, std::string &lowered) const
{
    if (m_terms.empty())
        return true;
    if (name.data() != lowered.data()) {
        lowered.assign(name);
        for (char &c : lowered)
            c = lowerLatin1(c);
    }
    // re: alone reads the whole name only; the TLD is not worked out.
    return matches(NameParts(lowered, m_needsParts ? suffixes.tldLength(lowered) : 0));
}

const re2::RE2 *NameQuery::lineRegex() const
{
    for (const auto &term : m_terms)
        if (term->lineRegex)
            return term->lineRegex.get();
    return nullptr;
}

NameQuery::Controls NameQuery::controls() const
{
    Controls shown;
    bool tld = false;
    bool length = false;
    bool contains = false;
    using Kind = Term::Kind;
    // In the order they were typed, not the order they are asked in.
    std::vector<std::shared_ptr<const Term>> typedOrder = m_terms;
    std::sort(typedOrder.begin(), typedOrder.end(),
              [](const auto &a, const auto &b) { return a->position < b->position; });
    for (const auto &term : typedOrder) {
        const QString &typed = term->typed;
        const qsizetype colon = typed.indexOf(QLatin1Char(':'));
        const bool keyed = colon > 0;
        if (term->negated) {
            shown.others.append(typed);
        } else if (term->kind == Kind::Tld && !tld) {
            shown.tlds = typed.mid(colon + 1);
            tld = true;
        } else if (term->kind == Kind::Length && !length && term->least <= kControlLength &&
                   term->most <= kControlLength) {
            shown.least = term->least;
            shown.most = term->most < 0 ? 0 : term->most;
            length = true;
        } else if (term->kind == Kind::Letters) {
            shown.letters = true;
        } else if (term->kind == Kind::NoDigits) {
            shown.noDigits = true;
        } else if (term->kind == Kind::NoHyphens) {
            shown.noHyphens = true;
        } else if (term->kind == Kind::Contains && keyed && !contains) {
            shown.contains = typed.mid(colon + 1);
            contains = true;
        } else {
            shown.others.append(typed);
        }
    }
    return shown;
}

QString NameQuery::Controls::text() const
{
    QStringList terms;
    const QString tld = QString(tlds).remove(QLatin1Char(' '));
    if (!tld.isEmpty())
        terms.append(QStringLiteral("tld:") + tld);
    if (least > 0 || most > 0) {
        if (least == most)
            terms.append(QStringLiteral("len:%1").arg(least));
        else
            terms.append(QStringLiteral("len:%1..%2")
                             .arg(least > 0 ? QString::number(least) : QString(),
                                  most > 0 ? QString::number(most) : QString()));
    }
    if (letters)
        terms.append(QStringLiteral("letters"));
    if (noDigits)
        terms.append(QStringLiteral("nodigits"));
    if (noHyphens)
        terms.append(QStringLiteral("nohyphens"));
    const QString text = QString(contains).remove(QLatin1Char(' '));
    if (!text.isEmpty())
        terms.append(QStringLiteral("contains:") + text);
    terms.append(others);
    return terms.join(QLatin1Char(' '));
}

namespace
{
// A LIKE pattern that matches text itself, with \ as the escape.
QString likeLiteral(const std::string &bytes)
{
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

// Whether a regular expression reads the same in RE2 and in PostgreSQL's
// engine: letters, digits, the common operators and classes, and nothing
// that the two spell differently (\b is a backspace there, a word edge
// here; flags, back-references and the like).
bool readsAlikeInBothEngines(const QString &pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= pattern.size())
                return false;
            const QChar next = pattern.at(++i);
            // An escaped operator stands for itself in both; \d is a digit.
            if (!QStringLiteral(".^$*+?()[]{}|\\-d").contains(next))
                return false;
            continue;
        }
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return !pattern.contains(QStringLiteral("(?")) && !pattern.contains(QStringLiteral("[["));
}
} // namespace

NameQuery::SqlFilter NameQuery::sqlFilter(const SqlColumns &columns, int firstParameter) const
{
    SqlFilter filter;
    QStringList conditions;
    const auto parameter = [&](const QString &value) {
        filter.parameters.append(value);
        return QStringLiteral("$%1").arg(firstParameter + filter.parameters.size() - 1);
    };
    using Kind = Term::Kind;
    for (const auto &term : m_terms) {
        QString condition;
        switch (term->kind) {
        case Kind::Tld: {
            // The server lower-cases the TLD by its own locale, which agrees
            // with the program's rule on ASCII only.
            bool ascii = true;
            for (const std::string &tld : term->values)
                for (const char c : tld)
                    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (!ascii)
                break;
            QStringList tlds;
            for (const std::string &tld : term->values)
                tlds.append(
                    parameter(QString::fromLatin1(tld.data(), static_cast<qsizetype>(tld.size()))));
            condition =
                QStringLiteral("%1 IN (%2)").arg(columns.tld, tlds.join(QStringLiteral(", ")));
            break;
        }
        case Kind::Length:
            condition = term->most < 0
                            ? QStringLiteral("%1 >= %2").arg(columns.labelLength).arg(term->least)
                            : QStringLiteral("%1 BETWEEN %2 AND %3")
                                  .arg(columns.labelLength)
                                  .arg(term->least)
                                  .arg(term->most);
            break;
        case Kind::Letters:
            condition = QStringLiteral("%1 ~ '^[a-z]+$'").arg(columns.label);
            break;
        case Kind::Digits:
            condition = QStringLiteral("%1 ~ '^[0-9]+$'").arg(columns.label);
            break;
        case Kind::NoDigits:
            condition = QStringLiteral("%1 !~ '[0-9]'").arg(columns.label);
            break;
        case Kind::NoHyphens:
            condition = QStringLiteral("strpos(%1, '-') = 0").arg(columns.label);
            break;
        case Kind::Contains:
            condition =
                QStringLiteral("%1 ILIKE %2")
                    .arg(columns.label,
                         parameter(QLatin1Char('%') + likeLiteral(term->value) + QLatin1Char('%')));
            break;
        case Kind::Starts:
            condition =
                QStringLiteral("%1 ILIKE %2")
                    .arg(columns.label, parameter(likeLiteral(term->value) + QLatin1Char('%')));
            break;
        case Kind::Ends:
            condition =
                QStringLiteral("%1 ILIKE %2")
                    .arg(columns.label, parameter(QLatin1Char('%') + likeLiteral(term->value)));
            break;
        case Kind::Pattern:
            condition = QStringLiteral("%1 = %2").arg(columns.labelLength).arg(term->value.size());
            break;
        case Kind::Regex: {
            const QString pattern = term->typed.mid(term->typed.indexOf(QLatin1Char(':')) + 1);
            if (!term->negated && readsAlikeInBothEngines(pattern)) {
                condition = QStringLiteral("%1 ~* %2").arg(columns.name, parameter(pattern));
                filter.regexes.append(pattern);
                filter.regexTerms.append(term->typed);
            }
            break;
        }
        case Kind::Word:
        case Kind::TwoWords:
            break;
        }
        if (condition.isEmpty())
            continue;
        // A term said only in part (a pattern's length; a regular expression,
        // whose . the server lets match a line break too) cannot be negated.
        if (term->negated) {
            if (term->kind == Kind::Pattern || term->kind == Kind::Regex)
                continue;
            condition = QStringLiteral("NOT (%1)").arg(condition);
        }
        conditions.append(condition);
    }
    filter.condition =
        conditions.isEmpty() ? QStringLiteral("TRUE") : conditions.join(QStringLiteral(" AND "));
    return filter;
}
