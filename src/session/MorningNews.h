#pragma once

// The morning's news where the team reads: what a run found new (the watch
// list's hits among the day's listed names, look-alikes among the names the
// zones gained with their class, watched names caught or dropped, what each
// zone gained and lost) said in one short message and posted to a chat
// webhook as JSON ({"text": ...}, as Mattermost and Slack-compatible
// services take it). Every name a registrant chose is shown as people read
// it (an IDN with its A-label beside it, a misleading one marked), defanged
// (example[.]com) and escaped, so that the chat neither links, pings nor
// renders it. A long news is cut, with a count of the rest and the desk's
// link. A webhook that fails is asked again and then named, never failing
// the run or losing its data.

#include <QString>
#include <QStringList>
#include <QUrl>

struct MorningNews {
    struct Hit {
        QString name; // stored: an A-label or the listing's bytes
        QString term;
        QString how; // the watch class
    };
    struct ZoneCount {
        QString tld;
        qint64 added = 0;
        qint64 removed = 0;
    };
    QString day;
    QList<Hit> listedHits;       // the watch list's hits among the listed names
    QList<Hit> zoneHits;         // look-alikes among the names zones gained
    QStringList caught;          // watched names caught
    QStringList dropped;         // watched names dropped: free to register
    QList<ZoneCount> zoneCounts; // what each zone kept gained and lost
    QString deskAddress;         // a link to the desk, when one is set

    bool isEmpty() const
    {
        return listedHits.isEmpty() && zoneHits.isEmpty() && caught.isEmpty() && dropped.isEmpty();
    }
    // The message: counts and the first few names of each, at most
    // kLongestText characters.
    QString text() const;
    static constexpr int kNamesShown = 10;
    static constexpr int kLongestText = 3000;
};

// A name as a chat shows it and nobody follows: the read form (with the
// mark where it misleads, and its A-label beside an IDN), each dot
// defanged, and nothing the chat's markup reads as its own.
QString chatName(const QString &stored);
// Any other outside text in a chat: visible, with no markup, mention or link.
QString chatText(const QString &text);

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
