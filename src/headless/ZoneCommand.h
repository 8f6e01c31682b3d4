#pragma once

#include "HeadlessCommand.h"

#include <QDate>

struct ZoneOptions {
    QString action; // "import"
    QString file;
    QString tld;
    QDate day;
    QString folder;
    QString settingsFile;
};

// `tarnwick-harvest zone import FILE --tld TLD`: a TLD's zone of a day into
// the program folder's zone sets, compared with the day before. 0; 1 when
// the zone is refused (nothing of it kept) or cannot be stored; 2 for a bad
// option or setting.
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
