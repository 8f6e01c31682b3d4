#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_set>

// English words by how common they are: SCOWL's lists (Debian's scowl),
// English and American spellings, every list up to a size (10 the most
// common words, 50 the default, 95 the rarest), entries of ASCII letters
// only, two letters or more, lower-cased. Each size is read once, at first
// use, and never changed after.
class WordList
{
public:
    static inline const QString kFolder = QStringLiteral("/usr/share/dict/scowl");
    static constexpr int kDefaultSize = 50;
    // The sizes SCOWL has.
    static constexpr int kSizes[] = {10, 20, 35, 40, 50, 55, 60, 70, 80, 95};

    // The list up to size (one of kSizes), or null with the reason when it
    // cannot be read.
    static const WordList *get(int size, QString *error);
    static const WordList *get(QString *error) { return get(kDefaultSize, error); }
    // A list read from one file, for tests.
    static WordList read(const QString &path, QString *error);

    // Words are lower-case ASCII; text is a lower-cased label's bytes.
    bool contains(std::string_view word) const { return m_words.count(std::string(word)) != 0; }
    // Two words of the list joined, each of three letters or more: two-letter
    // entries ("ah", "jr") would make nearly any short label two words.
    bool isTwoWords(std::string_view text) const;
    size_t size() const { return m_words.size(); }
    const std::unordered_set<std::string> &words() const { return m_words; }

private:
    void add(const QString &path, QString *error);

    std::unordered_set<std::string> m_words;
};
