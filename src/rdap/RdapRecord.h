#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What one RDAP server said of one name, as it is kept and judged.
struct RdapAnswer {
    enum class Kind {
        Registered,    // a domain object came back
        NotRegistered, // 404 from a server that serves the TLD
        NoService,     // no server serves the TLD
        Unknown        // anything else: reason says what
    };
    Kind kind = Kind::Unknown;
    QString reason; // for Unknown
    QString server; // the base address asked
    int httpStatus = 0;
    QStringList statuses;    // normalised: "pending delete", "client hold", ...
    int statusesNotKept = 0; // distinct statuses past the most that are kept
    QDateTime registration;  // UTC; invalid when not given
    QDateTime expiration;
    QDateTime lastChanged;
    QDateTime deletion;
    QString registrar;   // the registrar entity's vCard name
    QString registrarId; // its IANA id
    QStringList nameservers;
    QDateTime checkedAt;
    QByteArray record; // the domain object as the server sent it (200 answers)
};

// A status as RFC 8056 writes it from its EPP name, whatever the spelling:
// "pendingDelete", "pending delete", "PENDING_DELETE" and "pendingDelete
// https://icann.org/epp#pendingDelete" are all "pending delete".
QString normalisedStatus(const QString &status);

// Reads the body of a 200 answer to the question for asked (an A-label
// name; empty: any name) (RFC 9083): statuses, events, the registrar and
// the nameservers. An answer that is no domain object, that is the object of
// another name (its ldhName, else its unicodeName, compared as A-labels
// without case), or whose members the fate reads (status, events,
// eventAction, eventDate, entities, roles, vcardArray) are of the wrong
// type is Unknown with the reason: only a well-formed answer is judged.
RdapAnswer readRdapDomain(const QByteArray &json, const QString &asked);
