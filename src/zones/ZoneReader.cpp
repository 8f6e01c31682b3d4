#include "ZoneReader.h"

#include "text/VisibleText.h"

#include <ldns/ldns.h>

#include <memory>

namespace
{
// A name in presentation form: lower-case, without the final dot.
std::string nameText(const ldns_rdf *name)
{
    ldns_rdf *lowered = ldns_rdf_clone(name);
    ldns_dname2canonical(lowered);
    char *text = ldns_rdf2str(lowered);
    std::string made = text ? text : "";
    free(text);
    ldns_rdf_deep_free(lowered);
    if (made.size() > 1 && made.back() == '.')
        made.pop_back();
    return made;
}

struct RdfFree {
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
} // namespace

ZoneReading ZoneReader::read(std::FILE *file, const QString &origin)
{
    ZoneReading reading;
    if (!file) {
        reading.refusal = QStringLiteral("the zone's file cannot be read");
        return reading;
    }
    const QByteArray absolute = origin.toLower().toUtf8() + '.';
    ldns_rdf *originRdf = ldns_dname_new_frm_str(absolute.constData());
    if (!originRdf) {
        reading.refusal = QStringLiteral("\"%1\" is no zone name").arg(visibleText(origin));
        return reading;
    }
    Rdf apex(ldns_rdf_clone(originRdf));
    ldns_rdf *previous = nullptr;
    uint32_t defaultTtl = 3600;
    int line = 1;
    for (;;) {
        ldns_rr *record = nullptr;
        const int at = line;
        const ldns_status status =
            ldns_rr_new_frm_fp_l(&record, file, &defaultTtl, &originRdf, &previous, &line);
        if (status == LDNS_STATUS_SYNTAX_EMPTY || status == LDNS_STATUS_SYNTAX_TTL ||
            status == LDNS_STATUS_SYNTAX_ORIGIN) {
            if (std::feof(file))
                break;
            continue;
        }
        if (status == LDNS_STATUS_SYNTAX_INCLUDE) {
            reading.refusal = QStringLiteral("line %1: $INCLUDE names another file, which a zone "
                                             "import does not follow")
                                  .arg(at);
            break;
        }
        if (status != LDNS_STATUS_OK) {
            if (std::feof(file) && status == LDNS_STATUS_SYNTAX_ERR)
                break;
            ++reading.unread;
            if (reading.firstUnread.size() < kUnreadNamed)
                reading.firstUnread.append(
                    QStringLiteral("line %1: %2")
                        .arg(at)
                        .arg(QString::fromUtf8(ldns_get_errorstr_by_id(status))));
            if (std::feof(file))
                break;
            continue;
        }
        ++reading.records;
        const ldns_rr_type type = ldns_rr_get_type(record);
        const ldns_rdf *owner = ldns_rr_owner(record);
        if (type == LDNS_RR_TYPE_SOA && ldns_dname_compare(owner, apex.get()) == 0)
            reading.hasSoa = true;
        if (type == LDNS_RR_TYPE_NS && ldns_dname_is_subdomain(owner, apex.get()))
            reading.names.push_back(nameText(owner));
        ldns_rr_free(record);
    }
    if (previous)
        ldns_rdf_deep_free(previous);
    if (originRdf)
        ldns_rdf_deep_free(originRdf);
    reading.origin = QString::fromStdString(nameText(apex.get()));
    if (reading.refusal.isEmpty() && !reading.hasSoa)
        reading.refusal = QStringLiteral("the zone has no SOA record for %1: it is not whole")
                              .arg(visibleText(reading.origin));
    return reading;
}

ZoneReading ZoneReader::readText(const std::string &text, const QString &origin)
{
    // An empty text is an empty file (which memory cannot be opened as).
    if (text.empty()) {
        std::FILE *empty = std::tmpfile();
        ZoneReading reading = read(empty, origin);
        if (empty)
            std::fclose(empty);
        return reading;
    }
    std::FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!file) {
        ZoneReading reading;
        reading.refusal = QStringLiteral("the zone's text cannot be read");
        return reading;
    }
    ZoneReading reading = read(file, origin);
    std::fclose(file);
    return reading;
}
