#include "ZoneCommand.h"

#include "settings/Settings.h"
#include "text/DayText.h"
#include "text/VisibleText.h"
#include "zones/ZoneStore.h"

#include <QCommandLineParser>
#include <QIODevice>
#include <QLocale>

std::optional<Printed> ZoneCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "import FILE --tld TLD: reads a TLD's zone file (DNS master-file text, plain or gzip; "
        "\"-\" reads standard input) and keeps the names it delegates (the owners of its NS "
        "records below the TLD) as the day's set in DIR/zones/TLD/. When a day before is kept, "
        "the names the zone gained and lost since are kept as that day's day databases "
        "Z-DAY-added.mdb and Z-DAY-removed.mdb (the query terms zone:added and zone:removed "
        "read them). A zone cut short, failing its check or without its SOA is refused: "
        "nothing of it is kept.\n"
        "Exit status: 0; 1 when the zone is refused or cannot be kept; 2 for a bad option or "
        "setting."));
    parser.addHelpOption();
    const QCommandLineOption tld(QStringLiteral("tld"), QStringLiteral("The zone's TLD."),
                                 QStringLiteral("TLD"));
    const QCommandLineOption day(QStringLiteral("day"),
                                 QStringLiteral("The zone's day, yyyy-mm-dd (today's otherwise)."),
                                 QStringLiteral("DAY"));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("The program folder that keeps the zones (the program's own otherwise)."),
        QStringLiteral("DIR"));
    parser.addOptions({tld, day, folder, settingsFileOption()});
    parser.addPositionalArgument(QStringLiteral("import"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The zone file, plain or .gz; - for standard "
                                                "input."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("import FILE --tld TLD [--day DAY] [--folder DIR]"));
    const QStringList positional = parser.positionalArguments().mid(1); // after the command
    if (positional.isEmpty())
        return usageError(QStringLiteral("say what to do: import."));
    m_options.action = positional.first();
    if (m_options.action != QStringLiteral("import"))
        return usageError(
            QStringLiteral("'%1' is no zone action (import).").arg(visibleText(m_options.action)));
    if (positional.size() != 2)
        return usageError(QStringLiteral("import takes one zone file."));
    m_options.file = positional.at(1);
    if (!parser.isSet(tld))
        return usageError(QStringLiteral("--tld names the zone's TLD."));
    QString error;
    m_options.tld = ZoneStore::tldOf(parser.value(tld), &error);
    if (m_options.tld.isEmpty())
        return usageError(error);
    m_options.day = QDate::currentDate();
    if (parser.isSet(day)) {
        m_options.day = QDate::fromString(parser.value(day), Qt::ISODate);
        if (!isDayText(parser.value(day)) || !m_options.day.isValid())
            return usageError(QStringLiteral("--day is a day, yyyy-mm-dd, not '%1'.")
                                  .arg(visibleText(parser.value(day))));
    }
    m_options.folder = parser.isSet(folder) ? parser.value(folder) : m_env.defaultFolder;
    m_options.settingsFile = parser.value(settingsFileOption());
    return std::nullopt;
}

int ZoneCommand::execute(QIODevice &out, QIODevice &err)
{
    const std::optional<Settings> settings = readSettings(m_options.settingsFile, err);
    if (!settings)
        return ExitStatus::usage;
    ZoneImportRequest request;
    request.path = m_options.file;
    request.tld = m_options.tld;
    request.day = m_options.day;
    request.programFolder = m_options.folder;
    request.keepDays = settings->value(Settings::zonesKeepDays).trimmed().toInt();
    request.shrinkWarningPercent = settings->value(Settings::zonesShrinkWarning).trimmed().toInt();
    request.absentDays = settings->value(Settings::zonesAbsentDays).trimmed().toInt();
    const ZoneImportReport report = ZoneStore::import(request);
    const QLocale grouped(QLocale::English);
    const auto count = [&](qint64 n) { return grouped.toString(n); };
    if (report.unread > 0) {
        say(err, QStringLiteral("%1 %2: %3 lines did not read as records:")
                     .arg(report.tld, report.day, count(report.unread)));
        for (const QString &line : report.firstUnread)
            say(err, QStringLiteral("  ") + line);
    }
    if (!report.refusal.isEmpty()) {
        say(err, QStringLiteral("%1 %2: %3").arg(report.tld, report.day, report.refusal));
        return ExitStatus::failed;
    }
    QString line =
        QStringLiteral("%1 %2: %3 names").arg(report.tld, report.day, count(report.names));
    if (!report.comparedWith.isEmpty())
        line += QStringLiteral(", %1 added and %2 removed since %3")
                    .arg(count(report.added), count(report.removed), report.comparedWith);
    else
        line += QStringLiteral(", no day before kept to compare with");
    line += QStringLiteral(" (%1 s).\n").arg(report.seconds, 0, 'f', 1);
    out.write(line.toUtf8());
    if (report.shrunk)
        say(err, QStringLiteral("WARNING: the %1 zone of %2 holds %3 names, %4 the day before "
                                "(%5): it may not be whole, or the registry held many names "
                                "back.")
                     .arg(report.tld, report.day, count(report.names), count(report.namesBefore),
                          report.comparedWith));
    if (report.listed > 0)
        out.write(QStringLiteral("%1 %2: of %3 listed names, %4 back in the zone (registered "
                                 "again; status --due asks RDAP who holds them), %5 back before "
                                 "their drop day (restored), %6 not back in the zone.\n")
                      .arg(report.tld, report.day, count(report.listed), count(report.back),
                           count(report.restored), count(report.notBack))
                      .toUtf8());
    if (!report.fatesError.isEmpty())
        say(err, QStringLiteral("%1 %2: the names were kept, but not the listed names' fates: %3")
                     .arg(report.tld, report.day, report.fatesError));
    for (const QString &dropped : report.dropped)
        say(err, QStringLiteral("%1: the names of %2 were let go (Zones/KeepDays).")
                     .arg(report.tld, dropped));
    return report.fatesError.isEmpty() ? ExitStatus::ok : ExitStatus::failed;
}
