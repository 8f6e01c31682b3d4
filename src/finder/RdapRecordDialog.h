#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

// A name's RDAP record as the status store keeps it, read-only: what a
// person looks for first (fate, registrar, statuses, dates) above the JSON
// the server sent. Escape or Close closes it.
class RdapRecordDialog : public QDialog
{
    Q_OBJECT

public:
    // fate: the fate in words, empty when the name was never checked.
    RdapRecordDialog(const QString &name, const QByteArray &record, const QString &fate,
                     QWidget *parent);
};
