#pragma once

// Names as ldns holds them, written as the zones keep them: lower-case
// presentation form without the final dot. Shared by the readers of zone
// files and of transfers, so both give a name alike.

#include <ldns/ldns.h>

#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <string>

namespace LdnsNames
{
inline std::string textOf(const ldns_rdf *name)
{
    ldns_rdf *lowered = ldns_rdf_clone(name);
    ldns_dname2canonical(lowered);
    char *text = ldns_rdf2str(lowered);
    std::string made = text ? text : "";
    std::free(text);
    ldns_rdf_deep_free(lowered);
    if (made.size() > 1 && made.back() == '.')
        made.pop_back();
    return made;
}

// Whether an NS record's owner is a name delegated below the apex. The
// library's subdomain test compares labels without regard to case but the
// whole names by their bytes, so the apex written in other letters (coM.)
// would pass it: the case-blind comparison rules that out.
inline bool isDelegatedBelow(const ldns_rdf *owner, const ldns_rdf *apex)
{
    return ldns_dname_is_subdomain(owner, apex) && ldns_dname_compare(owner, apex) != 0;
}

// Whether name is the apex itself, in whatever letters.
inline bool isApex(const ldns_rdf *name, const ldns_rdf *apex)
{
    return ldns_dname_compare(name, apex) == 0;
}

// An SOA record's serial (its third field), 0 when it holds none.
inline quint32 serialOf(const ldns_rr *soa)
{
    const ldns_rdf *serial = ldns_rr_rdf(soa, 2);
    return serial && ldns_rdf_get_type(serial) == LDNS_RDF_TYPE_INT32
               ? ldns_rdf2native_int32(serial)
               : 0;
}

struct RdfFree {
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
} // namespace LdnsNames
