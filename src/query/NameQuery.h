#pragma once

// Query flow: a query text is parsed once into terms (NameQuery::parse),
// refused whole with a message naming the bad term; each name is then taken
// apart once (NameParts, through the public suffix list) and every term
// must hold for it. The export, watch and the Finder all start here; no
// other place knows what a term means.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2
{
class RE2;
}
class PublicSuffix;
struct FateIndex;
class WordList;

// Latin-1 lower case, as QString::toLower has it for the characters a day
// database holds (one byte each).
inline char lowerLatin1(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 0xc0 && u <= 0xde && u != 0xd7)
               ? static_cast<char>(u + 0x20)
               : c;
}

// A name's bytes lower-cased in place: ASCII capitals always, the Latin-1
// capitals (one byte a character) only where the bytes are no UTF-8. A site
// that sends UTF-8 sends lead bytes in the Latin-1 capitals' range, and
// lowering one would make another character of it.
void lowerNameBytes(std::string &bytes);
// The name as its lower-cased bytes (characters beyond one byte as '?').
std::string loweredName(QStringView name);

// A name taken apart for matching: its bytes (one per character, as a day
// database holds them) lower-cased, its label and its TLD.
class NameParts
{
public:
    std::string_view name;  // lower-cased
    std::string_view label; // what stands before the TLD, without the dot
    std::string_view tld;   // the public suffix, or the last part

    NameParts(const QString &original, PublicSuffix &suffixes);
    // A name already lower-cased whose TLD is its last tldLength bytes, and
    // what its label is made of when that is known (labelFacts).
    NameParts(std::string_view lowerName, size_t tldLength, std::uint8_t facts = 0)
        : labelFacts(facts)
    {
        split(lowerName, tldLength);
    }
    // The same, from a keeper of names that worked out the Unicode forms
    // before (forms: null when the name is its own Unicode form).
    struct UnicodeForms;
    NameParts(std::string_view lowerName, size_t tldLength, std::uint8_t facts,
              const UnicodeForms *forms)
        : labelFacts(facts), m_given(forms), m_formsKnown(true)
    {
        split(lowerName, tldLength);
    }

    // What a label is made of, worked out once where names are kept for
    // many searches: the terms letters, digits, nodigits and nohyphens then
    // read one byte instead of the label.
    enum Fact : std::uint8_t {
        Known = 1,
        OnlyLetters = 2, // ASCII letters only, and at least one
        OnlyDigits = 4,  // digits only, and at least one
        HasDigit = 8,
        HasHyphen = 16,
        HasUnicodeForm = 32, // of the whole name, set whatever else is known
    };
    static std::uint8_t factsOf(std::string_view label);
    std::uint8_t labelFacts = 0;
    NameParts(const NameParts &) = delete;
    NameParts &operator=(const NameParts &) = delete;

    QString labelText() const;
    QString tldText() const;

    // The name and its label as people read them (A-labels decoded, UTF-8
    // bytes read as UTF-8), lower-case, in UTF-8.
    struct UnicodeForms {
        std::string name;
        std::string label;
    };
    static UnicodeForms unicodeFormsOf(std::string_view lowerName, std::string_view lowerLabel);
    // The Unicode forms where they can differ from the bytes (none for a
    // plain ASCII name): as the keeper of the names gave them, or worked out
    // once when a term first asks.
    const UnicodeForms *unicodeForms() const;

private:
    void split(std::string_view lowerName, size_t tldLength)
    {
        name = lowerName;
        if (tldLength == 0 && (lowerName.empty() || lowerName.back() != '.')) {
            label = lowerName;
            return;
        }
        label = lowerName.substr(0, lowerName.size() - tldLength - 1);
        tld = lowerName.substr(lowerName.size() - tldLength);
    }
    std::string m_lowered;
    const UnicodeForms *m_given = nullptr;
    bool m_formsKnown = false;
    mutable std::unique_ptr<UnicodeForms> m_worked;
};

// The word of words that typed most likely meant: one it begins with, else
// the nearest within two edits; empty when none is near.
QString nearestWord(const QString &typed, const QStringList &words);

class NameQuery
{
public:
    // Terms separated by blanks, all of which must hold; a leading '-'
    // negates a term. Nothing with the message when a term cannot be read.
    static std::optional<NameQuery> parse(const QString &text, QString *error);

