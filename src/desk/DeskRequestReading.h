#pragma once

// What the desk reads of a request's headers and form before the API sees
// it: the session cookie, a bearer token, a token put in the address, the
// sign-in form's token, whether a form came from the desk's own page, and
// the client behind a proxy on this machine. Pure functions over the text
// a client sent; the server hands each its header's value.

#include "DeskApi.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace DeskRequestReading
{
// The session's identifier a Cookie header holds (empty when none).
QByteArray sessionInCookies(const QByteArray &cookies);
// The token an Authorization header shows as a bearer (empty when none).
QByteArray bearerIn(const std::string &authorization);
// Whether the address itself carries a token: an address ends up in logs,
// histories and the Referer of every link.
bool tokenInAddress(const DeskApi::Parameters &parameters);
// The token of the sign-in form's body (application/x-www-form-urlencoded).
QByteArray signInToken(const QByteArray &body);
// Whether a form was sent from the desk's own page, from the headers
// Sec-Fetch-Site, Origin and Host (each empty when not sent).
bool fromOwnPage(const std::string &fetchSite, const std::string &origin, const std::string &host);
// The address a proxy on this machine last added to X-Forwarded-For, as
// text; empty when it names none.
QString forwardedClient(const QByteArray &forwardedFor);
} // namespace DeskRequestReading
