/*
 * Fills the endpoints from the build settings, read as Latin-1; the header form and TLS are not
 * set there and keep their defaults, Auto and off.
 */
#include "ServiceEndpoints.h"

#include "BuildSettings.h"

ServiceEndpoints ServiceEndpoints::fromBuildSettings()
{
    ServiceEndpoints endpoints;
    endpoints.dateWindowHost = QString::fromLatin1(BuildSettings::kDateWindowHost);
    endpoints.listingHost = QString::fromLatin1(BuildSettings::kListingHost);
    endpoints.port = BuildSettings::kPort;
    endpoints.keycode = QString::fromLatin1(BuildSettings::kKeycode);
    endpoints.webAddress = QString::fromLatin1(BuildSettings::kWebAddress);
    return endpoints;
}
