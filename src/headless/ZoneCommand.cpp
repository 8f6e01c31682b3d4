#include "ZoneCommand.h"

#include "CommandOptions.h"

#include "settings/Settings.h"
#include "text/DayText.h"
#include "text/VisibleText.h"
#include "zones/CzdsClient.h"
#include "zones/ZoneStore.h"
#include "zones/ZoneTransfer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <map>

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
        "fetch [--tld TLD]...: downloads the day's zone of each TLD (--tld, else Zones/Tlds) from "
        "ICANN's CZDS with the account of Zones/User and Zones/Password (in a settings file only "
        "its owner may read), each at most once a day, and imports it as above.\n"
        "Exit status: 0; 1 when a zone is refused or cannot be fetched or kept; 2 for a bad "
        "option or setting; 3 when CZDS cannot be reached."));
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
    const QCommandLineOption giveUp = giveUpOption(
        QStringLiteral("fetch: give CZDS up once it has answered nothing for this long (10m)."));
    parser.addOptions({tld, day, folder, giveUp, settingsFileOption()});
    parser.addPositionalArgument(QStringLiteral("import"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The zone file, plain or .gz; - for standard "
                                                "input."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("import FILE --tld TLD [--day DAY] [--folder DIR]\n"
                                           "       tarnwick-harvest zone fetch [--tld TLD]... "
                                           "[--day DAY] [--folder DIR]"));
    const QStringList positional = parser.positionalArguments().mid(1); // after the command
    if (positional.isEmpty())
        return usageError(QStringLiteral("say what to do: import or fetch."));
    m_options.action = positional.first();
    QString error;
    if (m_options.action == QStringLiteral("import")) {
        if (positional.size() != 2)
            return usageError(QStringLiteral("import takes one zone file."));
        m_options.file = positional.at(1);
        if (!parser.isSet(tld))
            return usageError(QStringLiteral("--tld names the zone's TLD."));
        m_options.tld = ZoneStore::tldOf(parser.value(tld), &error);
        if (m_options.tld.isEmpty())
            return usageError(error);
    } else if (m_options.action == QStringLiteral("fetch")) {
        if (positional.size() != 1)
            return usageError(QStringLiteral("fetch takes no file: the zones come from CZDS."));
        for (const QString &given : parser.values(tld)) {
            const QString each = ZoneStore::tldOf(given, &error);
            if (each.isEmpty())
                return usageError(error);
            m_options.tlds.append(each);
        }
    } else {
        return usageError(QStringLiteral("'%1' is no zone action (import, fetch).")
                              .arg(visibleText(m_options.action)));
    }
    m_options.day = QDate::currentDate();
    if (parser.isSet(day)) {
        m_options.day = QDate::fromString(parser.value(day), Qt::ISODate);
        if (!isDayText(parser.value(day)) || !m_options.day.isValid())
            return usageError(QStringLiteral("--day is a day, yyyy-mm-dd, not '%1'.")
                                  .arg(visibleText(parser.value(day))));
    }
    if (const QString wrong = takeGiveUp(parser, giveUp, m_options.giveUpAfterSeconds);
        !wrong.isEmpty())
        return usageError(wrong);
    m_options.folder = parser.isSet(folder) ? parser.value(folder) : m_env.defaultFolder;
    m_options.settingsFile = parser.value(settingsFileOption());
    return std::nullopt;
}

int ZoneCommand::execute(QIODevice &out, QIODevice &err)
{
    const std::optional<Settings> settings = readSettings(m_options.settingsFile, err);
    if (!settings)
        return ExitStatus::usage;
    if (m_options.action == QStringLiteral("fetch"))
        return fetch(*settings, out, err);
    return importZone(*settings, m_options.file, m_options.tld, out, err);
}

