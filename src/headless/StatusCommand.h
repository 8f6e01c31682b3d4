#pragma once

#include "HeadlessCommand.h"
#include "StatusCheck.h"
#include "export/DayExporter.h"

#include <QDate>
#include <QHash>
#include <QMap>

struct StatusOptions {
    QStringList names; // given as arguments
    QString folder;    // the data folder (the status store), and its days
    QString from;
    QString to;
    int last = 0;
    QString database;       // the archive whose days --from to --to give the names
    QString query;          // the names of its days that the query keeps
    bool watchHits = false; // and that hit the watch list (Watch/Terms, or termsFile)
    QString termsFile;
    bool due = false; // the store's names whose drop day has passed, fate still open
    ExportFormat format = ExportFormat::Csv;
    bool unicode = false; // each name's Unicode form as a last field
    QString settingsFile; // empty: the user's own
    QString bootstrap;    // empty: Rdap/Bootstrap of the settings
    int giveUpAfterSeconds = 600;
    bool force = false; // ask even what the status store answers
};

// `tarnwick-harvest status`: each name's registration status over RDAP and
// its fate, to standard output. 0 when every fate is known; 1 when some are
// unknown (each says why); 2 for a bad option, setting or bootstrap file;
// 3 when no RDAP server could be reached for the give-up time.
class StatusCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("status"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const StatusOptions &options() const { return m_options; }

private:
    // The names to ask, each with the day it was listed to drop on
    // (invalid when given as an argument). False, told on err, when a day
    // database cannot be read.
    bool namesToAsk(QIODevice &err, const QString &watchTerms, QStringList *names,
                    QHash<QString, QDate> *listed) const;

    StatusOptions m_options;
};
