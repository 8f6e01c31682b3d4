#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

// A name's RDAP record as the status store keeps it, read-only: what a
// person looks for first (fate, registrar, statuses, dates) above the JSON
// the server sent, and its history (each fate it was told, the zones'
// "in the zone until", "back in the zone on" among them). Escape or Close
// closes it.
class RdapRecordDialog : public QDialog
{
    Q_OBJECT

public:
    // fate: the fate in words, empty when the name was never checked;
    // record: empty when none is kept; history: its lines, oldest first.
    RdapRecordDialog(const QString &name, const QByteArray &record, const QString &fate,
                     const QStringList &history, QWidget *parent);
};
