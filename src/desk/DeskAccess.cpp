/*
 * Finds whose token a request shows, and makes new tokens with their settings entries. personOf
 * and entryOf both hash the token's text as newToken returns it, not the random bytes beneath;
 * hashing anything else in one of them would leave new entries unmatched.
 */
#include "DeskAccess.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

QString DeskAccess::personOf(const QByteArray &token) const
{
    if (token.isEmpty())
        return QString();
    const QByteArray shown = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    const QString *found = nullptr;
    for (const Settings::DeskToken &entry : m_tokens) {
        // A hash of another length starts at 1 and so cannot match, even if its bytes agree as far
        // as they go. The loop runs over the shown hash's 32 bytes whatever the entry's size.
        unsigned char difference = entry.sha256.size() == shown.size() ? 0 : 1;
        for (qsizetype i = 0; i < shown.size(); ++i)
            difference |= static_cast<unsigned char>(
                shown.at(i) ^ (i < entry.sha256.size() ? entry.sha256.at(i) : 0));
        // No early way out: every entry costs the same.
        if (difference == 0 && !found)
            found = &entry.person;
    }
    return found ? *found : QString();
}

bool DeskAccess::holds(const QString &person, const QByteArray &sha256) const
{
    return std::any_of(m_tokens.begin(), m_tokens.end(), [&](const Settings::DeskToken &entry) {
        return entry.person == person && entry.sha256 == sha256;
    });
}

QByteArray DeskAccess::newToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()),
                           static_cast<qsizetype>(sizeof words));
    // 32 bytes give 43 characters once the one trailing equals sign is dropped.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString DeskAccess::entryOf(const QString &person, const QByteArray &token)
{
    return Settings::deskTokenEntry(
        {person, QCryptographicHash::hash(token, QCryptographicHash::Sha256)});
}
