// The RDAP answer reader and the fate judged from it: a verdict only from a
// well-formed domain object of the asked name, and the fate's words hold no
// control character whatever the server sent.

#include "FuzzCheck.h"
#include "FuzzText.h"
#include "rdap/Fate.h"
#include "rdap/RdapRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <idn2.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const RdapAnswer answer = readRdapDomain(json, QStringLiteral("foo.com"));
    const QDate listed(2026, 12, 18);
    const Fate fate = fateOf(answer, listed);
    FUZZ_CHECK(!holdsControls(fate.text()));
    if (answer.kind != RdapAnswer::Kind::Registered) {
        FUZZ_CHECK(answer.kind == RdapAnswer::Kind::Unknown);
        FUZZ_CHECK(!answer.reason.isEmpty());
        FUZZ_CHECK(fate.kind == Fate::Kind::Unknown);
        return 0;
    }
    // Registered: the text was a JSON domain object, for foo.com or for no
    // name it gave, and every status it kept is a distinct, normal word.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    FUZZ_CHECK(document.isObject());
    const QJsonObject domain = document.object();
    FUZZ_CHECK(domain.value(QStringLiteral("objectClassName"))
                   .toString()
                   .compare(QStringLiteral("domain"), Qt::CaseInsensitive) == 0);
    const QJsonValue ldh = domain.value(QStringLiteral("ldhName"));
    if (ldh.isString()) {
        // The name it gave is foo.com as libidn2 writes its A-labels.
        QString name = ldh.toString().trimmed();
        while (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        char *ace = nullptr;
        const QByteArray utf8 = name.toUtf8();
        const bool encoded =
            idn2_to_ascii_8z(utf8.constData(), &ace, IDN2_NONTRANSITIONAL) == IDN2_OK;
        FUZZ_CHECK(name.toLower() == QStringLiteral("foo.com") ||
                   (encoded && QByteArray(ace).toLower() == "foo.com"));
        std::free(ace);
    }
    FUZZ_CHECK(answer.statuses.size() <= 64);
    FUZZ_CHECK(answer.statuses.size() ==
               QSet<QString>(answer.statuses.begin(), answer.statuses.end()).size());
    for (const QString &status : answer.statuses)
        FUZZ_CHECK(!status.isEmpty() && normalisedStatus(status) == status);
    FUZZ_CHECK(fate.kind != Fate::Kind::Unknown && fate.kind != Fate::Kind::NoService &&
               fate.kind != Fate::Kind::Dropped);
    return 0;
}
