/*
 * Maps random session identifiers to people, so that a token is needed only at signIn. signIn asks
 * m_access whose token it is and stores the person, the token's hash and the start;
 * personOfSession looks that up, and setAccess checks each stored pair against the new access. One
 * mutex guards m_access and m_sessions together and is not recursive, so a method holding it must
 * not call another that locks.
 */
#include "DeskSessions.h"

#include <QCryptographicHash>

bool DeskSessions::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_access.isOpen();
}

QString DeskSessions::personOfToken(const QByteArray &token) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_access.personOf(token);
}

// The key is the raw 32-byte digest, not hex, so it may hold zero bytes.
std::string DeskSessions::keyOf(const QByteArray &identifier)
{
    return QCryptographicHash::hash(identifier, QCryptographicHash::Sha256).toStdString();
}

QString DeskSessions::personOfSession(const QByteArray &identifier)
{
    if (identifier.isEmpty())
        return QString();
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_sessions.find(keyOf(identifier));
    if (found == m_sessions.end())
        return QString();
    // Age counts from signing in, not from the last use, and steady_clock keeps changes of the
    // wall clock out of it.
    if (std::chrono::steady_clock::now() - found->second.began > kLongest) {
        m_sessions.erase(found);
        return QString();
    }
    return found->second.person;
}

QByteArray DeskSessions::signIn(const QByteArray &token, QString *person)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    *person = m_access.personOf(token);
    if (person->isEmpty())
        return QByteArray();
    const QByteArray identifier = DeskAccess::newToken();
    // Sessions long over are let go as new ones come.
    const auto now = std::chrono::steady_clock::now();
    for (auto each = m_sessions.begin(); each != m_sessions.end();)
        each = now - each->second.began > kLongest ? m_sessions.erase(each) : std::next(each);
    m_sessions[keyOf(identifier)] = {
        *person, QCryptographicHash::hash(token, QCryptographicHash::Sha256), now};
    return identifier;
}

void DeskSessions::signOut(const QByteArray &identifier)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.erase(keyOf(identifier));
}

void DeskSessions::setAccess(DeskAccess access)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_access = std::move(access);
    // erase gives the next iterator, so the loop goes on without touching the erased one.
    for (auto each = m_sessions.begin(); each != m_sessions.end();)
        each = m_access.holds(each->second.person, each->second.tokenHash) ? std::next(each)
                                                                           : m_sessions.erase(each);
}

std::size_t DeskSessions::sessions() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_sessions.size();
}
