#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_set>

// The words of the system's English word list (Debian's wamerican): its
// entries of ASCII letters only, two letters or more, lower-cased. Read once,
// at first use, and never changed after.
class WordList
{
public:
    static inline const QString kPath = QStringLiteral("/usr/share/dict/american-english");

    // The list, or null with the reason when it cannot be read.
    static const WordList *get(QString *error);
    // A list read from path, for tests.
    static WordList read(const QString &path, QString *error);

    // Words are lower-case ASCII; text is a lower-cased label's bytes.
    bool contains(std::string_view word) const { return m_words.count(std::string(word)) != 0; }
    // Two words of the list joined, each of two letters or more.
    bool isTwoWords(std::string_view text) const;
    size_t size() const { return m_words.size(); }

private:
    std::unordered_set<std::string> m_words;
};
