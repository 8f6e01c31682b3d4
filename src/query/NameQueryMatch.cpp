// Holding names against the terms.

#include "CompiledPatterns.h"
#include "NameForms.h"
#include "NameQueryTerm.h"
#include "PublicSuffix.h"
#include "WordList.h"

#include <algorithm>
#include <string>

using namespace queryterms;

// Holds one name against a query's terms. A string given to matches is lower-cased, cut into label
// and TLD with the help of PublicSuffix, and passed on as NameParts to the overload that asks
// holds of the terms in turn. They are joined by AND: the first term that fails ends the search.
// holds leaves negated to that loop, so its false means "does not hold", which a negated term then
// accepts. Apart from this, lineRegex hands out a pattern for text with one name a line, compiled
// at the first request.
bool NameQuery::Term::holds(const NameParts &n, const FateIndex *fates) const
{
    switch (kind) {
    case Kind::Fate:
    case Kind::DropsOn: {
        if (!fates)
            return false;
        const auto found = fates->byName.find(std::string(n.name));
        if (found == fates->byName.end())
            return false;
        // The values are fate numbers written as decimal text, so the enum's number is turned into
        // text before the comparison.
        if (kind == Kind::Fate)
            return std::find(values.begin(), values.end(),
                             std::to_string(static_cast<int>(found->second.fate))) != values.end();
        // A name without a valid day fails even when both bounds are open (least 0, most -1).
        const QDate day = found->second.dropDay;
        return day.isValid() && day.toJulianDay() >= least &&
               (most < 0 || day.toJulianDay() <= most);
    }
    case Kind::Tld:
        for (const std::string &tld : values)
            if (n.tld == tld)
                return true;
        return false;
    case Kind::Length: {
        // The bytes' length bounds the read one from above: a label too
        // short in bytes is too short read.
        if (n.label.size() < static_cast<size_t>(least))
            return false;
        // Only the lower bound can be settled from the bytes: a label with more than most bytes
        // may still read short enough.
        const int length = readLabelLength(n.label);
        return length >= least && (most < 0 || length <= most);
    }
    case Kind::Letters:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::OnlyLetters) != 0;
        // The loop would accept an empty label, having nothing to refuse; the server's '^[a-z]+$'
        // refuses one too.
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
        // Unlike Letters and Digits, an empty label passes here.
        for (const char c : n.label)
            if (isDigit(c))
                return false;
        return true;
    case Kind::NoHyphens:
        if (n.labelFacts & NameParts::Known)
            return (n.labelFacts & NameParts::HasHyphen) == 0;
        return n.label.find('-') == std::string_view::npos;
    case Kind::Contains:
    case Kind::Starts:
    case Kind::Ends: {
        const auto holdsText = [this](std::string_view label, const std::string &text) {
            if (kind == Kind::Contains)
                return label.find(text) != std::string_view::npos;
            if (kind == Kind::Starts)
                return label.substr(0, text.size()) == text;
            // The size test must come first: for label "ab" and text "abc", 2 - 3 wraps around as
            // size_t and substr would throw.
            return label.size() >= text.size() && label.substr(label.size() - text.size()) == text;
        };
        if (holdsText(n.label, value))
            return true;
        // As people read the name: bytes a site sent as UTF-8 are UTF-8,
        // and an A-label reads as its Unicode form.
        const NameParts::UnicodeForms *forms = n.unicodeForms();
        return forms && holdsText(forms->label, unicodeValue.empty() ? value : unicodeValue);
    }
    case Kind::Script: {
        const NameParts::UnicodeForms *forms = n.unicodeForms();
        const QString label = forms ? QString::fromStdString(forms->label) : fromLatin1(n.label);
        return scriptOf(label).toStdString() == unicodeValue;
    }
    case Kind::Pattern: {
        // Equal sizes keep n.label[i] in range below.
        if (n.label.size() != value.size())
            return false;
        for (size_t i = 0; i < value.size(); ++i) {
            const char p = value[i];
            const char c = n.label[i];
            bool ok;
            // Capital C, V, L and N are classes, anything else stands for itself: "CVCN" holds
            // "pet4" but not "eat4". As isVowel leaves out y, C takes it.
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
    case Kind::Regex: {
        // The bytes as stored (a pattern within Latin-1), then the name as
        // people read it.
        if (regex && re2::RE2::PartialMatch(re2::StringPiece(n.name.data(), n.name.size()), *regex))
            return true;
        // Without a Unicode form, unicodeRegex reads the stored bytes, but only when regex is
        // null; otherwise the bytes have already been tried.
        const NameParts::UnicodeForms *forms = n.unicodeForms();
        if (!forms)
            return !regex && re2::RE2::PartialMatch(re2::StringPiece(n.name.data(), n.name.size()),
                                                    *unicodeRegex);
        return re2::RE2::PartialMatch(re2::StringPiece(forms->name.data(), forms->name.size()),
                                      *unicodeRegex);
    }
    case Kind::Word:
        return words && words->contains(n.label);
    case Kind::TwoWords:
        return words && words->isTwoWords(n.label);
    }
    return false;
}

bool NameQuery::matches(const NameParts &name) const
{
    for (const auto &term : m_terms) {
        // Equality rejects both ways: a plain term that does not hold, and a negated one that
        // does.
        if (term->holds(name, m_fates.get()) == term->negated)
            return false;
    }
    return true;
}

bool NameQuery::matches(const QString &name, PublicSuffix &suffixes) const
{
    if (m_terms.empty())
        return true;
    std::string lowered = loweredName(name);
    // The view points into lowered itself, which tells the overload that the copy and the
    // lower-casing are done.
    return matches(std::string_view(lowered), suffixes, lowered);
}

bool NameQuery::matches(std::string_view name, PublicSuffix &suffixes, std::string &lowered) const
{
    if (m_terms.empty())
        return true;
    // The same address counts as already lower-cased, so a caller passing its own buffer must
    // lower it first.
    if (name.data() != lowered.data()) {
        lowered.assign(name);
        lowerNameBytes(lowered);
    }
    // re: alone reads the whole name only; the TLD is not worked out.
    return matches(NameParts(lowered, m_needsParts ? suffixes.tldLength(lowered) : 0));
}

const re2::RE2 *NameQuery::Term::lineRegex() const
{
    if (linePattern.empty())
        return nullptr;
    // A failed compile also uses up the flag: the result stays null and is not tried again.
    std::call_once(m_lineCompiled, [this] {
        auto lines = CompiledPatterns::compiled(linePattern, CompiledPatterns::Encoding::Latin1);
        if (lines->ok())
            m_lineRegex = std::move(lines);
    });
    return m_lineRegex.get();
}

const re2::RE2 *NameQuery::lineRegex() const
{
    // The first term with a usable pattern wins; the pointer is owned by that term.
    for (const auto &term : m_terms)
        if (const re2::RE2 *lines = term->lineRegex())
            return lines;
    return nullptr;
}
