#include "WatchList.h"

WatchList::WatchList(const QStringList &terms)
{
    for (const QString &raw : terms) {
        const QString term = raw.trimmed().toLower();
        if (!term.isEmpty() && !term.startsWith(QLatin1Char('#')))
            m_terms.append(term);
    }
}

QString WatchList::howText(How how)
{
    switch (how) {
    case How::LookAlike:
        return QStringLiteral("lookalike");
    case How::Typo:
        return QStringLiteral("typo");
    case How::Contains:
        break;
    }
    return QStringLiteral("contains");
}

QString WatchList::readLookAlikes(QStringView label)
{
    QString read;
    read.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        const QChar next = i + 1 < label.size() ? label.at(i + 1) : QChar();
        if (c == QLatin1Char('r') && next == QLatin1Char('n')) {
            read += QLatin1Char('m');
            ++i;
        } else if (c == QLatin1Char('v') && next == QLatin1Char('v')) {
            read += QLatin1Char('w');
            ++i;
        } else if (c == QLatin1Char('0')) {
            read += QLatin1Char('o');
        } else if (c == QLatin1Char('1')) {
            read += QLatin1Char('l');
        } else if (c == QLatin1Char('3')) {
            read += QLatin1Char('e');
        } else if (c == QLatin1Char('5')) {
            read += QLatin1Char('s');
        } else {
            read += c;
        }
    }
    return read;
}

bool WatchList::oneTypoApart(QStringView text, QStringView term)
{
    const qsizetype n = text.size();
    const qsizetype m = term.size();
    if (n == m) {
        qsizetype first = -1;
        int differences = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (text.at(i) != term.at(i)) {
                if (++differences > 2)
                    return false;
                if (first < 0)
                    first = i;
            }
        }
        if (differences == 1)
            return true; // one letter changed
        // Two neighbours swapped.
        return differences == 2 && first + 1 < n && text.at(first) == term.at(first + 1) &&
               text.at(first + 1) == term.at(first);
    }
    if (n != m + 1 && m != n + 1)
        return false;
    // One letter added (or missing): the longer without one letter is the
    // shorter.
    const QStringView longer = n > m ? text : term;
    const QStringView shorter = n > m ? term : text;
    qsizetype i = 0;
    while (i < shorter.size() && longer.at(i) == shorter.at(i))
        ++i;
    return longer.mid(i + 1) == shorter.mid(i);
}

std::optional<WatchList::Hit> WatchList::hit(QStringView label) const
{
    const QString lower = label.toString().toLower();
    QString lookAlikes;
    QStringList parts;
    for (const QString &term : m_terms) {
        if (lower.contains(term))
            return Hit{term, How::Contains};
        if (lookAlikes.isNull())
            lookAlikes = readLookAlikes(lower);
        if (lookAlikes.contains(term))
            return Hit{term, How::LookAlike};
        if (oneTypoApart(lower, term))
            return Hit{term, How::Typo};
        if (lower.contains(QLatin1Char('-'))) {
            if (parts.isEmpty())
                parts = lower.split(QLatin1Char('-'), Qt::SkipEmptyParts);
            for (const QString &part : parts)
                if (oneTypoApart(part, term))
                    return Hit{term, How::Typo};
        }
    }
    return std::nullopt;
}
