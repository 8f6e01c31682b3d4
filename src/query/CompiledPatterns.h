#pragma once

// Regular expressions compiled once for the patterns a process meets again:
// the desk parses each request's query afresh, a page after a page, and a
// query's own text is parsed again to check it. A compiled RE2 is immutable
// and safe to match from any thread, so one compiled pattern serves every
// query that holds it. The cache is bounded and forgets the pattern used
// longest ago: a compiled pattern may grow its matching memory to RE2's
// limit (8 MiB), so a few are kept, not every one a desk ever saw.

#include <re2/re2.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class CompiledPatterns
{
public:
    enum class Encoding { Latin1, Utf8 };

    // Case-blind, errors not logged: how every query pattern is compiled.
    static std::shared_ptr<const re2::RE2> compiled(const std::string &pattern, Encoding encoding);

    static constexpr std::size_t kKept = 16;

private:
    using Key = std::pair<std::string, Encoding>;
    std::shared_ptr<const re2::RE2> find(const Key &key);

    std::mutex m_lock;
    std::list<Key> m_order; // oldest first
    std::map<Key, std::pair<std::shared_ptr<const re2::RE2>, std::list<Key>::iterator>> m_kept;
};
