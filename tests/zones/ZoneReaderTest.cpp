// A zone's delegated names, read from every form a zone file takes, and
// the same as an independent reader prints them.

#include "zones/ZoneReader.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace
{
// The reader gives one entry for each NS record, so a name with two name servers comes twice.
// Going through a set drops the repeats and the order, which lets a case list example.com once
// though its zone delegates it to ns1 and ns2.
std::set<std::string> namesOf(const ZoneReading &reading)
{
    return {reading.names.begin(), reading.names.end()};
}

// One zone and what must be read from it. Two tests share these rows: one checks names and unread
// directly, the other hands the text to named-compilezone, so a row with unread 0 must also be a
// zone that tool accepts.
struct ZoneCase {
    const char *what;
    // Written without the trailing dot; the comparison with named-compilezone adds the dot itself.
    const char *origin;
    const char *text;
    // In the reader's form: lower case, full, no trailing dot, escapes kept as \DDD or \. and the
    // origin itself left out.
    std::set<std::string> names;
    // How many records must fail to read. Zero also admits the row to the comparison with
    // named-compilezone.
    qint64 unread;
};

// Each text has an SOA record, because a zone without one is refused before any name counts.
// Owners resolve as in the second case: the blank owner before ns2.alpha.se. repeats alpha, so
// alpha.se has two NS records but is expected once, and deep after $ORIGIN sub.se. becomes
// deep.sub.se. Records of other types, such as the TXT of txt, add no name.
const ZoneCase kCases[] = {
    {"as registries publish it: absolute lower-case names, tabs",
     "com",
     "com.\t900\tin\tsoa\ta.gtld-servers.net. nstld.verisign-grs.com. 1 1800 900 604800 86400\n"
     "com.\t172800\tin\tns\ta.gtld-servers.net.\n"
     "example.com.\t172800\tin\tns\tns1.example.com.\n"
     "example.com.\t172800\tin\tns\tns2.example.com.\n"
     "ns1.example.com.\t172800\tin\ta\t192.0.2.1\n"
     "example.com.\t86400\tin\tds\t12345 8 2 "
     "49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE49FD46E6C4B45C55D4AC69CB\n"
     "xn--mnchen-3ya.com.\t172800\tin\tns\tns.other.net.\n",
     {"example.com", "xn--mnchen-3ya.com"},
     0},
    {"as the RFC allows: $ORIGIN, $TTL, @, relative names, parentheses, comments, "
     "class and TTL in either order, types in any case, escapes, a blank owner",
     "se",
     "$ORIGIN se.\n"
     "$TTL 3600\n"
     "@ IN SOA ( catcher.nic.se. registry-default.nic.se.\n"
     "    1 ; serial\n"
     "    3600 1800 604800 7200 )\n"
     "@ NS a.ns.example.\n"
     "alpha IN 86400 ns ns1.alpha\n"
     "      NS ns2.alpha.se.\n"
     "Beta 7200 NS ns.example.net. ; a comment\n"
     "gamma.se. in ns ns.example.\n"
     "a\\.b NS ns.example.\n"
     "txt TXT \"a ; not a comment\"\n"
     "$ORIGIN sub.se.\n"
     "deep NS ns.deep\n",
     {"alpha.se", "beta.se", "gamma.se", "a\\.b.se", "deep.sub.se"},
     0},
    {"more of the RFC: units in TTLs, \\DDD escapes, parentheses and semicolons inside "
     "quotes, a record across lines with comments, owners in capitals, no TTL or class",
     "ch",
     "$TTL 1h30m\n"
     "CH. IN SOA a.nic.ch. b.nic.ch. ( 2026121401 ; serial\n"
     "  1h ; refresh\n"
     "  15m 1w 1d )\n"
     "ch. NS a.nic.example.\n"
     "Z\\195\\188rich.CH. NS ( ns1.example. ) ; the bytes of a U-label\n"
     "quote.ch. TXT \"( ; )\" \"more\"\n"
     "quote.ch. NS ns.quote.example.\n"
     "bare.ch. NS ns.bare.example.\n"
     "ttl.ch. 2d NS ns.ttl.example.\n"
     "deep.sub.ch. NS ns.deep.example.\n",
     {"z\\195\\188rich.ch", "quote.ch", "bare.ch", "ttl.ch", "deep.sub.ch"},
     0},
    {"lines that do not read are counted; the rest are read",
     "nu",
     "nu. 3600 IN SOA a.nic.nu. b.nic.nu. 1 2 3 4 5\n"
     "this is no record at all\n"
     "one.nu. 3600 IN NS ns.one.nu.\n"
     "two.nu. 3600 IN NS\n"
     "three.nu. 3600 IN NS ns.three.nu.\n",
     {"one.nu", "three.nu"},
     2},
    {"directives in lower case are read as BIND reads them",
     "com",
     "com. 3600 IN SOA a.nic.com. b.nic.com. 1 2 3 4 5\n"
     "com. 3600 IN NS ns.example.net.\n"
     "$origin sub.com.\n"
     "rel 3600 IN NS ns.example.net.\n"
     "$ttl 60\n"
     "$Origin com.\n"
     "top IN NS ns.example.net.\n",
     {"rel.sub.com", "top.com"},
     0},
    {"a CR inside a record is the record's, not dropped; a CRLF line end is one",
     "com",
     "com. 3600 IN SOA a.nic.com. b.nic.com. 1 2 3 4 5\r\n"
     "cr\rin.com. 3600 IN NS ns.example.net.\n"
     "crlf.com. 3600 IN NS (\r\n ns.example.net. )\r\n",
     {"crlf.com"},
     1},
    {"types and classes by number (RFC 3597): beyond 65535 no record, counted as unread",
     "li",
     "li. 3600 IN SOA a.nic.li. b.nic.li. 1 2 3 4 5\n"
     "bynumber.li. 3600 IN TYPE2 ns.example.\n"
     "classnumber.li. 3600 CLASS1 NS ns.example.\n"
     "highest.li. 3600 IN TYPE65535 \\# 0\n"
     "toobig.li. 3600 IN TYPE219900 ns.example.\n"
     "li. TYPE219900\n"
     "classbig.li. 3600 CLASS70000 NS ns.example.\n",
     {"bynumber.li", "classnumber.li"},
     3},
};
} // namespace