    bool matches(const NameParts &name) const;
    bool matches(const QString &name, PublicSuffix &suffixes) const;
    // A name's bytes (one per character), lower-cased into lowered first.
    bool matches(std::string_view name, PublicSuffix &suffixes, std::string &lowered) const;
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_terms.empty(); }
    // What a form of controls shows of a query: the first of each plain term
    // (never negated) and, as typed, every other term. Written back to text
    // by text().
    static constexpr int kControlLength = 63; // the longest label a DNS name has
    struct Controls {
        QString tlds;  // tld:, as typed after the colon
        int least = 0; // len:, 0 for none
        int most = 0;  // 0 for none
        bool letters = false;
        bool noDigits = false;
        bool noHyphens = false;
        QString contains;   // contains:
        QString fate;       // fate:, one fate only
        QStringList others; // every other term, as typed
        QString text() const;
    };
    Controls controls() const;

    // The query as a condition on a table of names (for the archive): the
    // columns it reads, and the condition with its parameters ($n from
    // firstParameter on). Every name the query keeps meets the condition;
    // terms that SQL cannot say alike (word, twowords, a regular expression
    // beyond what both engines read the same) are left out of it, so the
    // rows must still be matched here. regexes are the patterns given to
    // the server, to be checked there before use.
    struct SqlColumns {
        QString name;        // the name as stored
        QString label;       // the label, lower-cased
        QString tld;         // the TLD, lower-cased
        QString labelLength; // the label's length
        // The name's last fate as its query word, and its drop day (null
        // where it has none); empty where the fates are not beside the
        // names, so fate: and drops: are matched here.
        QString fate;
        QString dropDay;
    };
    struct SqlFilter {
        QString condition; // "TRUE" when nothing can be said
        // The same condition in two parts that an index serves each: for
        // names without an A-label (strpos(label, 'xn--') = 0), and for
        // names with one, which text terms match as people read them here.
        // readFormsApart is false when no term reads them apart.
        QString plainCondition;
        QString readFormCondition;
        bool readFormsApart = false;
        // Whether plainCondition keeps exactly the names the query keeps,
        // of those that read as their bytes (no A-label, nothing beyond
        // ASCII): every term said, none only in part.
        bool exact = true;
        QStringList parameters;
        QStringList regexes;
        QStringList regexTerms; // the terms the regexes come from
    };
    SqlFilter sqlFilter(const SqlColumns &columns, int firstParameter) const;

    // Whether any term reads a name's fate (fate:, drops:), and the fates
    // those terms read (none: no name has a fate).
    bool needsFates() const { return m_needsFates; }
    void setFates(std::shared_ptr<const FateIndex> fates) { m_fates = std::move(fates); }
    bool hasFates() const { return m_fates != nullptr; }
    // Whether only a name with a fate can be kept (a fate: or drops: term
    // that is not negated).
    bool keepsOnlyNamesWithFates() const;
    // Whether every term reads the fate only (fate:, drops:).
    bool readsOnlyFates() const;

    // The days a query reads: the listing's (without a zone: term), or the
    // names zones gained (zone:added) or lost (zone:removed); -zone:added
    // reads every other kind. A mask of DaySources.
    enum DaySources : unsigned { Listed = 1, ZoneAdded = 2, ZoneRemoved = 4 };
    unsigned daySources() const { return m_daySources; }
    // A query that keeps every name of these kinds of day.
    static NameQuery everyNameOf(unsigned sources)
    {
        NameQuery query;
        query.m_daySources = sources;
        return query;
    }
    bool hasZoneTerm() const { return m_zoneTerm; }

    // Whether any term reads the label or the TLD; a query of whole-name
    // terms only (re:) never needs a name taken apart.
    bool needsParts() const { return m_needsParts; }

    // A regular expression that every kept name matches, written so it can
    // run over many lower-cased names at once, one a line (as grep does):
    // each match it finds starts on the line of a name to check; a line
    // without one holds no kept name. Null when the query has none.
    const re2::RE2 *lineRegex() const;

private:
    struct Term;
    std::vector<std::shared_ptr<const Term>> m_terms;
    QString m_text;
    std::shared_ptr<const FateIndex> m_fates;
    bool m_needsParts = false;
    bool m_needsFates = false;
    unsigned m_daySources = Listed;
    bool m_zoneTerm = false;
};
