// The settings file: its keys and rules, reading with fallbacks to the build's
// values, and writing it whole or not at all.

#include "settings/Settings.h"
#include "text/ConnectionText.h"
#include "archive/LibPq.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// The bottom layer of the settings. Its values differ from those the tests write to files or set
// as options, so a value read back shows where it came from.
ServiceEndpoints build()
{
    ServiceEndpoints e;
    e.dateWindowHost = QStringLiteral("dates.build.example");
    e.listingHost = QStringLiteral("listing.build.example");
    e.port = 80;
    e.keycode = QStringLiteral("BUILD-KEY");
    e.webAddress = QStringLiteral("http://www.build.example/");
    return e;
}

void write(const QString &path, const QByteArray &text)
{
    ASSERT_TRUE(writeTestFile(path, text));
}

TEST(Settings, BadValuesAreRefusedWithTheirReason)
{
    struct Case {
        QString key;
        QString value;
        const char *reason; // empty: the value is good
    };
    // Each reason is a part of the message to look for, not the whole of it. The limits are tried
    // just outside their range: 254 letters against 253, ports 0 and 65536 against 1 to 65535.
    // Values with a line break must be refused because they would end a header or the request line
    // and begin another.
    const Case cases[] = {
        {Settings::listingHost, QStringLiteral("listing.example.com"), ""},
        {Settings::listingHost, QStringLiteral("127.0.0.1"), ""},
        {Settings::listingHost, QStringLiteral("[::1]"), ""},
        {Settings::listingHost, QStringLiteral("bad host"), "no blank"},
        {Settings::listingHost, QStringLiteral("a/b"), "no blank"},
        {Settings::listingHost, QStringLiteral("x\r\nHost: y"), "no blank"},
        {Settings::listingHost, QString(), "a host name is needed"},
        {Settings::dateWindowHost, QString(254, QLatin1Char('a')), "at most 253"},
        {Settings::dateWindowHost, QStringLiteral("a..b"), "no DNS name"},
        {Settings::dateWindowHost, QStringLiteral("ünï.example"), "outside ASCII"},
        {Settings::port, QStringLiteral("8080"), ""},
        {Settings::port, QStringLiteral("0"), "1 to 65535"},
        {Settings::port, QStringLiteral("65536"), "1 to 65535"},
        {Settings::port, QStringLiteral("http"), "1 to 65535"},
        {Settings::keycode, QStringLiteral("TW-1234"), ""},
        {Settings::keycode, QStringLiteral("K\r\nX-Injected: yes"), "printable ASCII"},
        {Settings::keycode, QStringLiteral("two words"),
         "printable ASCII characters only, no blanks "
         "(U+0020 is not one)"},
        {Settings::keycode, QStringLiteral("K\u00e9Y"), "(U+00E9 is not one)"},
        {Settings::keycode, QStringLiteral("K\u212aY"), "(U+212A is not one)"},
        // Each would change what the request line asks for.
        {Settings::keycode, QStringLiteral("K&version=9"), "holds no \"&\", which would change"},
        {Settings::keycode, QStringLiteral("K#frag"), "holds no \"#\""},
        {Settings::keycode, QStringLiteral("K?x"), "holds no \"?\""},
        {Settings::keycode, QStringLiteral("K%41"), "holds no \"%\""},
        {Settings::keycode, QStringLiteral("K+Y"), "holds no \"+\""},
        {Settings::archiveEachDay, QStringLiteral("yes"), ""},
        {Settings::archiveEachDay, QStringLiteral("sometimes"), "true or false"},
        {Settings::webAddress, QStringLiteral("https://www.example.com/x"), ""},
        {Settings::webAddress, QStringLiteral("file:///etc/passwd"), "http or https"},
        {Settings::webAddress, QStringLiteral("javascript:alert(1)"), "http or https"},
        {Settings::headers, QStringLiteral("standard"), ""},
        {Settings::headers, QStringLiteral("loose"), "auto, exact or standard"},
        {Settings::tls, QStringLiteral("true"), ""},
        {Settings::tls, QStringLiteral("maybe"), "true or false"},
        {Settings::savedSearches, QStringLiteral("[{\"name\":\"a\",\"query\":\"tld:com\"}]"), ""},
        {Settings::savedSearches, QStringLiteral("tld:com"), "a JSON array"},
        {Settings::savedSearches, QStringLiteral("[{\"name\":\"a\"}]"), "a name and a query"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.key + QLatin1Char('=') + c.value).toStdString());
        const QString reason = Settings::check(c.key, c.value);
        // Good values need a branch of their own: every text contains the empty one, so the check
        // for a part would pass even if the value were refused.
        if (*c.reason)
            EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        else
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    }
}

