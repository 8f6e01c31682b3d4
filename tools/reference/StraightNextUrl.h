#pragma once

#include <QString>

#include <optional>

// The next-page search written the straight way, rewriting a copy of the page
// in place: the reference that the one-pass search must agree with, in the
// tests and in the fuzzer.
inline std::optional<QString> straightNextUrl(QString page)
{
    const QString shortNav =
        QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href=");
    const QString longNav =
        QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td><a href=");
    qsizetype k = page.indexOf(shortNav);
    if (k < 0) {
        const bool found = page.indexOf(longNav) >= 0;
        page.replace(QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>"),
                     QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;"));
        // The long marker found has become a short one where it stands in
        // the rewritten page; no short marker stood before it.
        k = found ? page.indexOf(shortNav) : -1;
    }
    if (k < 0)
        return std::nullopt;
    const qsizetype e = page.indexOf(QStringLiteral(">&gt;&gt;&nbsp;&nbsp;next"), k);
    if (e < 0 || e - k - 56 < 0)
        return std::nullopt;
    const QString address = page.mid(k + 55, e - k - 56);
    for (const QChar c : address)
        if (c.unicode() <= 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return std::nullopt;
    return address;
}
