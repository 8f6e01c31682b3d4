#include "WordList.h"

#include <QFile>

const WordList *WordList::get(QString *error)
{
    struct Loaded {
        WordList list;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded result;
        result.list = read(kPath, &result.error);
        return result;
    }();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.list;
}

WordList WordList::read(const QString &path, QString *error)
{
    WordList list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the word list %1 cannot be read (%2); install the package "
                                    "wamerican")
                         .arg(path, file.errorString());
        return list;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.size() < 2)
            continue;
        bool letters = true;
        for (const char c : line)
            letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (letters)
            list.m_words.insert(line.toLower().toStdString());
    }
    if (list.m_words.empty() && error)
        *error = QStringLiteral("the word list %1 holds no words").arg(path);
    return list;
}

bool WordList::isTwoWords(std::string_view text) const
{
    for (size_t split = 2; split + 2 <= text.size(); ++split) {
        if (contains(text.substr(0, split)) && contains(text.substr(split)))
            return true;
    }
    return false;
}
