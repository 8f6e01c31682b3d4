/*
 * Builds sets of lower-case English words from SCOWL's files and tells whether a text is two of
 * them joined. The sets of the standard sizes live in static slots, each filled once however many
 * threads ask, and the outcome, list or error, then stays for the life of the process. A list read
 * from a single file passes the same line filter but belongs to its caller.
 */
#include "WordList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <mutex>

const WordList *WordList::get(int size, QString *error)
{
    struct Loaded {
        std::once_flag once;
        WordList list;
        QString error;
    };
    static Loaded loaded[std::size(kSizes)];
    const auto *at = std::find(std::begin(kSizes), std::end(kSizes), size);
    if (at == std::end(kSizes)) {
        if (error)
            *error = QStringLiteral("SCOWL has no list of size %1").arg(size);
        return nullptr;
    }
    // Size 35 is third in kSizes, so it takes slot 2 and gathers both spellings of 10, 20 and 35:
    // six files.
    Loaded &one = loaded[at - std::begin(kSizes)];
    std::call_once(one.once, [&one, at] {
        for (const int *s = std::begin(kSizes); s <= at; ++s)
            for (const char *kind : {"english-words", "american-words"}) {
                const QString path = QDir(kFolder).filePath(
                    QStringLiteral("%1.%2").arg(QLatin1String(kind)).arg(*s));
                // A missing file is passed over, but one that exists and cannot be opened refuses
                // the whole size, whatever words the others gave.
                if (QFile::exists(path))
                    one.list.add(path, &one.error);
            }
        if (one.list.m_words.empty() && one.error.isEmpty())
            one.error = QStringLiteral("the word lists in %1 cannot be read; install the package "
                                       "scowl")
                            .arg(kFolder);
    });
    if (!one.error.isEmpty()) {
        if (error)
            *error = one.error;
        return nullptr;
    }
    return &one.list;
}

WordList WordList::read(const QString &path, QString *error)
{
    WordList list;
    list.add(path, error);
    if (list.m_words.empty() && error && error->isEmpty())
        *error = QStringLiteral("the word list %1 holds no words").arg(path);
    return list;
}

void WordList::add(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the word list %1 cannot be read (%2)")
                         .arg(path, file.errorString());
        return;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.size() < 2)
            continue;
        bool letters = true;
        for (const char c : line)
            letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        // A line with any other character, such as "don't", is dropped whole.
        if (letters)
            m_words.insert(line.toLower().toStdString());
    }
}

bool WordList::isTwoWords(std::string_view text) const
{
    // Six letters allow one split, 3 and 3; fewer allow none. Adding 3 to split, not taking it
    // from size(), keeps a short text from wrapping below zero.
    for (size_t split = 3; split + 3 <= text.size(); ++split) {
        if (contains(text.substr(0, split)) && contains(text.substr(split)))
            return true;
    }
    return false;
}
