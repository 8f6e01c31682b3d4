/*
 * Prints a settings report and tells by its exit status whether the settings can be used. The
 * parse step accepts only the help and settings-file options and keeps the path; execute then
 * loads the settings, sends warnings and errors to err, and builds one text with a line a key for
 * out. Problems found while loading do not stop the listing.
 */
#include "SettingsCommand.h"

#include "settings/Settings.h"
#include "text/ConnectionText.h"

#include <QCommandLineParser>
#include <QIODevice>

namespace
{
QString sourceText(Settings::Source source)
{
    switch (source) {
    case Settings::Source::Option:
        return QStringLiteral("option");
    case Settings::Source::File:
        return QStringLiteral("file");
    case Settings::Source::Build:
        break;
    }
    return QStringLiteral("build");
}
} // namespace

std::optional<Printed> SettingsCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows each effective setting and its source: option, file or build. The keycode "
        "shows only its last 4 characters."));
    parser.addHelpOption();
    parser.addOption(settingsFileOption());
    parser.addPositionalArgument(name(), QStringLiteral("Settings."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("[--settings FILE]"));
    // The command's own name counts as a positional argument, so exactly 1 means nothing else was
    // given.
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("settings takes no other words."));
    m_settingsFile = parser.value(settingsFileOption());
    return std::nullopt;
}

int SettingsCommand::execute(QIODevice &out, QIODevice &err)
{
    QStringList errors;
    QStringList warnings;
    const QString file = m_settingsFile.isEmpty() ? m_env.settingsFile : m_settingsFile;
    const Settings settings = loadSettings(m_env, m_settingsFile, false, &errors, &warnings);
    for (const QString &problem : warnings + errors)
        say(err, problem);

    QString text = QStringLiteral("settings file: %1\n").arg(file);
    for (const QString &key : Settings::keys()) {
        QString value = settings.value(key);
        // Four characters or fewer give the ellipsis alone, since the last 4 would be the whole
        // keycode: "abcd1234" becomes "…1234", "abcd" becomes "…".
        if (key == Settings::keycode)
            value = value.size() > 4 ? QStringLiteral("…") + value.right(4) : QStringLiteral("…");
        if (key == Settings::archiveDatabase)
            value = maskedConnection(value);
        // Runs last, so it replaces whatever the steps above left. An empty secret stays empty.
        if (Settings::secretKeys().contains(key) && !value.isEmpty())
            value = QStringLiteral("(set, not shown)");
        text += QStringLiteral("%1 = %2 (%3)\n").arg(key, value, sourceText(settings.source(key)));
    }
    out.write(text.toUtf8());
    // Warnings alone still give ok.
    return errors.isEmpty() ? ExitStatus::ok : ExitStatus::usage;
}
