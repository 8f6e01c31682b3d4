#include "PublicSuffix.h"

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

bool PublicSuffix::isPublicSuffix(QStringView candidate) const
{
    if (!m_list)
        return false;
    const QByteArray bytes = candidate.toUtf8();
    return psl_is_public_suffix2(m_list, bytes.constData(),
                                 PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0;
}

qsizetype PublicSuffix::tldStart(QStringView name)
{
    const qsizetype firstDot = name.indexOf(QLatin1Char('.'));
    if (firstDot < 0)
        return 0;
    const QStringView ending = name.mid(firstDot + 1);
    const QString key = ending.toString();
    const auto known = m_known.constFind(key);
    qsizetype suffixLength;
    if (known != m_known.constEnd()) {
        suffixLength = *known;
    } else {
        // The longest ending that the list names, else the last part.
        suffixLength = -1;
        qsizetype at = 0;
        while (at >= 0 && at < ending.size()) {
            const QStringView candidate = ending.mid(at);
            if (isPublicSuffix(candidate)) {
                suffixLength = candidate.size();
                break;
            }
            const qsizetype dot = ending.indexOf(QLatin1Char('.'), at);
            at = dot < 0 ? -1 : dot + 1;
        }
        if (suffixLength < 0)
            suffixLength = ending.size() - (ending.lastIndexOf(QLatin1Char('.')) + 1);
        m_known.insert(key, suffixLength);
    }
    return name.size() - suffixLength;
}
