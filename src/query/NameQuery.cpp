#include "NameQuery.h"

#include "PublicSuffix.h"
#include "WordList.h"

#include <re2/re2.h>

namespace
{
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isVowel(QChar c)
{
    const char16_t u = c.toLower().unicode();
    return u == u'a' || u == u'e' || u == u'i' || u == u'o' || u == u'u';
}
} // namespace

NameParts::NameParts(const QString &original, PublicSuffix &suffixes) : name(original.toLower())
{
    const qsizetype start = suffixes.tldStart(name);
    if (start <= 0) {
        label = QStringView(name);
        return;
    }
    label = QStringView(name).left(start - 1);
    tld = QStringView(name).mid(start);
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
    QStringList values; // tld: the suffixes
    QString value;      // contains, starts, ends, pattern
    int least = 0;
    int most = -1;
    std::unique_ptr<re2::RE2> regex;

    bool holds(const NameParts &n, const WordList *words) const;
};

bool NameQuery::Term::holds(const NameParts &n, const WordList *words) const
{
    switch (kind) {
    case Kind::Tld:
        for (const QString &tld : values)
            if (n.tld == tld)
                return true;
        return false;
    case Kind::Length:
        return n.label.size() >= least && (most < 0 || n.label.size() <= most);
    case Kind::Letters:
        if (n.label.isEmpty())
            return false;
        for (const QChar c : n.label)
            if (!isAsciiLetter(c))
                return false;
        return true;
    case Kind::Digits:
        if (n.label.isEmpty())
            return false;
        for (const QChar c : n.label)
            if (!isDigit(c))
                return false;
        return true;
    case Kind::NoDigits:
        for (const QChar c : n.label)
            if (isDigit(c))
                return false;
        return true;
    case Kind::NoHyphens:
        return !n.label.contains(QLatin1Char('-'));
    case Kind::Contains:
        return n.label.contains(value);
    case Kind::Starts:
        return n.label.startsWith(value);
    case Kind::Ends:
        return n.label.endsWith(value);
    case Kind::Pattern: {
        if (n.label.size() != value.size())
            return false;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar p = value.at(i);
            const QChar c = n.label.at(i);
            bool ok;
            if (p == QLatin1Char('C'))
                ok = isAsciiLetter(c) && !isVowel(c);
            else if (p == QLatin1Char('V'))
                ok = isAsciiLetter(c) && isVowel(c);
            else if (p == QLatin1Char('L'))
                ok = isAsciiLetter(c);
            else if (p == QLatin1Char('N'))
                ok = isDigit(c);
            else
                ok = c == p.toLower();
            if (!ok)
                return false;
        }
        return true;
    }
    case Kind::Regex: {
        const QByteArray bytes = n.name.toLatin1();
        return re2::RE2::PartialMatch(re2::StringPiece(bytes.constData(), bytes.size()), *regex);
    }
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
                term->value = word.toLower();
            }
        } else if (key == QStringLiteral("tld")) {
            term->kind = Kind::Tld;
            for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QString tld = part.trimmed().toLower();
                if (tld.startsWith(QLatin1Char('.')))
                    tld.remove(0, 1);
                if (!tld.isEmpty())
                    term->values.append(tld);
            }
            if (term->values.isEmpty())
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
            term->value = value.toLower();
            if (term->value.isEmpty())
                return refuse(raw, QStringLiteral("needs a text to look for"));
        } else if (key == QStringLiteral("pattern")) {
            term->kind = Kind::Pattern;
            term->value = value;
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a pattern such as CVCV"));
        } else if (key == QStringLiteral("re")) {
            term->kind = Kind::Regex;
            if (value.isEmpty())
                return refuse(raw, QStringLiteral("needs a regular expression"));
            re2::RE2::Options options;
            options.set_case_sensitive(false);
            options.set_encoding(re2::RE2::Options::EncodingLatin1);
            options.set_log_errors(false);
            const QByteArray pattern = value.toLatin1();
            term->regex = std::make_unique<re2::RE2>(
                re2::StringPiece(pattern.constData(), pattern.size()), options);
            if (!term->regex->ok())
                return refuse(raw, QStringLiteral("is no regular expression: ") +
                                       QString::fromStdString(term->regex->error()));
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
    if (!m_needsParts) {
        // re: reads the whole name only, and ignores letter case itself.
        const QByteArray bytes = name.toLatin1();
        const re2::StringPiece piece(bytes.constData(), bytes.size());
        for (const auto &term : m_terms) {
            if (re2::RE2::PartialMatch(piece, *term->regex) == term->negated)
                return false;
        }
        return true;
    }
    const NameParts parts(name, suffixes);
    return matches(parts);
}
