/*
 * Shares compiled case-insensitive RE2 patterns across threads, one per pattern and encoding,
 * dropping the least recently used once kKept are held.
 */
#include "CompiledPatterns.h"

std::shared_ptr<const re2::RE2> CompiledPatterns::compiled(const std::string &pattern,
                                                           Encoding encoding)
{
    static CompiledPatterns cache;
    return cache.find({pattern, encoding});
}

std::shared_ptr<const re2::RE2> CompiledPatterns::find(const Key &key)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_kept.find(key);
        if (found != m_kept.end()) {
            // Moves the key to the back, the most recently used end; splice leaves the stored
            // iterator valid.
            m_order.splice(m_order.end(), m_order, found->second.second);
            return found->second.first;
        }
    }
    // Compiled outside the lock: a long pattern holds up no other thread.
    re2::RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_encoding(key.second == Encoding::Latin1 ? re2::RE2::Options::EncodingLatin1
                                                        : re2::RE2::Options::EncodingUTF8);
    // A pattern RE2 rejects still makes an object and is kept like the rest, so ok() tells the
    // caller.
    auto made = std::make_shared<const re2::RE2>(key.first, options);
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_kept.find(key);
    if (found != m_kept.end())
        return found->second.first; // another thread compiled it meanwhile
    if (m_kept.size() >= kKept) {
        // Erase before the pop, as the key is read from m_order; callers still holding the dropped
        // pattern keep it alive.
        m_kept.erase(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(key);
    m_kept.emplace(key, std::make_pair(made, std::prev(m_order.end())));
    return made;
}
