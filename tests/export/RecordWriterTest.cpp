// Every record the program writes (export, watch, the Finder's Export, the
// desk's downloads) goes through one writer a format: one table holds what
// each makes of the bytes a site or a file chose.

#include "export/RecordWriter.h"
#include "export/WatchHitRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

QByteArray written(ExportFormat format, const std::vector<const char *> &fields,
                   std::initializer_list<std::string_view> values, bool unicode = false)
{
    const std::unique_ptr<RecordWriter> writer = RecordWriter::make(format, fields, unicode);
    QByteArray out;
    writer->begin(out);
    writer->write(out, values);
    writer->finish(out);
    return out;
}

TEST(RecordWriter, EachFormatWritesOutsideBytesByItsRule)
{
    const struct {
        ExportFormat format;
        std::string name;
        const char *expected;
    } cases[] = {
        {ExportFormat::Csv, "plain.com", "name,day\r\nplain.com,2026-12-12\r\n"},
        // Quoted where a comma, quote or line break stands; quotes doubled.
        {ExportFormat::Csv, "x,\"y\".com", "name,day\r\n\"x,\"\"y\"\".com\",2026-12-12\r\n"},
        // What a spreadsheet would run as a formula is made text.
        {ExportFormat::Csv, "=cmd|x", "name,day\r\n'=cmd|x,2026-12-12\r\n"},
        {ExportFormat::Csv, "-a,b", "name,day\r\n\"'-a,b\",2026-12-12\r\n"},
        // Bytes as the day holds them.
        {ExportFormat::Csv, "caf\xe9.fr", "name,day\r\ncaf\xe9.fr,2026-12-12\r\n"},
        // JSON: bytes that are no UTF-8 as their Latin-1 characters,
        // controls escaped, UTF-8 as it is.
        {ExportFormat::JsonLines, "caf\xe9.fr",
         "{\"name\":\"caf\xc3\xa9.fr\",\"day\":\"2026-12-12\"}\n"},
        {ExportFormat::JsonLines, "m\xc3\xbcnchen.de",
         "{\"name\":\"m\xc3\xbcnchen.de\",\"day\":\"2026-12-12\"}\n"},
        {ExportFormat::JsonLines, "a\x01\"\\.com",
         "{\"name\":\"a\\u0001\\\"\\\\.com\",\"day\":\"2026-12-12\"}\n"},
        // Text: the name a line, made visible; no day.
        {ExportFormat::Text, "plain.com", "plain.com\n"},
        {ExportFormat::Text, "evil\x1b[2J\nnext.com", "evil\\x1b[2J\\nnext.com\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(exportFormatWord(c.format).toStdString() + " " + c.name);
        EXPECT_EQ(written(c.format, nameRecordFields(), {c.name, "2026-12-12"}),
                  QByteArray(c.expected));
    }
}

TEST(RecordWriter, TheUnicodeFormAndAWatchHitComeAfterTheName)
{
    EXPECT_EQ(
        written(ExportFormat::Csv, nameRecordFields(), {"xn--pypal-4ve.com", "2026-12-12"}, true),
        QByteArray("name,day,unicode\r\nxn--pypal-4ve.com,2026-12-12,p\xd0\xb0ypal.com\r\n"));
    const std::unique_ptr<RecordWriter> writer =
        RecordWriter::make(ExportFormat::Text, watchHitFields());
    QByteArray out;
    writeWatchHit(*writer, out, "paypa1.com", "2026-12-12",
                  WatchList::Hit{QStringLiteral("paypal"), WatchList::How::LookAlike, false});
    writeWatchHit(*writer, out, "stride.com", "2026-12-12",
                  WatchList::Hit{QStringLiteral("stripe"), WatchList::How::Replacement, true});
    EXPECT_EQ(out, QByteArray("paypa1.com paypal lookalike\nstride.com stripe replacement word\n"));
}

TEST(RecordWriter, FormatWordsAreOneVocabulary)
{
    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::JsonLines, ExportFormat::Text})
        EXPECT_EQ(exportFormatNamed(exportFormatWord(format)), format);
    for (const char *word : {"", "CSV", "json", "xml", "txt "})
        EXPECT_FALSE(exportFormatNamed(QString::fromLatin1(word))) << word;
}

} // namespace
