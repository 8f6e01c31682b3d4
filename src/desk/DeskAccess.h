#pragma once

#include "settings/Settings.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Who may use the desk: the tokens of Desk/Tokens, kept as their SHA-256
// only. A token a request shows is hashed and held against every entry,
// each compared in full, so the time it takes tells nothing of how near a
// guess came. No entries: the desk is open (to this machine only).
class DeskAccess
{
public:
    DeskAccess() = default;
    explicit DeskAccess(std::vector<Settings::DeskToken> tokens) : m_tokens(std::move(tokens)) {}

    bool isOpen() const { return m_tokens.empty(); }
    // The person the token is of, or empty when it is nobody's.
    QString personOf(const QByteArray &token) const;
    // Whether person's entry of this token hash is among the tokens.
    bool holds(const QString &person, const QByteArray &sha256) const;

    // A new token: 32 random bytes from the system, as URL-safe Base64.
    static QByteArray newToken();
    // The Desk/Tokens entry for person and token.
    static QString entryOf(const QString &person, const QByteArray &token);

    // The cookie the login form sets.
    static constexpr const char *kCookie = "tarnwick_desk";

private:
    std::vector<Settings::DeskToken> m_tokens;
};