// Lines that do not read are no reason to refuse a zone: every row expects an empty refusal, those
// with unread lines too, and the good records around them must still give their names.
TEST(ZoneReader, TheDelegatedNamesOfEveryFormOfZone)
{
    for (const ZoneCase &each : kCases) {
        SCOPED_TRACE(each.what);
        const ZoneReading reading =
            ZoneReader::readText(each.text, QString::fromLatin1(each.origin));
        EXPECT_TRUE(reading.refusal.isEmpty()) << reading.refusal.toStdString();
        EXPECT_EQ(namesOf(reading), each.names);
        // In the nu zone the two are the line of plain words and the NS record without a server.
        // In the li zone the three are both uses of TYPE219900 and CLASS70000, while TYPE65535 is
        // still in range: it reads, but adds no name as it is no NS record.
        EXPECT_EQ(reading.unread, each.unread) << reading.firstUnread.join(u'\n').toStdString();
        // Each unread record is also kept as text. The table goes no higher than 3, so this says
        // nothing about longer lists.
        EXPECT_EQ(reading.firstUnread.size(), each.unread);
    }
}

// The registries' form is read by a fast path; every record must read as
// the library reads it, whether the fast path takes it or passes it on.
TEST(ZoneReader, TheFastPathReadsAsTheLibraryDoes)
{
    // The SOA comes first so that the zone is not refused, which would leave both readings with
    // nothing to compare.
    std::string lines = "com. 900 IN SOA a.gtld-servers.net. nstld.verisign-grs.com. 1 2 3 4 5\n";
    // The order of these lines matters. A line that starts with a tab has no owner of its own and
    // takes it from what came before, so moving or inserting a line ahead of one changes which
    // name it counts for. The line ending in \r becomes a CRLF line once the \n is added.
    for (const char *line : {
             "plain.com.\t172800\tin\tns\tns1.example.net.",
             "UPPER.COM. 172800 IN NS NS1.EXAMPLE.NET.",
             "classfirst.com. IN 172800 NS ns.example.net.",
             "nottl.com. IN NS ns.example.net.",
             "noclass.com. 3600 NS ns.example.net.",
             "bare.com. NS ns.example.net.",
             "crlf.com. 3600 IN NS ns.example.net.\r",
             "under_score.com. 3600 IN NS ns.example.net.",
             "xn--bcher-kva.com. 3600 IN NS ns.example.net.",
             "com. 3600 IN NS a.gtld-servers.net.",
             "deep.name.com. 3600 IN NS ns.example.net.",
             "relative.com. 3600 IN NS ns1",
             "notbelow.net. 3600 IN NS ns.example.net.",
             "xcom. 3600 IN NS ns.example.net.",
             "twottl.com. 3600 3600 NS ns.example.net.",
             "extra.com. 3600 IN NS ns.example.net. more",
             "star*.com. 3600 IN NS ns.example.net.",
             "*.com. 3600 IN NS ns.example.net.",
             "double..com. 3600 IN NS ns.example.net.",
             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com. 3600 IN NS "
             "ns.example.net.",
             "chaos.com. 3600 CH NS ns.example.net.",
             "unit.com. 1h IN NS ns.example.net.",
             "ds.com. 3600 IN DS 12345 8 2 "
             "49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE7E9F59C4EE1D4BB5C6B2FA3B",
             "glue.ns.example.com. 3600 IN A 192.0.2.1",
             "glue6.com. 3600 IN AAAA 2001:db8::1",
             "badglue6.com. 3600 IN AAAA 2001:db8::1::2",
             "shortglue.com. 3600 IN A 192.0.2",
             "ds2.com.\t86400\tin\tds\t0 13 2 00FF",
             "dsodd.com. 86400 IN DS 1 13 2 0FF",
             "dsbig.com. 86400 IN DS 70000 13 2 00FF",
             "dsname.com. 86400 IN DS 1 ECDSAP256SHA256 2 00FF",
             "dssplit.com. 86400 IN DS 1 13 2 00FF 00FF",
             "brokenglue.com. 3600 IN A 300.1.2.3",
             "emptyns.com. 3600 IN NS",
             "ns.com. 3600 IN NS ns.com.",
             "\tIN NS ns2.example.net.",
             // A line the library refuses between a fast line and a blank
             // owner (found by the fuzz target): the blank owner's name is
             // the library's either way.
             "fastowner.com.\t172800\tin\tns\tns1.example.net.",
             "b.com. IN 3600Ns\xff\xff\xff\xff\xff\xff\xff\xffom.",
             "\tNS ns2.b.com.",
             "exam\xecle.com.\t172800\tin\tns\tns1.example.net.",
             "bytes.com.\t172800\tin\tns\tns1.ex\x01ample.net.",
             // The apex in other letters is the apex still: no delegation
             // (found by the fuzz target).
             "coM.\tin\tns\tnm.sm.",
         })
        lines += std::string(line) + "\n";
    // The last argument turns the fast path on or off; the text and origin are the same, so a
    // difference can only come from the path taken.
    const ZoneReading fast = ZoneReader::readText(lines, QStringLiteral("com"), true);
    const ZoneReading library = ZoneReader::readText(lines, QStringLiteral("com"), false);
    // Compared as they come, not through namesOf, so a record lost or read twice shows up even
    // when its name is also there from another record.
    EXPECT_EQ(fast.names, library.names);
    EXPECT_EQ(fast.unread, library.unread);
    EXPECT_EQ(fast.firstUnread, library.firstUnread);
    EXPECT_EQ(fast.records, library.records);
    EXPECT_EQ(fast.foreignDelegations, library.foreignDelegations);
    // notbelow.net lies in another zone. xcom ends in the letters of the origin but has no dot
    // before them, so a bare suffix comparison would wrongly take it as below com.
    EXPECT_EQ(fast.foreignDelegations, 2) << "notbelow.net and xcom";
    // Without this the test could pass while proving nothing: if the fast path passed every line
    // on, both readings would be the library's.
    EXPECT_GT(fast.fastRecords, 10);
    EXPECT_EQ(library.fastRecords, 0);
    // The form's names, lower-case, as the library gives them.
    EXPECT_EQ(std::count(fast.names.begin(), fast.names.end(), "upper.com"), 1);
    // Both com. and coM. have an NS record in the list, and neither may count, as the apex is not
    // delegated from itself.
    EXPECT_EQ(std::count(fast.names.begin(), fast.names.end(), "com"), 0);
    EXPECT_EQ(std::count(fast.names.begin(), fast.names.end(), "ns.com"), 2)
        << "the blank owner after a fast line is that line's owner";
    // One entry is fastowner.com's own record. The other is the blank-owner record after the
    // refused line, which may go to either name, so 2 and 0 or 1 and 1 both pass. What must not
    // happen is that the record is lost.
    EXPECT_EQ(std::count(fast.names.begin(), fast.names.end(), "fastowner.com") +
                  std::count(fast.names.begin(), fast.names.end(), "b.com"),
              2);
}

