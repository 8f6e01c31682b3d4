/*
 * Builds the command-line options that several commands share and reads two of them back. A
 * command adds the option to its parser, parses, and then hands the same option to the matching
 * take function, which gives an empty text on success or the sentence to show as a usage error.
 */
#include "CommandOptions.h"

#include "HeadlessCommand.h"

#include <QCommandLineParser>

QCommandLineOption formatOption(const QString &help)
{
    return QCommandLineOption(QStringLiteral("format"), help, QStringLiteral("FORMAT"),
                              QStringLiteral("csv"));
}

QCommandLineOption unicodeOption()
{
    return QCommandLineOption(
        QStringLiteral("unicode"),
        QStringLiteral("Add each name as people read it (xn-- labels decoded, UTF-8 read as "
                       "UTF-8) as a last field, unicode."));
}

QString takeFormat(const QCommandLineParser &parser, const QCommandLineOption &option,
                   ExportFormat &format)
{
    // No isSet test is needed: value() gives the option's default, csv, when the user gave none.
    // An unknown name leaves format unchanged.
    const std::optional<ExportFormat> named = exportFormatNamed(parser.value(option));
    if (!named)
        return QStringLiteral("--format takes csv, jsonl or txt.");
    format = *named;
    return QString();
}

QCommandLineOption termsOption(const QString &help)
{
    return QCommandLineOption(QStringLiteral("terms"), help, QStringLiteral("FILE"));
}

QCommandLineOption databaseOption(const QString &help)
{
    return QCommandLineOption(QStringLiteral("db"), help, QStringLiteral("URI"));
}

QCommandLineOption queryOption(const QString &help)
{
    return QCommandLineOption(QStringLiteral("query"), help, QStringLiteral("TEXT"));
}

QCommandLineOption giveUpOption(const QString &help)
{
    return QCommandLineOption(QStringLiteral("give-up-after"), help, QStringLiteral("SECONDS"));
}

QString takeGiveUp(const QCommandLineParser &parser, const QCommandLineOption &option, int &seconds)
{
    if (!parser.isSet(option))
        return QString();
    // The upper bound is 16777216 seconds, about 194 days.
    const std::optional<int> given = wholeNumber(parser.value(option), 0, 1 << 24);
    if (!given)
        return QStringLiteral("--give-up-after takes a whole number of seconds.");
    seconds = *given;
    return QString();
}
