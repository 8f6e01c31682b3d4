// What the desk reads of a request before its API: the session cookie, a
// bearer token, a token in the address, the sign-in form's token, whether a
// form came from the desk's own page, the client behind a proxy. Any bytes
// a client sends give an answer that holds what the header or form said,
// and nothing else.

#include "FuzzCheck.h"
#include "desk/DeskAccess.h"
#include "desk/DeskRequestReading.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <string>

using namespace DeskRequestReading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The input as a header's value, and as the value a client put in one.
    const QByteArray name = QByteArray(DeskAccess::kCookie) + '=';

    // A Cookie header: what it gives is what followed the name, whole.
    const QByteArray session = sessionInCookies(bytes);
    FUZZ_CHECK(!session.contains(';'));
    if (!session.isEmpty())
        FUZZ_CHECK(bytes.contains(QByteArray(name + session)));
    const QByteArray value = bytes.left(bytes.indexOf(';') < 0 ? bytes.size() : bytes.indexOf(';'));
    const QByteArray cookie = name + value;
    FUZZ_CHECK(sessionInCookies(QByteArray("theme=dark; ") + cookie) ==
               cookie.trimmed().mid(name.size()));

    // An Authorization header.
    const std::string text = bytes.toStdString();
    FUZZ_CHECK(bearerIn("Bearer " + text) == bytes.trimmed());
    if (text.compare(0, 7, "Bearer ") != 0)
        FUZZ_CHECK(bearerIn(text).isEmpty());

    // The sign-in form: any body reads; a token sent encoded comes back as
    // it was typed, less the spaces around it.
    (void)signInToken(bytes);
    const QString typed = QString::fromUtf8(bytes);
    // A noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF) is no text a person
    // types, and the address decoder reads it as U+FFFD (found by this
    // target: F0 BF BF BF is U+3FFFF).
    const QList<uint> points = typed.toUcs4();
    const bool noncharacter = std::any_of(points.begin(), points.end(), [](uint u) {
        return (u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE;
    });
    if (!noncharacter)
        FUZZ_CHECK(signInToken(QByteArray("remember=1&token=") + QUrl::toPercentEncoding(typed)) ==
                   typed.trimmed().toUtf8());

    // A token in the address, under any key's case.
    DeskApi::Parameters parameters{{text, "x"}};
    const QString key = QString::fromStdString(text).toLower();
    FUZZ_CHECK(tokenInAddress(parameters) ==
               (key == QStringLiteral("token") || key == QStringLiteral("access_token")));

    // A browser that says where a form came from is taken at its word.
    if (!text.empty())
        FUZZ_CHECK(fromOwnPage(text, "https://evil.example", "desk.example") ==
                   (text == "same-origin" || text == "none"));
    (void)fromOwnPage(std::string(), text, "desk.example:8080");

    // The client behind a proxy: an address, or nothing.
    const QString client = forwardedClient(bytes);
    if (!client.isEmpty())
        FUZZ_CHECK(!QHostAddress(client).isNull());
    return 0;
}