int ZoneCommand::importZone(const Settings &settings, const QString &file, const QString &tld,
                            QIODevice &out, QIODevice &err, const Source &source)
{
    ZoneImportRequest request;
    request.path = file;
    request.source = source;
    request.tld = tld;
    request.day = m_options.day;
    request.programFolder = m_options.folder;
    request.keepDays = settings.value(Settings::zonesKeepDays).trimmed().toInt();
    request.shrinkWarningPercent = settings.value(Settings::zonesShrinkWarning).trimmed().toInt();
    request.absentDays = settings.value(Settings::zonesAbsentDays).trimmed().toInt();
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

int ZoneCommand::fetch(const Settings &settings, QIODevice &out, QIODevice &err)
{
    QStringList tlds = m_options.tlds;
    QString error;
    if (tlds.isEmpty())
        for (const QString &given :
             settings.value(Settings::zonesTlds).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString tld = ZoneStore::tldOf(given, &error);
            if (tld.isEmpty()) {
                say(err, QStringLiteral("Zones/Tlds: ") + error);
                return ExitStatus::usage;
            }
            tlds.append(tld);
        }
    tlds.removeDuplicates();
    if (tlds.isEmpty()) {
        say(err, QStringLiteral("no TLD to fetch: give --tld TLD, or set Zones/Tlds in the "
                                "settings file."));
        return ExitStatus::usage;
    }
    const QString transfers = settings.value(Settings::zonesTransfers);
    const QString keys = settings.value(Settings::zonesTsigKeys);
    std::map<QString, TransferSource> transferred;
    for (const QString &tld : tlds) {
        const std::optional<TransferSource> source =
            ZoneTransfer::sourceOf(tld, transfers, keys, &error);
        if (!error.isEmpty()) {
            say(err, QStringLiteral("Zones/Transfers: ") + error);
            return ExitStatus::usage;
        }
        if (source)
            transferred[tld] = *source;
    }
    const bool czdsNeeded = static_cast<std::size_t>(tlds.size()) > transferred.size();
    CzdsOptions options;
    options.user = settings.value(Settings::zonesUser);
    options.password = settings.value(Settings::zonesPassword);
    options.authAddress = QUrl(settings.value(Settings::zonesAuthAddress).trimmed());
    options.czdsAddress = QUrl(settings.value(Settings::zonesCzdsAddress).trimmed());
    for (QUrl *address : {&options.authAddress, &options.czdsAddress})
        if (address->path() == QStringLiteral("/"))
            address->setPath(QString());
    options.giveUpAfterSeconds = m_options.giveUpAfterSeconds;
    options.stopDescriptor = m_env.stopDescriptor();
    if (czdsNeeded && (options.user.isEmpty() || options.password.isEmpty())) {
        say(err, QStringLiteral("no CZDS account: set Zones/User and Zones/Password in the "
                                "settings file (docs/zones.md says how to get one)."));
        return ExitStatus::usage;
    }
    // Secrets stay with their owner: a settings file others may read is
    // not used for them.
    const QString file =
        m_options.settingsFile.isEmpty() ? m_env.settingsFile : m_options.settingsFile;
    const QFileDevice::Permissions permissions = QFileInfo(file).permissions();
    const bool secrets = !options.password.isEmpty() || !keys.trimmed().isEmpty();
    if (secrets && (permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                   QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        say(err, QStringLiteral("the settings file %1 holds Zones/Password or Zones/TsigKeys "
                                "and others may read it: make it its owner's alone (chmod 600 "
                                "%1).")
                     .arg(visibleText(file)));
        return ExitStatus::usage;
    }
    const QString day = dayText(m_options.day);
    CzdsClient client(options);
    std::optional<QList<QUrl>> links;
    int status = ExitStatus::ok;
    for (const QString &tld : tlds) {
        if (ZoneStore::daysKept(m_options.folder, tld).contains(day)) {
            say(err, QStringLiteral("%1 %2: fetched and kept already; not downloaded again.")
                         .arg(tld, day));
            continue;
        }
        if (const auto source = transferred.find(tld); source != transferred.end()) {
            const TransferSource from = source->second;
            say(err, QStringLiteral("%1 %2: transferred from %3 port %4%5.")
                         .arg(tld, day, visibleText(from.host))
                         .arg(from.port)
                         .arg(from.keyName.isEmpty()
                                  ? QString()
                                  : QStringLiteral(", signed with ") + visibleText(from.keyName)));
            if (importZone(settings, QString(), tld, out, err, [&](const ZoneReader::Sink &sink) {
                    return ZoneTransfer::transfer(from, tld, sink);
                }) != ExitStatus::ok)
                status = ExitStatus::failed;
            continue;
        }
        const QString download = ZoneStore::folderOf(m_options.folder, tld) + QLatin1Char('/') +
                                 day + QStringLiteral(".zone.gz");
        if (!QFileInfo::exists(download)) {
            if (!links) {
                if (!client.authenticate(&error) || !(links = client.links(&error))) {
                    say(err, error);
                    return client.gaveUp() ? ExitStatus::gaveUp : ExitStatus::failed;
                }
            }
            const auto link = std::find_if(links->begin(), links->end(), [&](const QUrl &each) {
                return CzdsClient::tldOfLink(each) == tld;
            });
            if (link == links->end()) {
                say(err, QStringLiteral("%1: the account may not download this zone (CZDS lists "
                                        "no link to it; request access at czds.icann.org).")
                             .arg(tld));
                status = ExitStatus::failed;
                continue;
            }
            QDir().mkpath(ZoneStore::folderOf(m_options.folder, tld));
            qint64 bytes = 0;
            const CzdsClient::Outcome got = client.download(*link, download, &bytes, &error);
            if (got != CzdsClient::Outcome::Downloaded) {
                say(err, QStringLiteral("%1 %2: %3").arg(tld, day, error));
                if (client.gaveUp())
                    return ExitStatus::gaveUp;
                status = ExitStatus::failed;
                continue;
            }
            say(err, QStringLiteral("%1 %2: %3 bytes downloaded.").arg(tld, day).arg(bytes));
        } else {
            say(err, QStringLiteral("%1 %2: downloaded already today; imported from %3.")
                         .arg(tld, day, visibleText(download)));
        }
        const int imported = importZone(settings, download, tld, out, err);
        if (imported == ExitStatus::ok)
            QFile::remove(download); // its names are kept; the file is not needed
        else
            status = ExitStatus::failed;
    }
    return status;
}
