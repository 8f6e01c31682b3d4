#pragma once

#include "HeadlessCommand.h"

#include <QDate>

class Settings;

struct ZoneOptions {
    QString action; // "import" or "fetch"
    QString file;
    QString tld;
    QStringList tlds; // fetch: --tld, else Zones/Tlds
    QDate day;
    QString folder;
    QString settingsFile;
    QString database; // --db: the archive the day's changes go to
    bool acceptShrink = false;
    int giveUpAfterSeconds = 600;
};

// `tarnwick-harvest zone import FILE --tld TLD`: a TLD's zone of a day into
// the program folder's zone sets, compared with the day before;
// `zone fetch`: the TLDs' zones of the day from CZDS, each downloaded once
// a day and imported. With --db, the day's changes are archived too. 0; 1
// when a zone is refused (nothing of it kept) or cannot be fetched or kept;
// 2 for a bad option or setting; 3 when CZDS or the archive cannot be
// reached.
class ZoneCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("zone"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const ZoneOptions &options() const { return m_options; }

private:
    ZoneOptions m_options;
};