// Three layers decide a value: an option wins over the file, and the file over the build. Each key
// falls back by itself, so a bad one does not spoil its neighbours.
TEST(Settings, FileOverBuildWithBadKeysFallingBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarnwick.conf"));
    // Two of the five values are bad, Port=0 and the DateWindow host with a blank in it. The other
    // three must be taken although Port stands in the same section as two of them.
    write(path, "[Listing]\nHost=listing.mine.example\n[Service]\nPort=0\nKeycode=MINE\n"
                "Headers=standard\n[DateWindow]\nHost=bad host\n");
    Settings settings(build());
    QStringList errors;
    settings.load(path, &errors);
    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    for (const QString &error : errors)
        EXPECT_TRUE(error.startsWith(QStringLiteral("Settings file ") + path));
    EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QStringLiteral("key Service/Port")));
    EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QStringLiteral("key DateWindow/Host")));
    const ServiceEndpoints e = settings.endpoints();
    EXPECT_EQ(e.listingHost, QStringLiteral("listing.mine.example"));
    EXPECT_EQ(e.dateWindowHost, QStringLiteral("dates.build.example"));
    EXPECT_EQ(e.port, 80);
    EXPECT_EQ(e.keycode, QStringLiteral("MINE"));
    EXPECT_EQ(e.headerForm, HeaderForm::Standard);
    EXPECT_EQ(settings.source(Settings::listingHost), Settings::Source::File);
    // The port is given in the file but was refused, so its source is the build, just as if the
    // key were not there.
    EXPECT_EQ(settings.source(Settings::port), Settings::Source::Build);

    // An option wins over the file; TLS without a port set goes to 443.
    EXPECT_TRUE(settings.setOption(Settings::keycode, QStringLiteral("OPT")).isEmpty());
    EXPECT_EQ(settings.source(Settings::keycode), Settings::Source::Option);
    EXPECT_TRUE(settings.setOption(Settings::tls, QStringLiteral("true")).isEmpty());
    // The refused Port=0 does not count as a port that was set. That leaves the choice to TLS, and
    // 80 becomes 443.
    EXPECT_EQ(settings.endpoints().port, 443);
    EXPECT_EQ(settings.endpoints().keycode, QStringLiteral("OPT"));

    // A missing file is the build's values; one that cannot be read is said.
    Settings missing(build());
    // The list still holds the two errors of the first load, which would hide whether this one
    // adds any.
    errors.clear();
    missing.load(dir.filePath(QStringLiteral("none.conf")), &errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(missing.endpoints().listingHost, QStringLiteral("listing.build.example"));
    Settings folder(build());
    // A folder stands in for a file that exists but cannot be read. Unlike the missing file, it
    // has to give an error.
    folder.load(dir.path(), &errors);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("cannot be read")));
}

