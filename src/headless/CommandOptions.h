#pragma once

// The options several commands share, defined once: the output format, the
// Unicode form, the watch list's file, the archive, a query and the give-up
// time. Each command gives the help text that says what the option is for
// there; the option's name, its value's name and its rule are the same.
// (The options that name the days are DaySourceOptions.)

#include "export/RecordWriter.h"

#include <QCommandLineOption>
#include <QString>

class QCommandLineParser;

// --format FORMAT (csv, jsonl or txt; csv unless given).
QCommandLineOption formatOption(const QString &help);
// --unicode: each name's Unicode form as a last field, "unicode".
QCommandLineOption unicodeOption();
// The format the parsed command line names, or why it names none.
QString takeFormat(const QCommandLineParser &parser, const QCommandLineOption &option,
                   ExportFormat &format);

// --terms FILE: the watch list, one term a line.
QCommandLineOption termsOption(const QString &help);
// --db URI: an archive (a libpq connection string or postgresql:// URI).
QCommandLineOption databaseOption(const QString &help);
// --query TEXT.
QCommandLineOption queryOption(const QString &help);
// --give-up-after SECONDS, and the seconds the parsed command line gives
// (left as they are when it gives none), or why they are no whole number.
QCommandLineOption giveUpOption(const QString &help);
QString takeGiveUp(const QCommandLineParser &parser, const QCommandLineOption &option,
                   int &seconds);
