#pragma once

#include "DeskAccess.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// Who is signed in. Signing in with a token makes a session: a random
// identifier, the only thing the browser's cookie holds, which the desk maps
// to the person and their token's hash. Signing out ends it; so does its
// age, and so does the token's entry leaving the settings (setAccess), so
// a person removed is out without a restart. Any thread may ask.
class DeskSessions
{
public:
    explicit DeskSessions(DeskAccess access) : m_access(std::move(access)) {}

    bool isOpen() const;
    // The person whose token this is; empty when it is nobody's.
    QString personOfToken(const QByteArray &token) const;
    // The person whose session this identifier names; empty when none.
    QString personOfSession(const QByteArray &identifier);
    // A new session for the token's person (person gets who), or empty when
    // the token is nobody's.
    QByteArray signIn(const QByteArray &token, QString *person);
    void signOut(const QByteArray &identifier);
    // The tokens from now on; the sessions of tokens no longer listed end.
    void setAccess(DeskAccess access);
    std::size_t sessions() const;

    // How long a session lasts, and its cookie.
    static constexpr std::chrono::hours kLongest{24 * 30};

private:
    struct Session {
        QString person;
        QByteArray tokenHash;
        std::chrono::steady_clock::time_point began;
    };
    // Sessions are found by their identifier's hash: the identifiers
    // themselves are kept nowhere.
    static std::string keyOf(const QByteArray &identifier);

    mutable std::mutex m_lock;
    DeskAccess m_access;
    std::unordered_map<std::string, Session> m_sessions;
};
