#pragma once

#include <QSet>
#include <QString>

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

    bool contains(QStringView word) const { return m_words.contains(word.toString()); }
    // Two words of the list joined, each of two letters or more.
    bool isTwoWords(QStringView text) const;
    qsizetype size() const { return m_words.size(); }

private:
    QSet<QString> m_words;
};
