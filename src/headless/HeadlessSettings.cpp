/*
 * Prints each known setting with its effective value and where that value came from, with problems
 * going to err and the listing to out, so that the listing can be redirected alone.
 */
#include "HeadlessSettings.h"

#include "settings/Settings.h"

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

int runHeadlessSettings(const HeadlessSettingsOptions &options, const ServiceEndpoints &build,
                        const QString &defaultFile, QIODevice &out, QIODevice &err)
{
    Settings settings(build);
    QStringList errors;
    QStringList warnings;
    const QString file = options.settingsFile.isEmpty() ? defaultFile : options.settingsFile;
    settings.loadChosen(options.settingsFile, defaultFile, &errors, &warnings);
    for (const QString &error : warnings + errors)
        err.write((QStringLiteral("tarnwick-harvest: ") + error + QLatin1Char('\n')).toUtf8());

    QString text = QStringLiteral("settings file: %1\n").arg(file);
    for (const QString &key : Settings::keys()) {
        QString value = settings.value(key);
        // More than four characters keep their last four, so "ABCDEFGH" prints as "…EFGH". A
        // shorter or empty keycode prints as "…" alone, since its last four would be all of it.
        if (key == Settings::keycode)
            value = value.size() > 4 ? QStringLiteral("…") + value.right(4) : QStringLiteral("…");
        if (key == Settings::archiveDatabase)
            value = maskedConnection(value);
        text += QStringLiteral("%1 = %2 (%3)\n").arg(key, value, sourceText(settings.source(key)));
    }
    out.write(text.toUtf8());
    // Warnings are printed but leave the status at 0.
    return errors.isEmpty() ? 0 : 2;
}
