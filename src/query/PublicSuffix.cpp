#include "PublicSuffix.h"

#include <QString>

#include <libpsl.h>

namespace
{
// The list as the system keeps it, loaded once and never changed.
const psl_ctx_t *publicSuffixList()
{
    static const psl_ctx_t *list = psl_latest(nullptr);
    return list ? list : psl_builtin();
}
} // namespace

PublicSuffix::PublicSuffix() : m_list(publicSuffixList()) {}

bool PublicSuffix::isPublicSuffix(std::string_view candidate) const
{
    if (!m_list)
        return false;
    // The list speaks UTF-8; the name's bytes are Latin-1 characters.
    const QByteArray utf8 =
        QString::fromLatin1(candidate.data(), static_cast<qsizetype>(candidate.size())).toUtf8();
    return psl_is_public_suffix2(m_list, utf8.constData(),
                                 PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0;
}

size_t PublicSuffix::tldLength(std::string_view name)
{
    const size_t firstDot = name.find('.');
    if (firstDot == std::string_view::npos)
        return 0;
    const std::string_view ending = name.substr(firstDot + 1);
    std::string key(ending);
    const auto known = m_known.find(key);
    if (known != m_known.end())
        return known->second;
    // The longest ending that the list names, else the last part.
    size_t length = std::string_view::npos;
    size_t at = 0;
    while (at < ending.size()) {
        const std::string_view candidate = ending.substr(at);
        if (isPublicSuffix(candidate)) {
            length = candidate.size();
            break;
        }
        const size_t dot = ending.find('.', at);
        at = dot == std::string_view::npos ? ending.size() : dot + 1;
    }
    if (length == std::string_view::npos) {
        const size_t lastDot = ending.rfind('.');
        length = lastDot == std::string_view::npos ? ending.size() : ending.size() - lastDot - 1;
    }
    m_known.emplace(std::move(key), length);
    return length;
}
