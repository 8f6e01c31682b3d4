#pragma once

// Query flow: a query text is parsed once into terms (NameQuery::parse),
// refused whole with a message naming the bad term; each name is then taken
// apart once (NameParts, through the public suffix list) and every term
// must hold for it. The export, watch and the Finder all start here; no
// other place knows what a term means.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace re2
{
class RE2;
}
class PublicSuffix;
class WordList;

// A name taken apart for matching: lower-cased, its label and its TLD.
struct NameParts {
    QString name;      // lower-cased
    QStringView label; // what stands before the TLD, without the dot
    QStringView tld;   // the public suffix, or the last part

    NameParts() = default;
    NameParts(const QString &original, PublicSuffix &suffixes);
    NameParts(const NameParts &) = delete;
    NameParts &operator=(const NameParts &) = delete;
};

class NameQuery
{
public:
    // Terms separated by blanks, all of which must hold; a leading '-'
    // negates a term. Nothing with the message when a term cannot be read.
    static std::optional<NameQuery> parse(const QString &text, QString *error);

    bool matches(const NameParts &name) const;
    bool matches(const QString &name, PublicSuffix &suffixes) const;
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_terms.empty(); }

private:
    struct Term;
    std::vector<std::shared_ptr<const Term>> m_terms;
    QString m_text;
    const WordList *m_words = nullptr;
    // Whether any term reads the label or the TLD; a query of whole-name
    // terms only (re:) never takes a name apart.
    bool m_needsParts = false;
};
