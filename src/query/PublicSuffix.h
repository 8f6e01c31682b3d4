#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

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

    // Where the TLD of a lower-cased name begins: the index after the dot
    // that ends the label; 0 when the name has no dot.
    qsizetype tldStart(QStringView name);

private:
    bool isPublicSuffix(QStringView candidate) const;

    const psl_ctx_st *m_list;
    QHash<QString, qsizetype> m_known; // ending after the first dot -> its suffix's length
};
