// The terms as a condition the archive's server can serve.

#include "NameQueryTerm.h"

#include <QDate>

using namespace queryterms;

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

bool NameQuery::keepsOnlyNamesWithFates() const
{
    for (const auto &term : m_terms)
        if (!term->negated && (term->kind == Term::Kind::Fate || term->kind == Term::Kind::DropsOn))
            return true;
    return false;
}

bool NameQuery::readsOnlyFates() const
{
    for (const auto &term : m_terms)
        if (term->kind != Term::Kind::Fate && term->kind != Term::Kind::DropsOn)
            return false;
    return !m_terms.empty();
}

NameQuery::SqlFilter NameQuery::sqlFilter(const SqlColumns &columns, int firstParameter) const
{
    SqlFilter filter;
    QStringList conditions;
    // Text terms as said of names without an A-label, and every other term.
    QStringList textConditions;
    QStringList otherConditions;
    const auto parameter = [&](const QString &value) {
        filter.parameters.append(value);
        return QStringLiteral("$%1").arg(firstParameter + filter.parameters.size() - 1);
    };
    using Kind = Term::Kind;
    for (const auto &term : m_terms) {
        QString condition;
        // A text beyond ASCII is matched here (the server holds a name's
        // bytes one a character, not as UTF-8).
        // A pattern is said by its length only, a regular expression as the
        // other engine reads it: neither exactly.
        if (term->kind == Kind::Pattern || term->kind == Kind::Regex)
            filter.exact = false;
        if (!term->unicodeValue.empty() && term->kind != Kind::Script) {
            filter.exact = false;
            continue;
        }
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
        case Kind::Length: {
            // The server counts a label's bytes (its characters, one a
            // byte); a label that reads otherwise (an A-label, UTF-8) is
            // shorter read, so it is kept here and measured by the program.
            QString bytes =
                term->most < 0
                    ? QStringLiteral("%1 >= %2").arg(columns.labelLength).arg(term->least)
                    : QStringLiteral("%1 BETWEEN %2 AND %3")
                          .arg(columns.labelLength)
                          .arg(term->least)
                          .arg(term->most);
            if (term->negated)
                bytes = QStringLiteral("NOT (%1)").arg(bytes);
            conditions.append(QStringLiteral("(%1 OR strpos(%2, 'xn--') > 0 OR "
                                             "octet_length(%2) > char_length(%2))")
                                  .arg(bytes, columns.label));
            otherConditions.append(conditions.last());
            continue;
        }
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
        case Kind::Fate: {
            if (columns.fate.isEmpty())
                break;
            // A fate word the program does not know reads as unknown.
            QStringList named;
            bool unknown = false;
            for (const std::string &value : term->values) {
                const FateKind kind = fateOfNumber(std::stoi(value));
                unknown = unknown || kind == FateKind::Unknown;
                named.append(
                    QStringLiteral("'%1'").arg(QLatin1String(fateWordsOf(kind).queryWord)));
            }
            QStringList every;
            for (const FateWords &words : kFateWords)
                if (words.kind != FateKind::Unknown)
                    every.append(QStringLiteral("'%1'").arg(QLatin1String(words.queryWord)));
            // A name without a fate holds no fate term (null reads false).
            condition = QStringLiteral("coalesce(%1 IN (%2)%3, false)")
                            .arg(columns.fate, named.join(QStringLiteral(", ")),
                                 unknown ? QStringLiteral(" OR %1 NOT IN (%2)")
                                               .arg(columns.fate, every.join(QStringLiteral(", ")))
                                         : QString());
            break;
        }
        case Kind::DropsOn: {
            if (columns.dropDay.isEmpty())
                break;
            // A bound left open is none (least 0, most below 0).
            QStringList bounds;
            if (term->least > 0)
                bounds.append(QStringLiteral("%1 >= '%2'::date")
                                  .arg(columns.dropDay,
                                       QDate::fromJulianDay(term->least).toString(Qt::ISODate)));
            if (term->most >= 0)
                bounds.append(QStringLiteral("%1 <= '%2'::date")
                                  .arg(columns.dropDay,
                                       QDate::fromJulianDay(term->most).toString(Qt::ISODate)));
            condition = QStringLiteral("coalesce(%1, false)")
                            .arg(bounds.isEmpty() ? columns.dropDay + QStringLiteral(" IS NOT NULL")
                                                  : bounds.join(QStringLiteral(" AND ")));
            break;
        }
        case Kind::Script:
        case Kind::Word:
        case Kind::TwoWords:
            // The server knows no words: matched here.
            break;
        }
        // Text terms also hold the Unicode form of a name: a name with an
        // A-label, or one sent as UTF-8 for a term beyond ASCII, is matched
        // here. The archive keeps a partial index of exactly the rows
        // strpos(label, 'xn--') > 0 holds, so the server reads those and the
        // term's own matches, not the days' every name: keep the two alike.
        if (!condition.isEmpty() && !term->negated &&
            (term->kind == Kind::Contains || term->kind == Kind::Starts ||
             term->kind == Kind::Ends)) {
            textConditions.append(condition);
            condition =
                QStringLiteral("(%1 OR strpos(%2, 'xn--') > 0)").arg(condition, columns.label);
            conditions.append(condition);
            continue;
        }
        // A pattern reads a name sent as UTF-8 character by character, not
        // byte by byte: such names are matched here too.
        if (!condition.isEmpty() && term->kind == Kind::Regex)
            condition = QStringLiteral("(%1 OR strpos(%2, 'xn--') > 0 OR octet_length(%2) > "
                                       "char_length(%2))")
                            .arg(condition, columns.name);
        if (condition.isEmpty()) {
            filter.exact = false;
            continue;
        }
        // A term said only in part (a pattern's length; a regular expression,
        // whose . the server lets match a line break too) cannot be negated.
        if (term->negated) {
            if (term->kind == Kind::Pattern || term->kind == Kind::Regex)
                continue;
            condition = QStringLiteral("NOT (%1)").arg(condition);
        }
        conditions.append(condition);
        otherConditions.append(condition);
    }
    const auto all = [](const QStringList &parts) {
        return parts.isEmpty() ? QStringLiteral("TRUE") : parts.join(QStringLiteral(" AND "));
    };
    filter.condition = all(conditions);
    filter.readFormsApart = !textConditions.isEmpty();
    filter.plainCondition = all(otherConditions + textConditions);
    filter.readFormCondition = all(otherConditions);
    return filter;
}
