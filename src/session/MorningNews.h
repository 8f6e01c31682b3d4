#pragma once

// The morning's news where the team reads: what a run found new (the watch
// list's hits among the day's listed names, look-alikes among the names the
// zones gained, watched names caught) said in one short message and posted
// to a chat webhook as JSON ({"text": ...}, as Mattermost and
// Slack-compatible services take it). A webhook that fails is asked again
// and then named, never failing the run or losing its data.

#include <QString>
#include <QStringList>
#include <QUrl>

struct MorningNews {
    QString day;
    QStringList listedHits; // "name (term, how)"
    QStringList zoneHits;   // look-alikes among the names zones gained
    QStringList caught;     // watched names caught
    QString deskAddress;    // a link to the desk, when one is set

    bool isEmpty() const { return listedHits.isEmpty() && zoneHits.isEmpty() && caught.isEmpty(); }
    // The message, brief: counts and the first few names of each.
    QString text() const;
};

namespace Webhook
{
struct Posted {
    bool ok = false;
    int attempts = 0;
    QString failure; // why the last attempt failed
};
// Posts {"text": text} to address, asking again (after Retry-After, else
// a second, then two) up to three times in all.
Posted post(const QUrl &address, const QString &text, int timeoutMs = 10000,
            int stopDescriptor = -1);
} // namespace Webhook