TEST(Settings, SavingWritesTheOwnersFileWholeOrNothing)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so saving has to make it.
    const QString path = dir.filePath(QStringLiteral("sub/Tarnwick.conf"));
    QString error;
    ASSERT_TRUE(Settings::save(path,
                               {{Settings::listingHost, QStringLiteral("l.example")},
                                {Settings::keycode, QStringLiteral("SECRET-1234")},
                                {Settings::port, QString()}},
                               &error))
        << error.toStdString();
    struct stat info {
    };
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the bits for the kind of file and keeps the permissions. 0600 lets the owner
    // alone read and write, which matters because the file holds the keycode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Settings read(build());
    QStringList errors;
    read.load(path, &errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(read.value(Settings::listingHost), QStringLiteral("l.example"));
    EXPECT_EQ(read.value(Settings::keycode), QStringLiteral("SECRET-1234"));
    // The port was saved with no value, and reading it back gives the build's.
    EXPECT_EQ(read.source(Settings::port), Settings::Source::Build);

    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    // 99999 is above 65535, so saving is refused with the key named first in the message. The old
    // content is read beforehand to show that not a byte of it changes.
    EXPECT_FALSE(Settings::save(path, {{Settings::port, QStringLiteral("99999")}}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Service/Port:"))) << error.toStdString();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    // Hidden files are counted as well, so a temporary file left by either save would make this
    // more than one.
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace

TEST(Settings, AnUpdateChangesItsKeysAndKeepsTheRest)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Tarnwick/Tarnwick.conf"));
    QString error;
    ASSERT_TRUE(Settings::save(
        file,
        {{Settings::port, QStringLiteral("8080")}, {Settings::keycode, QStringLiteral("SECRET-1")}},
        &error));
    // The name and the query compared below both hold a comma. It has to come back as part of the
    // text and not as a separator.
    const QList<Settings::SavedSearch> searches = {
        {QStringLiteral("short, com"), QStringLiteral("tld:com len:..5")},
        {QStringLiteral("ré"), QStringLiteral("re:^a,b")}};
    // Only two keys are passed. The port and the keycode saved above are not among them and have
    // to survive.
    ASSERT_TRUE(Settings::update(file,
                                 {{Settings::savedSearches, Settings::savedSearchesText(searches)},
                                  {Settings::watchTerms, QStringLiteral("paypal,google")}},
                                 &error))
        << error.toStdString();
    // Starts from default endpoints rather than build(), so the port and keycode found below can
    // only have come from the file.
    Settings settings{ServiceEndpoints()};
    QStringList errors;
    settings.load(file, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(settings.value(Settings::port), QStringLiteral("8080"));
    EXPECT_EQ(settings.value(Settings::keycode), QStringLiteral("SECRET-1"));
    EXPECT_EQ(settings.value(Settings::watchTerms), QStringLiteral("paypal,google"));
    const QList<Settings::SavedSearch> read =
        Settings::savedSearchesOf(settings.value(Settings::savedSearches));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0).name, searches.at(0).name);
    EXPECT_EQ(read.at(1).query, searches.at(1).query);
    // The file still holds the keycode after the update, so neither the group nor others may read
    // it.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A file with a bad value is left as it is.
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::Append));
    // Adds a second Port below the good 8080. The bad value has to be noticed even though an
    // earlier one is fine.
    broken.write("\n[Service]\nPort=none\n");
    broken.close();
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The value passed here is good. The update is refused for what the file already holds, and
    // the message names that key.
    EXPECT_FALSE(Settings::update(file, {{Settings::watchTerms, QStringLiteral("x")}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Service/Port"))) << error.toStdString();
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

namespace
{
// The keywords and values of a connection as libpq itself reads it.
std::optional<QMap<QString, QString>> libpqReads(const LibPq &pq, const QString &connection)
{
    // The UTF-8 bytes live until the end of this statement, long enough for the call. A null
    // result means libpq cannot read the string, which is kept apart from a string that sets
    // nothing.
    PQconninfoOption *options = pq.conninfoParse(connection.toUtf8().constData(), nullptr);
    if (!options)
        return std::nullopt;
    QMap<QString, QString> read;
    // The array ends with an entry whose keyword is null. Options the string does not set have a
    // null value and are left out of the map.
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (o->val)
            read.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    // The map holds copies of the texts, so the array can be freed before returning. It came from
    // libpq and has to go back through libpq's own function.
    pq.conninfoFree(options);
    return read;
}

// Gives 0 to longest characters: bounded() leaves out its upper end, hence the + 1. Empty texts
// are wanted too, and the alphabet must not be empty.
QString randomText(QRandomGenerator &random, const QString &alphabet, int longest)
{
    QString text;
    for (int i = 0, n = random.bounded(longest + 1); i < n; ++i)
        text += alphabet.at(random.bounded(alphabet.size()));
    return text;
}
} // namespace

// The password finder that keeps a password out of the settings file and
// every message is held against libpq's own reading of 20,000 connection
// strings of both forms (quoted values, escapes, blanks about the "=",
// URIs with a user's password, percent-encoding and ?password=): whenever
// libpq reads a password, it is found, and masking it leaves libpq reading
// "***" and every other keyword as it was.
TEST(Settings, ThePasswordIsFoundWhereverLibpqReadsOne)
{
    QString error;
    const LibPq *pq = LibPq::get(&error);
    // Without a libpq to load there is nothing to compare with, so the test is skipped rather than
    // failed.
    if (!pq)
        GTEST_SKIP() << error.toStdString();
    // A fixed seed gives the same strings on every run, so a failure can be repeated.
    QRandomGenerator random(20261213);
    const QString plain = QStringLiteral("abcXYZ019_.-@:/?&%+");
    // The blank and the single quote would end or upset a bare value, so these characters are used
    // only between quotes. The literal holds two backslashes, which makes that character twice as
    // likely as each of the others.
    const QString quoted = plain + QStringLiteral(" ='\\\\");
    const QStringList keywords = {QStringLiteral("host"),
                                  QStringLiteral("port"),
                                  QStringLiteral("dbname"),
                                  QStringLiteral("user"),
                                  QStringLiteral("password"),
                                  QStringLiteral("sslmode"),
                                  QStringLiteral("application_name")};
    int withPassword = 0;
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        QString connection;
        if (random.bounded(2) == 0) {
            // One to five pairs whose keywords may repeat, so a string can hold two passwords.
            for (int i = 0, n = 1 + random.bounded(5); i < n; ++i) {
                const QString keyword = keywords.at(random.bounded(keywords.size()));
                QString value;
                if (random.bounded(3) == 0) {
                    QString inner = randomText(random, quoted, 8);
                    // Backslashes go first. The other way round, a quote turned into \' would have
                    // its new backslash doubled to \\' and the quote would end the value too
                    // early.
                    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
                    value = QLatin1Char('\'') + inner + QLatin1Char('\'');
                } else {
                    // The value may be empty. libpq skips blanks after the "=", so in "host=
                    // password=x" it takes "password=x" as the host and reads no password at all.
                    value = randomText(random, plain, 8);
                }
                const QString around = random.bounded(4) == 0 ? QStringLiteral(" ") : QString();
                connection += (i > 0 ? QStringLiteral(" ") : QString()) + keyword + around +
                              QLatin1Char('=') + around + value;
            }
        } else {
            // Characters are drawn one at a time, so "%41" is not kept together. A % can be read
            // only where two hex digits happen to follow it, and libpq refuses the other strings.
            const QString safe = QStringLiteral("abcXYZ019_.-%41");
            connection = QStringLiteral("postgresql://");
            if (random.bounded(2) == 0) {
                connection += randomText(random, safe, 6);
                // A password follows only where there is a user part, though either of them may
                // come out empty.
                if (random.bounded(2) == 0)
                    connection += QLatin1Char(':') + randomText(random, safe, 6);
                connection += QLatin1Char('@');
            }
            connection += QStringLiteral("db.example") +
                          (random.bounded(2) == 0 ? QStringLiteral(":5432") : QString());
            if (random.bounded(2) == 0)
                connection += QLatin1Char('/') + randomText(random, safe, 6);
            if (random.bounded(2) == 0) {
                connection += QLatin1Char('?');
                // One to three parameters, and password may be among them, even beside one given
                // before the "@".
                for (int i = 0, n = 1 + random.bounded(3); i < n; ++i)
                    connection += (i > 0 ? QStringLiteral("&") : QString()) +
                                  keywords.at(random.bounded(keywords.size())) + QLatin1Char('=') +
                                  randomText(random, safe, 6);
            }
        }
        SCOPED_TRACE(connection.toStdString());
        const std::optional<QMap<QString, QString>> before = libpqReads(*pq, connection);
        // A string libpq refuses has no reading to compare, so it is passed over and not counted.
        if (!before)
            continue;
        ++read;
        // A missing password and an empty one both give an empty text here, so neither counts as a
        // password.
        const bool password = !before->value(QStringLiteral("password")).isEmpty();
        withPassword += password ? 1 : 0;
        // A password that libpq passes over (an earlier one of two) may be
        // found all the same: it is a password in the text.
        if (!password)
            continue;
        EXPECT_TRUE(holdsPassword(connection));
        const std::optional<QMap<QString, QString>> after =
            libpqReads(*pq, maskedConnection(connection));
        // Ends the test if the masked text can no longer be read, because the comparison below
        // needs a value in it.
        ASSERT_TRUE(after) << maskedConnection(connection).toStdString();
        QMap<QString, QString> expected = *before;
        // Starts from the first reading and changes only the password: host=a password=b must read
        // as host=a password=*** after masking. A mask that reached into a neighbouring value
        // would show as a difference.
        expected.insert(QStringLiteral("password"), QStringLiteral("***"));
        EXPECT_EQ(*after, expected) << maskedConnection(connection).toStdString();
    }
    // The strings were mostly readable, and many held a password.
    EXPECT_GT(read, 10000);
    // Guards against a test that passes by skipping: if the generator made few readable strings or
    // few passwords, the loop would check next to nothing.
    EXPECT_GT(withPassword, 3000);
}
