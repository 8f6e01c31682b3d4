#pragma once

#include "export/RecordWriter.h"
#include "rdap/Fate.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

class QIODevice;
class Settings;

// One check of names' RDAP statuses, for `status` and `run --status`: the
// bootstrap file, the status store of dataFolder (recent answers served
// from it unless force; with due, the names it holds due are added), the
// servers asked, each fate written to out (when given) and kept in fates.
struct StatusCheck {
    QStringList names;
    QHash<QString, QDate> listed; // the day each was listed to drop on
    QString bootstrap;            // empty: Rdap/Bootstrap, or the IANA's
    QString dataFolder;           // empty: no store
    bool force = false;
    bool due = false;
    int giveUpAfterSeconds = 600;
    bool terminal = false;
    ExportFormat format = ExportFormat::Csv;
    bool unicode = false;
    // Where standard error is no terminal, a progress line this often (a
    // scheduled check may wait minutes on a polite server).
    int progressEveryMs = 60000;
    QMap<QString, QString> fates;    // name -> fate in words, once run
    QMap<QString, Fate::Kind> kinds; // name -> the fate's kind

    // Gives the exit status of `status`.
    int run(const Settings &settings, QIODevice *out, QIODevice &err);
};
