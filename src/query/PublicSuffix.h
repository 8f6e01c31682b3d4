#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

struct psl_ctx_st;

// A name taken apart by the ICANN section of the Public Suffix List: its
// TLD (the public suffix: "com", "com.cn", "co.uk") and its label (what
// stands before it, without the dot). A name without a known suffix has its
// last part as TLD. Remembers the answers for the endings it has seen, so
// a day of names costs one list look-up per ending.
class PublicSuffix
{
public:
    PublicSuffix();

    // The length of the TLD of a lower-cased name (its Latin-1 bytes); 0
    // when the name has no dot.
    size_t tldLength(std::string_view name);

private:
    bool isPublicSuffix(std::string_view candidate) const;

    const psl_ctx_st *m_list;
    std::unordered_map<std::string, size_t> m_known; // ending after the first dot -> TLD length
};