TEST(ZoneReader, AZoneThatIsNotWholeIsRefused)
{
    const ZoneReading noSoa =
        ZoneReader::readText("a.se. 3600 IN NS ns.a.se.\n", QStringLiteral("se"));
    EXPECT_TRUE(noSoa.refusal.contains(QStringLiteral("no SOA"))) << noSoa.refusal.toStdString();
    // This zone has its SOA, so the refusal can only be due to the directive. An $INCLUDE refuses
    // the whole zone and is not just counted as an unread line, since the names it would bring in
    // are unknown.
    const ZoneReading included = ZoneReader::readText(
        "se. 3600 IN SOA a.se. b.se. 1 2 3 4 5\n$INCLUDE /etc/passwd\n", QStringLiteral("se"));
    EXPECT_TRUE(included.refusal.contains(QStringLiteral("$INCLUDE")))
        << included.refusal.toStdString();
    const ZoneReading empty = ZoneReader::readText("", QStringLiteral("se"));
    EXPECT_FALSE(empty.refusal.isEmpty());
}

// A zone as registries send it, gzip-compressed, reads as the plain text
// does; one cut short or corrupt keeps nothing, and says why.
TEST(ZoneReader, ACompressedZoneReadsWholeOrNotAtAll)
{
    QTemporaryDir dir;
    std::string text =
        "com.\t900\tin\tsoa\ta.gtld-servers.net. nstld.verisign-grs.com. 1 2 3 4 5\n";
    // The numbers make every name different, so the 20000 records give exactly 20000 entries.
    for (int i = 0; i < 20000; ++i)
        text += "name" + std::to_string(i) + ".com.\t172800\tin\tns\tns1.example.net.\n";
    const QString plain = dir.filePath(QStringLiteral("com.zone"));
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before gzip starts. Binary mode keeps the line ends as they are.
    std::ofstream(plain.toStdString(), std::ios::binary) << text;
    QProcess gzip;
    // With -k gzip leaves the plain file in place and writes com.zone.gz beside it; both are read
    // below.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-k"), plain});
    ASSERT_TRUE(gzip.waitForFinished(10000));
    const QString packed = plain + QStringLiteral(".gz");
    const ZoneReading fromPlain = ZoneReader::readFile(plain, QStringLiteral("com"));
    const ZoneReading fromPacked = ZoneReader::readFile(packed, QStringLiteral("com"));
    EXPECT_TRUE(fromPacked.refusal.isEmpty()) << fromPacked.refusal.toStdString();
    EXPECT_EQ(fromPacked.names.size(), 20000u);
    EXPECT_EQ(fromPacked.names, fromPlain.names);

    QFile whole(packed);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Writes a variant into the temporary folder and returns its path. The file closes when the
    // lambda returns, so the bytes are on disk before readFile opens it.
    const auto written = [&](const QString &name, const QByteArray &content) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return out.fileName();
    };
    // Cut off mid-stream, and a trailer whose check fails.
    QByteArray corrupt = bytes;
    // A gzip member ends in eight bytes, four of CRC-32 and then four of length. The sixth from
    // the end is thus the third CRC byte, and the XOR is sure to change it: the compressed data
    // stays whole and only the check can fail.
    corrupt[corrupt.size() - 6] = static_cast<char>(corrupt[corrupt.size() - 6] ^ 0x55);
    for (const QString &path : {written(QStringLiteral("cut.gz"), bytes.left(bytes.size() / 2)),
                                written(QStringLiteral("crc.gz"), corrupt)}) {
        SCOPED_TRACE(path.toStdString());
        const ZoneReading refused = ZoneReader::readFile(path, QStringLiteral("com"));
        EXPECT_TRUE(refused.refusal.contains(QStringLiteral("cut short or corrupt")))
            << refused.refusal.toStdString();
    }
    // Members one after another (pigz, bgzip, or two files joined) read
    // as one text; bytes after the last member that are no member do not.
    const QByteArray twice = bytes + bytes;
    const ZoneReading joined =
        ZoneReader::readFile(written(QStringLiteral("twice.gz"), twice), QStringLiteral("com"));
    EXPECT_TRUE(joined.refusal.isEmpty()) << joined.refusal.toStdString();
    // Twice the 20000, since repeated names are kept. The second copy also brings a second SOA
    // into the middle of the text, which must not refuse the zone.
    EXPECT_EQ(joined.names.size(), 40000u);
    const ZoneReading trailing = ZoneReader::readFile(
        written(QStringLiteral("trailing.gz"), bytes + "garbage"), QStringLiteral("com"));
    EXPECT_TRUE(trailing.refusal.contains(QStringLiteral("cut short or corrupt")))
        << trailing.refusal.toStdString();
    // A file that is not there gives a refusal too, so a caller cannot mistake it for a zone
    // without names.
    EXPECT_TRUE(ZoneReader::readFile(dir.filePath(QStringLiteral("none")), QStringLiteral("com"))
                    .refusal.contains(QStringLiteral("cannot be opened")));
}

