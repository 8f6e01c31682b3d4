#pragma once

// The terms of a query, shared by the parts of NameQuery alone: the grammar
// (NameQuery.cpp) makes them, the matching (NameQueryMatch.cpp) holds names
// against them, and the Finder's controls (NameQueryControls.cpp) and the
// archive's SQL (NameQuerySql.cpp) read them. Nothing outside the query
// includes this.

#include "FateIndex.h"
#include "NameQuery.h"

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace queryterms
{
// Names are lower-cased before any term reads them.
inline bool isAsciiLetter(char c)
{
    return c >= 'a' && c <= 'z';
}
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool isVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}
inline std::string latin1Lowered(QStringView text)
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
inline std::string termBytes(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toLower().toStdString();
    return latin1Lowered(text);
}
inline QString fromLatin1(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace queryterms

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
        TwoWords,
        Script, // script: the label's script (unicodeValue)
        Fate,   // fate: one of values
        DropsOn // drops: a day or a range of days (as Julian days)
    };
    Kind kind = Kind::Contains;
    bool negated = false;
    QString typed;                   // the term as the query gave it
    int position = 0;                // where it stood in the query
    std::vector<std::string> values; // tld: the suffixes
    std::string value;               // contains, starts, ends (lower-cased); pattern
    int least = 0;
    int most = -1;
    // Compiled once a process for each pattern (CompiledPatterns).
    std::shared_ptr<const re2::RE2> regex;        // over the bytes; null beyond Latin-1
    std::shared_ptr<const re2::RE2> unicodeRegex; // in UTF-8, over the Unicode form
    // "(?m)" and the pattern where it may run over many names, one a line
    // (empty otherwise): compiled only when a reader of whole days asks.
    std::string linePattern;
    const re2::RE2 *lineRegex() const;
    const WordList *words = nullptr; // word and twowords: the list of their size
    // contains, starts, ends: the text as UTF-8 when it goes beyond ASCII
    // (for names a site sent as UTF-8, and Unicode forms); script: the
    // script's name.
    std::string unicodeValue;

    bool holds(const NameParts &n, const FateIndex *fates) const;

private:
    mutable std::once_flag m_lineCompiled;
    mutable std::shared_ptr<const re2::RE2> m_lineRegex;
};
