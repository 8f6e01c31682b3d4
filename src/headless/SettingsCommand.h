#pragma once

#include "HeadlessCommand.h"

// `tarnwick-harvest settings`: each effective value with its source (file or
// build), the keycode shown by its last 4 characters only. 0, or 2 when the
// file or a value in it cannot be used.
class SettingsCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("settings"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

private:
    QString m_settingsFile; // empty: the user's own
};