// An independent reader of the same files, BIND's named-compilezone,
// prints every record with its full owner: the owners of its NS records
// below the origin are the names read here.
TEST(ZoneReader, TheNamesAreThoseAnIndependentReaderPrints)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("named-compilezone"));
    // The tool is optional: where it is not on the path the test is skipped, not failed.
    if (tool.isEmpty())
        GTEST_SKIP() << "named-compilezone is not installed";
    QTemporaryDir dir;
    for (const ZoneCase &each : kCases) {
        if (each.unread > 0)
            continue; // the tool refuses a zone with a line it cannot read
        SCOPED_TRACE(each.what);
        const QString path = dir.filePath(QStringLiteral("zone"));
        // The same path serves every case. Opening the stream truncates what the last case left,
        // and the temporary closes before the tool reads the file.
        std::ofstream(path.toStdString(), std::ios::binary) << each.text;
        QProcess read;
        // The options turn off checks that could object to odd owner names or to servers without
        // addresses, which these small zones have. Full style on standard output gives one record
        // a line with its owner, TTL, class and type written out, and the field positions used
        // below rest on that.
        read.start(tool, {QStringLiteral("-i"), QStringLiteral("none"), QStringLiteral("-k"),
                          QStringLiteral("ignore"), QStringLiteral("-n"), QStringLiteral("ignore"),
                          QStringLiteral("-s"), QStringLiteral("full"), QStringLiteral("-o"),
                          QStringLiteral("-"), QString::fromLatin1(each.origin), path});
        ASSERT_TRUE(read.waitForFinished(10000));
        const QByteArray printed = read.readAllStandardOutput();
        ASSERT_EQ(read.exitCode(), 0)
            << printed.toStdString() << read.readAllStandardError().toStdString();
        std::set<std::string> owners;
        const QByteArray origin = QByteArray(each.origin) + '.';
        for (const QByteArray &line : printed.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The fields are owner, TTL, class, type and data, so fields[3] is the type. The size
            // test comes first to keep the indexing in range and to drop the empty piece after the
            // last newline. The origin's own NS records are passed over, as the reader does not
            // report them.
            if (fields.size() < 5 || fields[3] != "NS" || fields[0].toLower() == origin)
                continue;
            // Brought to the reader's form: Beta.se. becomes beta.se. The set holds an owner with
            // several NS records once, matching namesOf.
            owners.insert(fields[0].toLower().chopped(1).toStdString());
        }
        EXPECT_EQ(namesOf(ZoneReader::readText(each.text, QString::fromLatin1(each.origin))),
                  owners);
    }
}
