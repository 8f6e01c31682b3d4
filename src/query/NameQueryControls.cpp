// The terms as the Finder's controls show them.

#include "NameQueryTerm.h"

using namespace queryterms;

// Sorts each term into the control that can show it and lets the rest fall through to others.
// Together with text() this makes a round trip: a term no control can hold is kept as typed, so it
// is not lost when the form is written back.
NameQuery::Controls NameQuery::controls() const
{
    Controls shown;
    bool tld = false;
    bool length = false;
    bool contains = false;
    bool fate = false;
    using Kind = Term::Kind;
    // In the order they were typed, not the order they are asked in.
    std::vector<std::shared_ptr<const Term>> typedOrder = m_terms;
    std::sort(typedOrder.begin(), typedOrder.end(),
              [](const auto &a, const auto &b) { return a->position < b->position; });
    for (const auto &term : typedOrder) {
        const QString &typed = term->typed;
        const qsizetype colon = typed.indexOf(QLatin1Char(':'));
        // Without a colon after its first character, a Contains term goes to others, so its
        // spelling survives.
        const bool keyed = colon > 0;
        if (term->negated) {
            shown.others.append(typed);
        } else if (term->kind == Kind::Tld && !tld) {
            shown.tlds = typed.mid(colon + 1);
            // An open upper bound (most below 0) passes this test too; a bound above 63 sends the
            // whole term to others.
            tld = true;
        } else if (term->kind == Kind::Length && !length && term->least <= kControlLength &&
                   term->most <= kControlLength) {
            shown.least = term->least;
            shown.most = term->most < 0 ? 0 : term->most;
            length = true;
        } else if (term->kind == Kind::Letters) {
            // These three flags have no guard: a repeated term is absorbed here, not added to
            // others.
            shown.letters = true;
        } else if (term->kind == Kind::NoDigits) {
            shown.noDigits = true;
        } else if (term->kind == Kind::NoHyphens) {
            shown.noHyphens = true;
        } else if (term->kind == Kind::Contains && keyed && !contains) {
            shown.contains = typed.mid(colon + 1);
            contains = true;
        } else if (term->kind == Kind::Fate && !fate && !typed.contains(QLatin1Char(','))) {
            shown.fate = typed.mid(colon + 1).trimmed().toLower();
            fate = true;
        } else {
            shown.others.append(typed);
        }
    }
    return shown;
}

// Writes the controls in a fixed order, others last, so the order typed may change.
QString NameQuery::Controls::text() const
{
    QStringList terms;
    // Blanks separate terms, so "com, net" must become "com,net" to stay one term.
    const QString tld = QString(tlds).remove(QLatin1Char(' '));
    if (!tld.isEmpty())
        terms.append(QStringLiteral("tld:") + tld);
    if (least > 0 || most > 0) {
        // Equal bounds 5 and 5 give "len:5", 3 and 0 give "len:3..", 0 and 8 give "len:..8".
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
    if (!fate.isEmpty())
        terms.append(QStringLiteral("fate:") + fate);
    terms.append(others);
    return terms.join(QLatin1Char(' '));
}
